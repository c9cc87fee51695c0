/*
 * Checks a folder of backups behind a modal dialog. The dialog's thread owns the page state and
 * the controls; the worker touches neither and reports by posted messages, progress first and then
 * one final result. The other way, the two share just an atomic stop flag, set by the dialog and
 * polled by the job. The final message joins the worker and redraws the page, after which another
 * folder may start a new round. A close asked for in mid-check waits for that same message.
 */
#include "window/win32/check_dialog.hpp"

#include "core/jobs/verify_job.hpp"
#include "errors.hpp"
#include "platform/interrupt.hpp"
#include "platform/windows/wide_text.hpp"
#include "window/check_page.hpp"
#include "window/win32/dialog_support.hpp"
#include "window/win32/resource.h"
#include "window/win32/text_box.hpp"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace sfe::window {

namespace {

namespace fs = std::filesystem;

constexpr UINT WM_CHECK_PROGRESS = WM_APP + 30;  // wParam: archives read, lParam: of how many
constexpr UINT WM_CHECK_DONE = WM_APP + 31;      // lParam: CheckResult*, the receiver owns it

// How a check ended: its report, a stop, or why it failed as a whole.
struct CheckResult {
    // The receiver looks at `report` first, then `stopped`, then `error`, so the worker clears
    // `error` whenever one of the first two applies.
    std::optional<VerifyReport> report;
    bool stopped = false;
    std::string error = "the check ended unexpectedly";
};

// The check's events, on the worker: the progress posted to the page, the
// stop asked by its Cancel. The report says the rest.
class CheckEvents : public JobEvents, public ArchiveProgress {
public:
    // `stop` belongs to the dialog object, which joins the worker before its members go, so the
    // reference stays valid for the whole job.
    CheckEvents(HWND dialog, const std::atomic<bool>& stop) : dialog_(dialog), stop_(stop) {}

    void warning(std::string_view) override {}
    void note(std::string_view) override {}
    void failure(std::string_view) override {}
    void file_done(const fs::path&) override {}
    void result_line(std::string_view) override {}
    ArchiveProgress* archive_progress() override { return this; }
    bool should_stop() const override { return stop_.load(); }

    // The total comes only here, so it is kept for the later updates, and a first message at 0 is
    // posted before any archive is read.
    void start(std::uint64_t total) override {
        total_ = total;
        update(0, {});
    }
    void update(std::uint64_t done, std::string_view) override {
        // Posting does not wait for the dialog's thread. A sent message would deadlock while that
        // thread sits in join(). With 3 of 12 archives read, wParam is 3 and lParam 12.
        PostMessageW(dialog_, WM_CHECK_PROGRESS, WPARAM(done), LPARAM(total_));
    }
    void finish() override {}

private:
    HWND dialog_;
    const std::atomic<bool>& stop_;
    std::uint64_t total_ = 0;
};

// Posts the check's one "finished" message when it goes out of scope,
// whatever ended the check; a page gone by then cannot take it, and the
// result is freed here.
struct CheckFinished {
    HWND dialog;
    std::unique_ptr<CheckResult> result = std::make_unique<CheckResult>();
    explicit CheckFinished(HWND d) : dialog(d) {}
    CheckFinished(const CheckFinished&) = delete;
    CheckFinished& operator=(const CheckFinished&) = delete;
    ~CheckFinished() {
        // Ownership passes to the message. After a successful post the receiver may already have
        // freed the result, so `raw` is touched again only when the post failed.
        CheckResult* raw = result.release();
        if (!PostMessageW(dialog, WM_CHECK_DONE, 0, reinterpret_cast<LPARAM>(raw))) delete raw;
    }
};

void check_job(HWND dialog, VerifyJobRequest request, const std::atomic<bool>* stop) {
    // Declared first, so destroyed last: the message goes out once the outcome is filled in and
    // `events` is gone.
    CheckFinished finished{dialog};
    CheckResult* result = finished.result.get();
    CheckEvents events(dialog, *stop);
    try {
        result->report = run_verify_job(request, events);
        result->error.clear();
    } catch (const JobStopped&) {
        // Both stop exceptions end as a stopped check, not as a failure with a text.
        result->stopped = true;
        result->error.clear();
    } catch (const Interrupted&) {
        result->stopped = true;
        result->error.clear();
    } catch (const std::exception& e) {
        result->error = e.what();
    }
}

class CheckDialog {
public:
    CheckDialog(const fs::path& folder, FolderPicker& picker) : page_(folder), picker_(picker) {}
    ~CheckDialog() {
        // Destroying a joinable std::thread terminates the program. The join stands in the
        // destructor's body because the worker still reads `stop_`, a member.
        if (worker_.joinable()) worker_.join();
    }

    // Every message of the dialog.
    friend INT_PTR CALLBACK dialog_procedure<CheckDialog>(HWND, UINT, WPARAM, LPARAM);

private:
    INT_PTR handle(HWND dialog, UINT message, WPARAM w, LPARAM l) {
        switch (message) {
        case WM_INITDIALOG:
            // Kept before anything else, since set_up() and start() reach the controls through it.
            dialog_ = dialog;
            set_up();
            start();
            return TRUE;
        case WM_COMMAND:
            on_command(LOWORD(w));
            return TRUE;
        case WM_NOTIFY: {
            const NMHDR* n = reinterpret_cast<const NMHDR*>(l);
            // show() deletes, inserts and selects rows, which raises this notification too;
            // `filling_` keeps those changes from overwriting the page's selection.
            if (n->idFrom == IDC_CHECK_LIST && n->code == LVN_ITEMCHANGED && !filling_) {
                const NMLISTVIEW* v = reinterpret_cast<const NMLISTVIEW*>(l);
                // Moving from row 2 to row 5 reports row 2 losing the selection and row 5 gaining
                // it; only the gain passes.
                if ((v->uChanged & LVIF_STATE) && (v->uNewState & LVIS_SELECTED)) {
                    page_.select(std::size_t(v->iItem));
                    show_summary();
                }
            }
            return FALSE;
        }
        case WM_CHECK_PROGRESS:
            page_.check_progress(std::uint64_t(w), std::uint64_t(l));
            SendDlgItemMessageW(dialog_, IDC_CHECK_PROGRESS, PBM_SETPOS, WPARAM(page_.progress_permille()), 0);
            show_summary();
            return TRUE;
        case WM_CHECK_DONE: {
            // Takes over what the worker released, so the result is freed on both ways out.
            std::unique_ptr<CheckResult> result(reinterpret_cast<CheckResult*>(l));
            // The worker has nothing left to do after posting, so this wait is short. It also
            // makes `worker_` unjoinable, which start() requires before it launches another check.
            if (worker_.joinable()) worker_.join();
            if (result->report) page_.check_done(*result->report);
            else if (result->stopped) page_.check_stopped();
            else page_.check_failed(result->error);
            if (closing_) {
                EndDialog(dialog_, 0);
                return TRUE;
            }
            show();
            return TRUE;
        }
        case WM_CLOSE:
            on_command(IDCLOSE);
            return TRUE;
        case WM_QUERYENDSESSION:
            // Checking only reads: at log-off it stops at the next archive.
            stop_ = true;
            if (worker_.joinable()) worker_.join();
            // A dialog procedure's return value says only that the message was handled; the answer
            // to the session-end question itself goes through DWLP_MSGRESULT.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    }

    HWND item(int id) const { return GetDlgItem(dialog_, id); }

    void set_up() {
        HWND list = item(IDC_CHECK_LIST);
        ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
        int index = 0;
        for (UINT id : {IDS_COL_ARCHIVE, IDS_COL_ARCHIVE_STATE}) {
            std::wstring text = string_resource(id);
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
            column.pszText = text.data();
            // A provisional width: show() sizes both columns once there are rows.
            column.cx = 100;
            column.iSubItem = index;
            ListView_InsertColumn(list, index++, &column);
        }
        SendDlgItemMessageW(dialog_, IDC_CHECK_PROGRESS, PBM_SETRANGE32, 0, 1000);
        name_for_screen_readers(item(IDC_CHECK_PROGRESS), IDS_CHECK_PROGRESS_NAME);
        name_for_screen_readers(item(IDC_CHECK_SUMMARY), IDS_CHECK_SUMMARY_NAME);
    }

    void start() {
        // One check at a time: a worker not yet joined makes this call do nothing.
        if (worker_.joinable()) return;
        // Cleared before the thread exists; a flag left over from a cancelled check would stop the
        // new one at once.
        stop_ = false;
        page_.check_started();
        show();
        // std::thread copies the request, so the worker never reads the page's own; the flag goes
        // by address because both threads must see the same one.
        worker_ = std::thread(check_job, dialog_, page_.request(), &stop_);
    }

    void on_command(int id) {
        CheckCommand command;
        switch (id) {
        case IDC_CHECK_OTHER: command = CheckCommand::another_folder; break;
        // One button with two roles, also reached by Esc. The close box sends IDCLOSE instead, so
        // a close during the check can be told from a mere cancel.
        case IDCANCEL: command = page_.buttons().cancel ? CheckCommand::cancel : CheckCommand::close; break;
        case IDCLOSE: command = CheckCommand::close; break;
        default: return;
        }
        switch (page_.command(command)) {
        case CheckAction::nothing: return;
        case CheckAction::pick_folder:
            if (std::optional<fs::path> folder =
                    picker_.pick(dialog_, string_resource(IDS_PICK_CHECK_FOLDER), page_.request().folder)) {
                remember_folder(*folder, L"CheckFolder");
                // The page must have the new folder before start(), which takes the request from
                // it. A picker that returns nothing leaves the page as it was.
                page_.folder_picked(*folder);
                start();
            }
            return;
        case CheckAction::ask_stop:
            // The close box during the check: the page goes once it is back.
            if (command == CheckCommand::close) closing_ = true;
            stop_ = true;
            // No second cancel while the worker winds down; show() sets the button again when the
            // result arrives.
            EnableWindow(item(IDCANCEL), FALSE);
            return;
        case CheckAction::close_page:
            EndDialog(dialog_, 0);
            return;
        }
    }

    void show_summary() {
        std::wstring text;
        // The break goes before each line but the first: "a" and "b" become "a\r\nb".
        for (const std::string& line : page_.text()) text += (text.empty() ? L"" : L"\r\n") + platform::to_wide(line);
        SetWindowTextW(item(IDC_CHECK_SUMMARY), text.c_str());
        fit_vertical_scroll_bar(item(IDC_CHECK_SUMMARY));
    }

    void show() {
        HWND list = item(IDC_CHECK_LIST);
        // Stays set until the selection is restored below, as that raises a change notification as
        // well.
        filling_ = true;
        SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        ListView_DeleteAllItems(list);
        int row = 0;
        for (const CheckRow& r : page_.rows()) {
            // Named, writable copies, because the list view's structures take non-const text
            // pointers.
            std::wstring name = platform::to_wide(r.archive), state = platform::to_wide(r.state);
            LVITEMW entry{};
            entry.mask = LVIF_TEXT;
            entry.iItem = row;
            entry.pszText = name.data();
            ListView_InsertItem(list, &entry);
            ListView_SetItemText(list, row, 1, state.data());
            ++row;
        }
        if (page_.selected())
            ListView_SetItemState(list, int(*page_.selected()), LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
        // The names as wide as they need; the states take the rest, cut
        // at the list's edge: the selected one is in full under the list.
        ListView_SetColumnWidth(list, 0, LVSCW_AUTOSIZE_USEHEADER);
        RECT client;
        GetClientRect(list, &client);
        const int first = ListView_GetColumnWidth(list, 0);
        // What the first column leaves, but at least 50: in a list 400 wide, a first column of 150
        // leaves 250, while one of 380 would leave 20 and gets 50.
        ListView_SetColumnWidth(list, 1, std::max(int(client.right) - first, 50));
        SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        filling_ = false;
        InvalidateRect(list, nullptr, TRUE);
        SendDlgItemMessageW(dialog_, IDC_CHECK_PROGRESS, PBM_SETPOS, WPARAM(page_.progress_permille()), 0);
        show_summary();
        const CheckButtons b = page_.buttons();
        EnableWindow(item(IDC_CHECK_OTHER), b.another_folder);
        EnableWindow(item(IDCANCEL), b.cancel || b.close);
        SetWindowTextW(item(IDCANCEL), string_resource(b.close ? IDS_MOVE_CLOSE : IDS_MOVE_CANCEL).c_str());
        // Enter closes the page once the check is done, and cancels it before.
        SendMessageW(dialog_, DM_SETDEFID, WPARAM(IDCANCEL), 0);
        // Disabling the focused control would leave the keyboard without a target. WM_NEXTDLGCTL,
        // unlike SetFocus, also keeps the dialog's default button in step.
        HWND focus = GetFocus();
        if (!focus || !IsWindowEnabled(focus))
            SendMessageW(dialog_, WM_NEXTDLGCTL, WPARAM(page_.rows().empty() ? item(IDCANCEL) : list), TRUE);
    }

    CheckPage page_;
    FolderPicker& picker_;
    HWND dialog_ = nullptr;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    // Set by a close during the check; the final message then ends the dialog instead of showing
    // the result.
    bool closing_ = false;
    bool filling_ = false;  // the list is being filled: its selection is the page's
};

}  // namespace

void run_check_dialog(HWND owner, const fs::path& folder, FolderPicker& picker) {
    // Lives on the stack across the modal call, which returns only after the dialog has ended, so
    // the pointer handed over below stays valid.
    CheckDialog dialog(folder, picker);
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CHECK), owner, dialog_procedure<CheckDialog>,
                    reinterpret_cast<LPARAM>(&dialog));
}

}  // namespace sfe::window
