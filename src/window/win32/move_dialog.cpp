/*
 * Runs the modal page that plans, carries out and undoes a placing of saves. MovePage holds the
 * state and decides what a click leads to; the dialog passes it commands and results and draws
 * from it after each change. A plan, a move or an undo runs on a worker thread with its own copies
 * of the request and the archive path, and comes back as one posted result. One worker exists at a
 * time: it has to be joined before the next can start.
 */
#include "window/win32/move_dialog.hpp"

#include "errors.hpp"
#include "platform/interrupt.hpp"
#include "platform/windows/wide_text.hpp"
#include "window/move_page.hpp"
#include "window/win32/dialog_support.hpp"
#include "window/win32/resource.h"
#include "window/win32/text_box.hpp"

#include <commctrl.h>

#include <memory>
#include <thread>
#include <variant>

namespace sfe::window {

namespace {

namespace fs = std::filesystem;

constexpr UINT WM_MOVE_JOB_DONE = WM_APP + 20;  // lParam: MoveJobResult*, the receiver owns it

// What a job of the page gave back: a plan or a placing, an undo, or why it
// failed as a whole.
struct MoveJobResult {
    // The empty alternative means that the job failed as a whole, and only then is the error text
    // read.
    std::variant<std::monostate, PlaceJobReport, UndoJobReport> report;
    // A plan and a placing give the same report type, so the variant alone cannot tell the handler
    // which of the two ended.
    bool placing = false;  // the report is a placing's, not a plan's
    std::string error = "the job ended unexpectedly";
};

// The events of a job of the page: the report says it all, nothing to draw
// while it runs (a placing of saves takes moments).
class QuietPlaceEvents : public JobEvents {
    void warning(std::string_view) override {}
    void note(std::string_view) override {}
    void failure(std::string_view) override {}
    void file_done(const fs::path&) override {}
    void result_line(std::string_view) override {}
};

enum class MoveJobKind { plan, move, undo };

// Everything comes by value, so the worker does not touch the page while the window draws it. An
// undo needs the archive, which is dereferenced unchecked; the other kinds ignore it.
void move_job(HWND dialog, MoveJobKind kind, PlaceJobRequest request, std::optional<fs::path> archive) {
    auto result = std::make_unique<MoveJobResult>();
    QuietPlaceEvents events;
    try {
        switch (kind) {
        case MoveJobKind::plan: result->report = plan_placing(request, events); break;
        case MoveJobKind::move:
            result->report = run_placing(request, events);
            result->placing = true;
            break;
        case MoveJobKind::undo: result->report = undo_placing_job(*archive, std::nullopt, events); break;
        }
        result->error.clear();
    } catch (const std::exception& e) {
        result->error = e.what();
    } catch (const Interrupted& e) {
        result->error = e.what();
    }
    // Released before the post, since the dialog's thread may free the result as soon as the post
    // succeeds. If the dialog cannot take it, it is freed here.
    MoveJobResult* raw = result.release();
    if (!PostMessageW(dialog, WM_MOVE_JOB_DONE, 0, reinterpret_cast<LPARAM>(raw))) delete raw;
}

// The dialog's side of the page: handle receives messages, on_command turns clicks into the page's
// actions, start launches a job and show draws. The page is touched only on the dialog's thread.
class MoveDialog {
public:
    MoveDialog(PlaceJobRequest request, FolderPicker& picker, const std::optional<fs::path>& undo)
        : page_(std::move(request)), picker_(picker) {
        // Offered before the dialog exists, so WM_INITDIALOG already finds the resulting state and
        // starts a plan only if the page still asks for one.
        if (undo) page_.undo_offered(*undo);
    }
    ~MoveDialog() {
        if (worker_.joinable()) worker_.join();
    }

    // Every message of the dialog.
    friend INT_PTR CALLBACK dialog_procedure<MoveDialog>(HWND, UINT, WPARAM, LPARAM);

private:
    INT_PTR handle(HWND dialog, UINT message, WPARAM w, LPARAM l) {
        switch (message) {
        case WM_INITDIALOG:
            dialog_ = dialog;
            // Opened by "Restore from a backup…": called so.
            if (page_.request().from) SetWindowTextW(dialog_, string_resource(IDS_RESTORE_TITLE).c_str());
            if (page_.state() == MoveState::planning) start(MoveJobKind::plan);
            else show();
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(w) == IDC_MOVE_CHOICES) {
                if (HIWORD(w) == LBN_DBLCLK || HIWORD(w) == LBN_SELCHANGE) {
                    const LRESULT i = SendDlgItemMessageW(dialog_, IDC_MOVE_CHOICES, LB_GETCURSEL, 0, 0);
                    // LB_ERR means no row is selected and would become a huge index if cast. The
                    // state check ignores clicks that arrive when the page is not waiting for a
                    // choice.
                    if (i != LB_ERR && page_.state() == MoveState::choose) {
                        page_.choose(std::size_t(i));
                        start(MoveJobKind::plan);
                    }
                }
                return TRUE;
            }
            on_command(LOWORD(w));
            return TRUE;
        case WM_MOVE_JOB_DONE: {
            std::unique_ptr<MoveJobResult> result(reinterpret_cast<MoveJobResult*>(l));
            // Joined before the page is updated and shown, because start refuses to run while
            // worker_ is joinable, even if its job is over.
            if (worker_.joinable()) worker_.join();
            if (auto* place = std::get_if<PlaceJobReport>(&result->report)) {
                if (result->placing) page_.move_done(*place);
                else page_.plan_done(*place);
            } else if (auto* undo = std::get_if<UndoJobReport>(&result->report)) {
                page_.undo_done(*undo);
            } else {
                page_.job_failed(result->error);
            }
            show();
            return TRUE;
        }
        case WM_CLOSE:
            on_command(IDCANCEL);
            return TRUE;
        case WM_QUERYENDSESSION:
            // Log-off or shut-down during a placing: stopped, and the files
            // placed undone, before Windows ends the process.
            if (worker_.joinable()) {
                request_stop(StopRequest::log_off);
                worker_.join();
                // Forgotten only after the join: earlier, the worker could miss the request; left
                // standing, it could stop a later job.
                forget_stop_request();
            }
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    }

    HWND item(int id) const { return GetDlgItem(dialog_, id); }

    void start(MoveJobKind kind) {
        // A job is running or its result has not been handled yet; a second start is dropped
        // before the page's state changes.
        if (worker_.joinable()) return;
        switch (kind) {
        case MoveJobKind::plan: page_.plan_started(); break;
        case MoveJobKind::move: page_.move_started(); break;
        case MoveJobKind::undo: page_.undo_started(); break;
        }
        show();
        // The request and the archive path are copied out of the page here, on the dialog's
        // thread, after the page has noted the start.
        worker_ = std::thread(move_job, dialog_, kind, page_.request(), page_.undo_archive());
    }

    void on_command(int id) {
        MoveCommand command;
        const MoveButtons b = page_.buttons();
        switch (id) {
        case IDC_MOVE_GO: command = MoveCommand::move; break;
        case IDC_MOVE_OTHER: command = MoveCommand::another_folder; break;
        case IDC_MOVE_AGAIN: command = MoveCommand::try_again; break;
        case IDC_MOVE_UNDO: command = MoveCommand::undo; break;
        // One button serves both purposes, and Esc and WM_CLOSE come here too: it closes when the
        // page allows that and otherwise asks to cancel.
        case IDCANCEL: command = b.close ? MoveCommand::close : MoveCommand::cancel; break;
        default: return;
        }
        switch (page_.command(command)) {
        case MoveAction::nothing: return;
        case MoveAction::start_plan: start(MoveJobKind::plan); return;
        case MoveAction::start_move: start(MoveJobKind::move); return;
        case MoveAction::start_undo: start(MoveJobKind::undo); return;
        case MoveAction::pick_folder:
            if (std::optional<fs::path> folder = picker_.pick(dialog_, string_resource(IDS_PICK_MOVE_FOLDER), std::nullopt)) {
                page_.folder_picked(*folder);
                start(MoveJobKind::plan);
            }
            return;
        case MoveAction::ask_stop:
            // The placing obeys the process's stop request, as on the
            // command line: the files placed are undone.
            request_stop(StopRequest::ctrl_c);
            // Stays disabled until the next show, which sets it again from the page's state.
            EnableWindow(item(IDCANCEL), FALSE);
            return;
        case MoveAction::close_page:
            if (worker_.joinable()) return;  // a plan still reads: it writes nothing, but it must end first
            EndDialog(dialog_, 0);
            return;
        }
    }

    // Rebuilds everything from the page, the list of choices included, so a selection in that list
    // does not survive the call.
    void show() {
        std::wstring text;
        for (const std::string& line : page_.text()) text += platform::to_wide(line) + L"\r\n";
        SetWindowTextW(item(IDC_MOVE_TEXT), text.c_str());
        fit_vertical_scroll_bar(item(IDC_MOVE_TEXT));
        HWND choices = item(IDC_MOVE_CHOICES);
        SendMessageW(choices, LB_RESETCONTENT, 0, 0);
        for (const std::string& c : page_.choices())
            SendMessageW(choices, LB_ADDSTRING, 0, LPARAM(platform::to_wide(c).c_str()));
        const bool choosing = page_.state() == MoveState::choose;
        ShowWindow(choices, choosing ? SW_SHOW : SW_HIDE);
        ShowWindow(item(IDC_MOVE_CHOICES_LABEL), choosing ? SW_SHOW : SW_HIDE);
        const MoveButtons b = page_.buttons();
        EnableWindow(item(IDC_MOVE_GO), b.move);
        EnableWindow(item(IDC_MOVE_OTHER), b.another_folder);
        EnableWindow(item(IDC_MOVE_AGAIN), b.try_again);
        EnableWindow(item(IDC_MOVE_UNDO), b.undo);
        EnableWindow(item(IDCANCEL), b.cancel || b.close);
        SetWindowTextW(item(IDCANCEL), string_resource(b.close ? IDS_MOVE_CLOSE : IDS_MOVE_CANCEL).c_str());
        // The button that goes on is the default one: Enter presses it.
        const int next = b.move ? IDC_MOVE_GO : b.undo ? IDC_MOVE_UNDO : b.try_again ? IDC_MOVE_AGAIN : IDCANCEL;
        SendMessageW(dialog_, DM_SETDEFID, WPARAM(next), 0);
        HWND focus = GetFocus();
        // Buttons were just enabled or disabled, so the focus may be on one that no longer takes
        // keys; it then goes to the default button.
        if (!focus || !IsWindowEnabled(focus)) SendMessageW(dialog_, WM_NEXTDLGCTL, WPARAM(item(next)), TRUE);
    }

    MovePage page_;
    // Borrowed from the caller, who must keep it until the modal dialog has returned.
    FolderPicker& picker_;
    HWND dialog_ = nullptr;
    std::thread worker_;
};

}  // namespace

void run_move_dialog(HWND owner, PlaceJobRequest request, FolderPicker& picker, const std::optional<fs::path>& undo) {
    // Lives on this stack while DialogBoxParamW runs the dialog, and that call returns only after
    // EndDialog, so the pointer passed below stays valid.
    MoveDialog dialog(std::move(request), picker, undo);
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MOVE), owner, dialog_procedure<MoveDialog>,
                    reinterpret_cast<LPARAM>(&dialog));
}

}  // namespace sfe::window
