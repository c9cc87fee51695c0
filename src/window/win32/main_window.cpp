// The window of "Savefile Extractor.exe": one dialog from window.rc, drawn
// from what WindowModel says. The window's thread only draws and answers
// input; the survey and the backup run on a worker thread and tell it what
// happened by posted messages, each job exactly one "finished" message,
// posted by a destructor whatever happened.
#include "window/win32/main_window.hpp"

#include "core/jobs/backup_job.hpp"
#include "core/jobs/place_job.hpp"
#include "core/jobs/salvage_job.hpp"
#include "core/jobs/survey_job.hpp"
#include "errors.hpp"
#include "platform/file_ops.hpp"
#include "platform/interrupt.hpp"
#include "platform/windows/wide_text.hpp"
#include "window/win32/check_dialog.hpp"
#include "window/win32/dialog_support.hpp"
#include "window/win32/folder_picker.hpp"
#include "window/move_page.hpp"
#include "window/win32/move_dialog.hpp"
#include "window/win32/resource.h"
#include "window/win32/text_box.hpp"
#include "window/window_model.hpp"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <thread>
#include <variant>

namespace sfe::window {

namespace {

namespace fs = std::filesystem;

// Private message numbers start at WM_APP, above those Windows keeps for itself. A result travels
// as a raw pointer in lParam, so one side alone may free it: the handler once the post succeeded,
// the sender when it failed.
constexpr UINT WM_SURVEY_DONE = WM_APP + 1;      // lParam: SurveyResult*, the receiver owns it
constexpr UINT WM_BACKUP_PROGRESS = WM_APP + 2;  // wParam: per mille of the archive being written
constexpr UINT WM_BACKUP_DONE = WM_APP + 3;      // lParam: BackupOutcome*, the receiver owns it

std::wstring wide(std::string_view utf8) { return platform::to_wide(utf8); }

// Posts a job's one "finished" message with its result when it goes out of
// scope: on the normal end, a stop and a failure alike. A window gone by
// then cannot take it, and the result is freed here.
template <class Result>
class FinishedMessage {
public:
    FinishedMessage(HWND window, UINT message) : window_(window), message_(message), result_(new Result) {}
    FinishedMessage(const FinishedMessage&) = delete;
    FinishedMessage& operator=(const FinishedMessage&) = delete;
    ~FinishedMessage() {
        // Ownership is let go before the post: as soon as PostMessageW succeeds, the window's
        // thread may take the result and free it, so nothing here may touch it afterwards.
        Result* result = result_.release();
        if (!PostMessageW(window_, message_, 0, reinterpret_cast<LPARAM>(result))) delete result;
    }
    Result& result() { return *result_; }

private:
    HWND window_;
    UINT message_;
    std::unique_ptr<Result> result_;
};

struct SurveyResult {
    // Empty unless the survey came back. The window reads the error text only when this is empty,
    // so a successful job need not clear it.
    std::optional<Survey> survey;
    std::string error = "the reading ended unexpectedly";
};

// A backup's events, on the worker: kept in the outcome, the progress
// posted to the window when it moves by a tenth of a percent.
class BackupEvents : public JobEvents, public ArchiveProgress {
public:
    BackupEvents(HWND window, const std::atomic<bool>& stop, BackupOutcome& outcome)
        : window_(window), stop_(stop), outcome_(outcome) {}

    // The lists are filled on the worker without a lock. That holds because the window gets the
    // outcome only with the finished message, when this object is already gone.
    void warning(std::string_view text) override { outcome_.warnings.emplace_back(text); }
    void note(std::string_view) override {}
    void failure(std::string_view text) override { outcome_.failures.emplace_back(text); }
    void file_done(const fs::path& path) override { outcome_.written.push_back(path); }
    void result_line(std::string_view) override {}
    ArchiveProgress* archive_progress() override { return this; }
    bool should_stop() const override { return stop_.load(); }

    void start(std::uint64_t total) override {
        total_ = total;
        // No real per mille is -1, so the update that follows posts 0 and the bar goes back to its
        // beginning at each start, also after an archive that ended at 1000.
        shown_ = -1;
        update(0, {});
    }
    void update(std::uint64_t done, std::string_view) override {
        // 1234 of 5000 gives 1234000 / 5000 = 246. Capping done at the total keeps the value
        // within 0 to 1000, and a total of 0 counts as complete instead of dividing by zero.
        const int permille = total_ == 0 ? 1000 : int(std::min(done, total_) * 1000 / total_);
        if (permille == shown_) return;
        shown_ = permille;
        PostMessageW(window_, WM_BACKUP_PROGRESS, WPARAM(permille), 0);
    }
    void finish() override {}

private:
    HWND window_;
    const std::atomic<bool>& stop_;
    BackupOutcome& outcome_;
    std::uint64_t total_ = 0;
    int shown_ = -1;
};

// Runs on the worker with its own copy of the request, so it shares no state with the window. A
// caught failure becomes an error text and the function then leaves normally, which posts the
// finished message.
void survey_job(HWND window, SurveyRequest request) {
    FinishedMessage<SurveyResult> finished(window, WM_SURVEY_DONE);
    class NoEvents : public JobEvents {
        void warning(std::string_view) override {}
        void note(std::string_view) override {}
        void failure(std::string_view) override {}
        void file_done(const fs::path&) override {}
        void result_line(std::string_view) override {}
    } events;
    try {
        finished.result().survey = run_survey(request, events);
    } catch (const std::exception& e) {
        finished.result().error = e.what();
    } catch (const Interrupted& e) {
        finished.result().error = e.what();
    } catch (const JobStopped&) {
        finished.result().error = "stopped";
    }
}

// A backup, or a recovery of lost saves: archives written into a folder,
// told the same way.
void backup_job(HWND window, std::variant<BackupRequest, SalvageJobRequest> request, const std::atomic<bool>* stop) {
    // COM for the shell's services, on every thread that may use them.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        // This inner block ends before CoUninitialize, so the job's objects are destroyed while
        // COM is still up. The events object is declared later and so goes first; the message is
        // posted after it, with an outcome nobody writes to any more.
        FinishedMessage<BackupOutcome> finished(window, WM_BACKUP_DONE);
        BackupOutcome& outcome = finished.result();
        const auto* backup = std::get_if<BackupRequest>(&request);
        const auto* recovery = std::get_if<SalvageJobRequest>(&request);
        outcome.recovery = recovery != nullptr;
        outcome.folder = backup ? backup->out : recovery->out;
        // The outcome starts as a failure and becomes done only after the run call has returned. A
        // stop clears the text as well, while an ordinary exception keeps the failed end and
        // replaces only the text.
        outcome.end = BackupOutcome::End::failed;
        outcome.error = "the job ended unexpectedly";
        BackupEvents events(window, *stop, outcome);
        try {
            if (backup) run_backup(*backup, events);
            else run_salvage_job(*recovery, events);
            outcome.end = BackupOutcome::End::done;
            outcome.error.clear();
        } catch (const JobStopped&) {
            outcome.end = BackupOutcome::End::stopped;
            outcome.error.clear();
        } catch (const Interrupted&) {
            outcome.end = BackupOutcome::End::stopped;
            outcome.error.clear();
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
    }
    CoUninitialize();
}

// Ties the model to the dialog. Input goes through on_command to the model, which answers with an
// action; a job takes its request to the worker and comes back as a posted message; the handler
// updates the model and show_all draws it again. The model and the controls are touched only on
// the window's thread; stop_ is the one field both threads use.
class MainWindow {
public:
    MainWindow(std::optional<fs::path> packages_root, fs::path gamertags_root)
        : model_(std::move(packages_root), std::move(gamertags_root)), picker_(make_folder_picker()) {}

    ~MainWindow() {
        // The worker may hold a pointer to stop_, so it must have ended before the fields go.
        // Destroying a std::thread that is still joinable would also end the process.
        if (worker_.joinable()) worker_.join();
        if (font_) DeleteObject(font_);
    }

    // Every message of the dialog.
    friend INT_PTR CALLBACK dialog_procedure<MainWindow>(HWND, UINT, WPARAM, LPARAM);

private:
    INT_PTR handle(HWND dialog, UINT message, WPARAM w, LPARAM l) {
        switch (message) {
        case WM_INITDIALOG:
            // item, du and the workers all use dialog_, so it is set before anything else. Until
            // then lay_out returns early and WM_GETMINMAXINFO is left to the default handling.
            dialog_ = dialog;
            set_up();
            start_reading();
            return TRUE;
        case WM_SIZE:
            lay_out();
            return TRUE;
        case WM_GETMINMAXINFO: {
            if (!dialog_) return FALSE;
            // Wide enough for the row of buttons side by side.
            RECT r{0, 0, du(560, 220).x, du(560, 220).y};
            // The rectangle is the client area wanted. AdjustWindowRectEx adds caption and borders
            // and moves left and top below zero, hence the subtraction. With base units of 6 by
            // 13, 560 by 220 units are 840 by 358 pixels of client area.
            AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                               DWORD(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
            reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
            return TRUE;
        }
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(l);
            // The fonts come first: they set the new base units, and the WM_SIZE caused by
            // SetWindowPos then lays out with them. The other way round the controls would be
            // placed by the old scale.
            set_fonts(HIWORD(w));
            SetWindowPos(dialog, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        }
        // The message font may have changed while the window kept its size. No WM_SIZE follows
        // then, so the layout is called directly.
        case WM_SETTINGCHANGE:
            set_fonts(dpi());
            lay_out();
            return FALSE;
        case WM_COMMAND:
            on_command(LOWORD(w));
            return TRUE;
        case WM_NOTIFY: {
            const NMHDR* n = reinterpret_cast<const NMHDR*>(l);
            if (n->idFrom == IDC_GAMES && n->code == LVN_ITEMCHANGED) {
                const NMLISTVIEW* v = reinterpret_cast<const NMLISTVIEW*>(l);
                // The row that loses the selection is reported too, and only the one that gains it
                // counts. filling_ shuts out the changes show_all causes itself, which would
                // otherwise be written back into the model being drawn.
                if ((v->uChanged & LVIF_STATE) && (v->uNewState & LVIS_SELECTED) && !filling_) {
                    model_.select(std::size_t(v->iItem));
                    show_saves();
                    show_report();
                    show_buttons();
                }
            }
            return FALSE;
        }
        case WM_SURVEY_DONE: {
            // Owned from the first line, so that every way out frees the result, the early return
            // of a closing window included.
            std::unique_ptr<SurveyResult> result(reinterpret_cast<SurveyResult*>(l));
            join_worker();
            if (result->survey) model_.survey_done(std::move(*result->survey));
            else model_.survey_failed(result->error);
            if (closing_) return close_now();
            show_all();
            return TRUE;
        }
        case WM_BACKUP_PROGRESS:
            // Messages posted by one thread to one window arrive in order, so none of a job's
            // progress is handled after its finished message.
            model_.backup_progress(w, 1000);
            SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETPOS, WPARAM(model_.progress_permille()), 0);
            return TRUE;
        case WM_BACKUP_DONE: {
            std::unique_ptr<BackupOutcome> outcome(reinterpret_cast<BackupOutcome*>(l));
            join_worker();
            model_.backup_done(std::move(*outcome));
            if (closing_) return close_now();
            show_all();
            return TRUE;
        }
        case WM_CLOSE:
            on_command(IDCLOSE);
            return TRUE;
        case WM_QUERYENDSESSION:
            // Log-off or shut-down: stop the job; what it was writing is
            // removed as it unwinds.
            stop_ = true;
            // Waiting here does not hold up the worker's messages: they are posted, not sent, and
            // need no answer from this thread. The finished message stays in the queue, and the
            // join_worker call in its handler then finds nothing left to join.
            join_worker();
            // What a dialog procedure returns only says whether the message was handled; the
            // answer to this one, that the session may end, goes through DWLP_MSGRESULT.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_DESTROY:
            PostQuitMessage(0);
            return TRUE;
        }
        return FALSE;
    }

    HWND item(int id) const { return GetDlgItem(dialog_, id); }

    // Dialog units in pixels, of the font the controls show.
    POINT du(int x, int y) const { return POINT{MulDiv(x, base_x_, 4), MulDiv(y, base_y_, 8)}; }

    UINT dpi() const {
        using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
        // Looked up at run time because older Windows versions lack the function, and a direct
        // import would keep the program from starting there. Without it the screen's resolution is
        // used for the window.
        static const auto get = reinterpret_cast<GetDpiForWindowFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
        if (get) return get(dialog_);
        HDC dc = GetDC(dialog_);
        const int d = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(dialog_, dc);
        return UINT(d);
    }

    // The system's message font, at the window's scale, for every control.
    void set_fonts(UINT window_dpi) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        // When the metrics cannot be read, or the font cannot be made further down, the old font
        // and the old base units both stay, so the two keep matching.
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
        HDC dc = GetDC(nullptr);
        const int system_dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
        LOGFONTW font = metrics.lfMessageFont;
        // The height is given for the system's resolution and has to be scaled to the window's:
        // -12 at 96 dpi becomes -18 for a window at 144 dpi.
        if (system_dpi > 0) font.lfHeight = MulDiv(font.lfHeight, int(window_dpi), system_dpi);
        HFONT made = CreateFontIndirectW(&font);
        if (!made) return;
        // Dialog units of this font, as Windows computes them for a dialog:
        // a quarter of the average character width, an eighth of its height.
        HDC window_dc = GetDC(dialog_);
        HGDIOBJ old = SelectObject(window_dc, made);
        TEXTMETRICW metrics_of_font{};
        GetTextMetricsW(window_dc, &metrics_of_font);
        SIZE letters{};
        const wchar_t* alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        GetTextExtentPoint32W(window_dc, alphabet, 52, &letters);
        SelectObject(window_dc, old);
        ReleaseDC(dialog_, window_dc);
        // The width of 52 letters divided by 26 is twice the average, and adding 1 before halving
        // rounds it: 338 pixels give 13, then 7 for an average of 6.5. The minimum of 1 keeps du
        // from turning every size into 0.
        base_x_ = std::max(1, int((letters.cx / 26 + 1) / 2));
        base_y_ = std::max(1, int(metrics_of_font.tmHeight));
        // The controls keep only the handle and do not own the font, so all of them get the new
        // one before the old one is deleted.
        for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            SendMessageW(child, WM_SETFONT, WPARAM(made), TRUE);
        if (font_) DeleteObject(font_);
        font_ = made;
    }

    // The widths are in dialog units, so set_fonts must have run. They are only starting widths:
    // fit_columns replaces them when the layout runs.
    void add_columns(int list, std::initializer_list<std::pair<UINT, int>> columns) {
        HWND view = item(list);
        ListView_SetExtendedListViewStyle(view, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
        int index = 0;
        for (const auto& [text_id, width] : columns) {
            std::wstring text = string_resource(text_id);
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
            column.pszText = text.data();
            column.cx = du(width, 0).x;
            column.iSubItem = index;
            ListView_InsertColumn(view, index++, &column);
        }
    }

    void set_up() {
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP));
        SendMessageW(dialog_, WM_SETICON, ICON_BIG, LPARAM(icon));
        SendMessageW(dialog_, WM_SETICON, ICON_SMALL, LPARAM(icon));
        SetWindowTextW(dialog_, string_resource(IDS_TITLE).c_str());
        // The order matters: the font sets the base units that the columns and the layout are
        // measured in, and the columns must exist when lay_out fits them.
        set_fonts(dpi());
        add_columns(IDC_GAMES, {{IDS_COL_GAME, 110}, {IDS_COL_USER, 60}, {IDS_COL_SAVES, 30}, {IDS_COL_SIZE, 45},
                                {IDS_COL_NEWEST, 75}, {IDS_COL_STATE, 200}});
        add_columns(IDC_SAVES, {{IDS_COL_SAVE_NAME, 330}, {IDS_COL_SAVE_SIZE, 60}});
        SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETRANGE32, 0, 1000);
        name_for_screen_readers(item(IDC_PROGRESS), IDS_PROGRESS_NAME);
        name_for_screen_readers(item(IDC_REPORT), IDS_REPORT_NAME);
        lay_out();
    }

    // Everything placed from the client area's size: the lists take what
    // the fixed rows leave, the buttons keep their size. In dialog units,
    // so that the layout follows the font and the scale.
    void lay_out() {
        // A size message can come before the dialog is known or has its controls, when there is
        // nothing to place.
        if (!dialog_ || !item(IDC_GAMES)) return;
        RECT client;
        GetClientRect(dialog_, &client);
        const POINT margin = du(7, 7), label = du(0, 10), gap = du(4, 4), button = du(0, 14), bar = du(0, 9),
                    report = du(0, 34);
        const int width = client.right - 2 * margin.x;
        // With base units of 6 by 13 this is 11 + 32 + 15 + 55 + 46 + 42 + 11 = 212 pixels, so a
        // client area 512 high leaves 300 for the lists: 180 for the games, 120 for the saves. A
        // row added below must be counted here too, or it takes its height from the space at the
        // bottom.
        const int fixed = margin.y + 2 * label.y + bar.y + report.y + 2 * button.y + 6 * gap.y + margin.y;
        const int lists = std::max(0, int(client.bottom) - fixed);
        // The saves get the remainder instead of two fifths, so that rounding loses no pixel: 301
        // splits into 180 and 121.
        const int games = lists * 3 / 5, saves = lists - games;
        int y = margin.y;
        auto place = [&](int id, int x, int top, int w, int h) {
            SetWindowPos(item(id), nullptr, x, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        };
        place(IDC_GAMES_LABEL, margin.x, y, width, label.y);
        y += label.y;
        place(IDC_GAMES, margin.x, y, width, games);
        // The text lies on the same rectangle as the games list; show_all makes only one of the
        // two visible.
        place(IDC_PAGE_TEXT, margin.x, y, width, games);
        y += games + gap.y;
        place(IDC_SAVES_LABEL, margin.x, y, width, label.y);
        y += label.y;
        place(IDC_SAVES, margin.x, y, width, saves);
        y += saves + gap.y;
        place(IDC_PROGRESS, margin.x, y, width, bar.y);
        y += bar.y + gap.y;
        place(IDC_REPORT, margin.x, y, width, report.y);
        y += report.y + gap.y;
        // Buttons as wide as their text needs, at least 50 units.
        auto button_width = [&](int id) {
            wchar_t text[256];
            GetWindowTextW(item(id), text, 256);
            HDC dc = GetDC(item(id));
            // A device context starts out with a stock font, so the font the button is drawn with
            // must be selected first or the measured width would not fit its text.
            HGDIOBJ old = SelectObject(dc, font_ ? HGDIOBJ(font_) : GetStockObject(DEFAULT_GUI_FONT));
            SIZE size{};
            GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
            SelectObject(dc, old);
            ReleaseDC(item(id), dc);
            return std::max<int>(du(50, 0).x, size.cx + du(12, 0).x);
        };
        // Two rows: the saves' jobs and the window's own on the first, the
        // jobs on backups on the second.
        int x = margin.x;
        for (int id : {IDC_BACKUP, IDC_OPEN_FOLDER, IDC_MOVE, IDC_RESTORE}) {
            const int w = button_width(id);
            place(id, x, y, w, button.y);
            x += w + gap.x;
        }
        x = margin.x;
        for (int id : {IDC_RECOVER, IDC_CHECK}) {
            const int w = button_width(id);
            place(id, x, y + button.y + gap.y, w, button.y);
            x += w + gap.x;
        }
        x = client.right - margin.x;
        // Placed from the right edge inwards, so the first id in the list ends up outermost.
        for (int id : {IDCANCEL, IDC_REFRESH, IDC_OPEN_COPY}) {
            const int w = button_width(id);
            x -= w;
            place(id, x, y, w, button.y);
            x -= gap.x;
        }
        fit_columns(IDC_GAMES);
        fit_columns(IDC_SAVES);
        fit_vertical_scroll_bar(item(IDC_REPORT));
        InvalidateRect(dialog_, nullptr, TRUE);
    }

    // Every button's state is set from the model, so this has to run after a change there that may
    // alter it. It also sets Cancel anew after ask_stop disabled it directly.
    void show_buttons() {
        const Buttons b = model_.buttons();
        EnableWindow(item(IDC_REFRESH), b.refresh);
        EnableWindow(item(IDC_OPEN_COPY), b.open_copy);
        EnableWindow(item(IDC_BACKUP), b.back_up);
        EnableWindow(item(IDC_MOVE), b.move);
        EnableWindow(item(IDC_RECOVER), b.recover);
        EnableWindow(item(IDC_RESTORE), b.restore);
        EnableWindow(item(IDC_CHECK), b.check_backups);
        EnableWindow(item(IDCANCEL), b.cancel);
        EnableWindow(item(IDC_OPEN_FOLDER), b.open_folder);
        // Focus never stays on a button that was just disabled.
        HWND focus = GetFocus();
        // Disabling a control does not take the focus from it, and the keyboard would then reach
        // nothing. WM_NEXTDLGCTL, unlike SetFocus, also keeps the dialog's default button right;
        // TRUE says that a window handle is passed.
        if (focus && !IsWindowEnabled(focus)) SendMessageW(dialog_, WM_NEXTDLGCTL, WPARAM(item(IDC_GAMES)), TRUE);
    }

    void set_item(HWND view, int row, int column, const std::string& text) {
        std::wstring w = wide(text);
        LVITEMW entry{};
        entry.iSubItem = column;
        entry.pszText = w.data();
        SendMessageW(view, LVM_SETITEMTEXTW, WPARAM(row), LPARAM(&entry));
    }

    // texts needs at least one entry, since the first one creates the row. The others can be set
    // only once that row exists.
    void insert_row(HWND view, int row, const std::vector<std::string>& texts) {
        std::wstring first = wide(texts.front());
        LVITEMW entry{};
        entry.mask = LVIF_TEXT;
        entry.iItem = row;
        entry.pszText = first.data();
        ListView_InsertItem(view, &entry);
        for (std::size_t c = 1; c < texts.size(); ++c) set_item(view, row, int(c), texts[c]);
    }

    // Each column as wide as its widest text or its header; the last one
    // takes what is left of the list's width, so that no empty column
    // follows it.
    void fit_columns(int list) {
        HWND view = item(list);
        HWND header = ListView_GetHeader(view);
        const int columns = header ? Header_GetItemCount(header) : 0;
        const int padding = du(10, 0).x;
        RECT client;
        GetClientRect(view, &client);
        int used = 0;
        for (int c = 0; c < columns; ++c) {
            // This measures the texts of the rows only, so they must already be inserted; the
            // header's title is measured separately below.
            ListView_SetColumnWidth(view, c, LVSCW_AUTOSIZE);
            int width = ListView_GetColumnWidth(view, c);
            wchar_t title[128] = {};
            HDITEMW header_item{};
            header_item.mask = HDI_TEXT;
            header_item.pszText = title;
            header_item.cchTextMax = 128;
            Header_GetItem(header, c, &header_item);
            width = std::max(width, ListView_GetStringWidth(view, title) + padding);
            // In a list 600 pixels wide whose other columns use 400, a last column of 120 grows to
            // 200. If the others use 560 it stays at 120, and the list scrolls sideways.
            if (c == columns - 1) width = std::max(width, int(client.right) - used);
            ListView_SetColumnWidth(view, c, width);
            used += width;
        }
    }

    void show_saves() {
        HWND view = item(IDC_SAVES);
        // Drawing is off while the rows are replaced, so that the list does not flicker. What was
        // missed is not made up for by itself, hence the InvalidateRect once drawing is on again.
        SendMessageW(view, WM_SETREDRAW, FALSE, 0);
        ListView_DeleteAllItems(view);
        int row = 0;
        for (const SaveRow& s : model_.selected_saves()) insert_row(view, row++, {s.name, s.size});
        fit_columns(IDC_SAVES);
        SendMessageW(view, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(view, nullptr, TRUE);
    }

    void show_all() {
        const Page page = model_.page();
        ShowWindow(item(IDC_GAMES), page == Page::games || page == Page::reading ? SW_SHOW : SW_HIDE);
        ShowWindow(item(IDC_PAGE_TEXT), page == Page::nothing_found || page == Page::failed ? SW_SHOW : SW_HIDE);
        SetWindowTextW(item(IDC_PAGE_TEXT), wide(model_.page_text()).c_str());
        HWND view = item(IDC_GAMES);
        // Selecting a row below sends LVN_ITEMCHANGED back into handle before the call returns.
        // The flag makes the handler ignore it until the list matches the model again.
        filling_ = true;
        SendMessageW(view, WM_SETREDRAW, FALSE, 0);
        ListView_DeleteAllItems(view);
        int row = 0;
        // The rows go in by the model's order: the WM_NOTIFY handler passes a row's number
        // straight to model_.select, so a sorted list would select the wrong game.
        for (const GameRow& r : model_.rows())
            insert_row(view, row++, {r.game, r.user_label, r.saves, r.size, r.newest, r.state});
        if (model_.selected()) {
            ListView_SetItemState(view, int(*model_.selected()), LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
            ListView_EnsureVisible(view, int(*model_.selected()), FALSE);
        }
        fit_columns(IDC_GAMES);
        SendMessageW(view, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(view, nullptr, TRUE);
        filling_ = false;
        // The selection handler was silenced during the filling, so the selected game's saves and
        // the report are drawn from here.
        show_saves();
        show_report();
        SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETPOS, WPARAM(model_.progress_permille()), 0);
        show_buttons();
    }

    void show_report() {
        std::wstring report;
        for (const std::string& line : model_.report()) report += wide(line) + L"\r\n";
        // The status line stands in when there are no report lines, so the box still says where
        // things are.
        if (report.empty()) report = wide(model_.status());
        // The selected row's state in words, when it is not simply OK.
        if (model_.job() == Job::none && model_.selected() && !model_.rows()[*model_.selected()].explanation.empty())
            report += L"\r\n" + wide(model_.rows()[*model_.selected()].explanation);
        SetWindowTextW(item(IDC_REPORT), report.c_str());
        fit_vertical_scroll_bar(item(IDC_REPORT));
    }

    // May be called when no worker exists. It must have run before the next job starts, because
    // assigning a new thread to a worker_ that is still joinable ends the process.
    void join_worker() {
        if (worker_.joinable()) worker_.join();
    }

    void start_reading() {
        // The model changes first, so that show_all already draws the reading state. The request
        // is made here, on the window's thread, and handed over by value, which keeps the worker
        // away from the model. The previous worker must have been joined.
        model_.reading_started();
        show_all();
        worker_ = std::thread(survey_job, dialog_, model_.survey_request());
    }

    // Works in two steps: the id becomes a command, then the model turns the command into an
    // action. Ids without a command, such as those of the lists, are ignored.
    void on_command(int id) {
        Command command;
        switch (id) {
        case IDC_REFRESH: command = Command::refresh; break;
        case IDC_OPEN_COPY: command = Command::open_copy; break;
        case IDC_BACKUP: command = Command::back_up; break;
        case IDC_MOVE: command = Command::move; break;
        case IDC_CHECK: command = Command::check_backups; break;
        case IDC_RECOVER: command = Command::recover; break;
        case IDC_RESTORE: command = Command::restore; break;
        case IDCANCEL: command = Command::cancel; break;
        case IDC_OPEN_FOLDER: command = Command::open_folder; break;
        case IDCLOSE: command = Command::close; break;
        default: return;
        }
        switch (model_.command(command)) {
        case Action::nothing:
            return;
        case Action::start_reading:
            start_reading();
            return;
        case Action::pick_store_folder:
            if (std::optional<fs::path> store = picker_->pick(dialog_, string_resource(IDS_PICK_STORE), std::nullopt)) {
                // The model learns the folder before start_reading, which takes the survey's
                // request from it.
                model_.store_copy_picked(*store);
                start_reading();
            }
            return;
        case Action::pick_backup_folder:
            if (std::optional<fs::path> out = picker_->pick(dialog_, string_resource(IDS_PICK_BACKUP), remembered_folder()))
                start_backup(*out);
            return;
        case Action::open_move_page:
            open_move_page();
            return;
        case Action::pick_restore_archive:
            if (std::optional<fs::path> archive =
                    picker_->pick_archive(dialog_, string_resource(IDS_PICK_RESTORE_ARCHIVE), remembered_folder()))
                open_restore_page(*archive);
            return;
        case Action::pick_recover_folder:
            if (std::optional<fs::path> out =
                    picker_->pick(dialog_, string_resource(IDS_PICK_RECOVER_FOLDER), remembered_folder())) {
                if (std::optional<SalvageJobRequest> request = model_.recover_request(*out)) {
                    // The flag may still be true from an earlier stop, and the new job would end
                    // at its first look at it. It is therefore cleared before the thread starts.
                    stop_ = false;
                    model_.recovery_started(*out);
                    show_all();
                    worker_ = std::thread(backup_job, dialog_, std::move(*request), &stop_);
                }
            }
            return;
        case Action::pick_check_folder:
            // Where backups were checked last, else where they were written.
            if (std::optional<fs::path> folder =
                    picker_->pick(dialog_, string_resource(IDS_PICK_CHECK_FOLDER),
                                  remembered_folder(L"CheckFolder") ? remembered_folder(L"CheckFolder")
                                                                    : remembered_folder())) {
                remember_folder(*folder, L"CheckFolder");
                run_check_dialog(dialog_, *folder, *picker_);
            }
            return;
        case Action::ask_stop:
            // Closing asks first, while Cancel stops straight away. No is the default answer, so a
            // stray Enter does not end the job.
            if (command == Command::close) {
                const std::wstring text =
                    string_resource(model_.job() == Job::recovering ? IDS_CLOSE_DURING_RECOVERY : IDS_CLOSE_DURING_BACKUP);
                if (MessageBoxW(dialog_, text.c_str(), string_resource(IDS_TITLE).c_str(),
                                MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
                    return;
                closing_ = true;
            }
            // This only asks: the worker notices it at its next should_stop call, and the job
            // counts as over when WM_BACKUP_DONE arrives.
            stop_ = true;
            EnableWindow(item(IDCANCEL), FALSE);
            return;
        case Action::open_folder:
            if (auto folder = model_.last_backup_folder())
                ShellExecuteW(dialog_, L"open", folder->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return;
        case Action::close_window:
            if (model_.job() != Job::none) {
                // A survey writes nothing: the window goes once it is back.
                closing_ = true;
                // Hidden instead of destroyed, because WM_SURVEY_DONE must still reach this
                // window, where its result is freed and close_now is called.
                ShowWindow(dialog_, SW_HIDE);
                return;
            }
            DestroyWindow(dialog_);
            return;
        }
    }

    INT_PTR close_now() {
        // DestroyWindow sends WM_DESTROY before it returns, and that handler posts the message
        // that ends the loop.
        DestroyWindow(dialog_);
        return TRUE;
    }

    // The placing's backup archives go where place keeps them when the
    // folder asked for cannot take them: beside its journals, never into
    // the save folder or Steam's userdata.
    void open_move_page() {
        const fs::path backups = this_machine().placings.parent_path() / "backups";
        std::optional<PlaceJobRequest> request = model_.move_request(backups);
        if (!request) return;
        try {
            platform::create_folders(backups);
        } catch (const std::exception&) {
            // The placing says why its backup cannot be written.
        }
        run_move_dialog(dialog_, std::move(*request), *picker_);
    }

    // An archive placed by the Move page's flow, or, for a placing's
    // before-place archive, its Undo.
    void open_restore_page(const fs::path& archive) {
        const fs::path backups = this_machine().placings.parent_path() / "backups";
        std::optional<PlaceJobRequest> request = model_.restore_request(archive, backups);
        if (!request) return;
        try {
            platform::create_folders(backups);
        } catch (const std::exception&) {
            // The placing says why its backup cannot be written.
        }
        // For a before-place archive the same path is passed once more, and MoveDialog's
        // constructor then offers the undo with it.
        run_move_dialog(dialog_, std::move(*request), *picker_,
                        is_before_place_archive(archive) ? std::optional<fs::path>(archive) : std::nullopt);
    }

    void start_backup(const fs::path& out) {
        std::optional<BackupRequest> request = model_.backup_request(out);
        if (!request) return;
        // Remembered only once the model has given a request, so a refused folder does not become
        // the next starting point.
        remember_folder(out);
        stop_ = false;
        model_.backup_started(out);
        show_all();
        worker_ = std::thread(backup_job, dialog_, std::move(*request), &stop_);
    }

    WindowModel model_;
    std::unique_ptr<FolderPicker> picker_;
    HWND dialog_ = nullptr;
    HFONT font_ = nullptr;
    int base_x_ = 6, base_y_ = 13;  // the font's dialog base units, in pixels
    std::thread worker_;
    std::atomic<bool> stop_{false};
    // Tells the handlers of the finished messages to close the window instead of drawing it again.
    bool closing_ = false;
    bool filling_ = false;  // the games list is being filled: its selection is the model's
};

}  // namespace

int run_main_window(HINSTANCE instance, std::optional<fs::path> packages_root, fs::path gamertags_root) {
    // The dialog gets a pointer to this object as its creation parameter, so it has to outlive the
    // message loop. Its destructor then waits for a worker that is still running.
    MainWindow window(std::move(packages_root), std::move(gamertags_root));
    HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, dialog_procedure<MainWindow>,
                                     reinterpret_cast<LPARAM>(&window));
    if (!dialog) return 1;
    ShowWindow(dialog, SW_SHOWNORMAL);
    HACCEL keys = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_MAIN));
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Accelerators come before IsDialogMessageW, which could otherwise take their keys for
        // moving about in the dialog. A message that either of them handled must not be dispatched
        // again.
        if (TranslateAcceleratorW(dialog, keys, &message)) continue;
        if (IsDialogMessageW(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return int(message.wParam);
}

}  // namespace sfe::window
