/*
 * Holds the state of the backup check page and words what it shows. The window reports events
 * through folder_picked and the check_ methods, which set state, rows, selection, progress and
 * summary together; buttons(), command() and text() are then worked out from those. Names and
 * messages from archives go through terminal_safe before they are stored as text.
 */
#include "window/check_page.hpp"

#include "errors.hpp"
#include "terminal_text.hpp"
#include "text.hpp"

#include <algorithm>

namespace sfe::window {

namespace fs = std::filesystem;

namespace {

std::string shown_folder(const fs::path& p) { return terminal_safe(display_path(p)); }

// The first problem found, with the entry it is of.
std::string first_problem(const VerifiedArchive& a) {
    // An archive can be damaged with no problem listed; the empty result makes archive_state_text
    // leave out the tail.
    if (a.problems.empty()) return {};
    const VerifyProblem& p = a.problems.front();
    std::string where;
    // The entry's name is added just when the problem has an entry and the archive lists it;
    // otherwise the problem stands alone.
    if (p.entry)
        if (const VerifyProblemEntry* e = a.problem_entry(*p.entry)) where = terminal_safe(e->name) + ": ";
    return where + terminal_safe(p.what);
}

}  // namespace

std::string archive_state_text(const VerifiedArchive& a) {
    // Tested first, so an unreadable archive shows its reason and not a count of problems.
    if (a.error) return "Cannot be read: " + terminal_safe(*a.error);
    if (!a.damaged()) return a.entries == 0 ? "Good, but it holds no file" : "Good: " + counted(a.entries, "file", "files");
    std::string text = "Damaged: " + counted(a.problem_count, "problem", "problems");
    const std::string first = first_problem(a);
    if (!first.empty()) text += (a.problem_count == 1 ? ": " : ", the first: ") + first;
    return text;
}

CheckButtons CheckPage::buttons() const {
    CheckButtons b;
    const bool running = state_ == CheckState::checking;
    b.another_folder = !running;
    b.cancel = running;
    b.close = !running;
    return b;
}

// Goes through buttons(), so a command that arrives while its button is off, such as a late
// Cancel, does nothing. Close is the exception.
CheckAction CheckPage::command(CheckCommand command) const {
    const CheckButtons b = buttons();
    switch (command) {
    case CheckCommand::another_folder: return b.another_folder ? CheckAction::pick_folder : CheckAction::nothing;
    case CheckCommand::cancel: return b.cancel ? CheckAction::ask_stop : CheckAction::nothing;
    case CheckCommand::close:
        // Esc and the window's close box during the check stop it first.
        return b.close ? CheckAction::close_page : CheckAction::ask_stop;
    }
    return CheckAction::nothing;
}

void CheckPage::select(std::optional<std::size_t> row) {
    // A row past the end clears the selection. text() indexes rows_ without a check and relies on
    // this, and on the selection being reset wherever rows_ is cleared.
    if (row && *row >= rows_.size()) row.reset();
    selected_ = row;
}

std::vector<std::string> CheckPage::text() const {
    std::vector<std::string> lines{summary_};
    if (selected_) {
        lines.emplace_back();
        lines.push_back(rows_[*selected_].archive + ": " + rows_[*selected_].state);
    }
    return lines;
}

void CheckPage::folder_picked(const fs::path& folder) { request_.folder = folder; }

void CheckPage::check_started() {
    state_ = CheckState::checking;
    rows_.clear();
    selected_.reset();
    progress_ = 0;
    summary_ = "Checking the archives in " + shown_folder(request_.folder) + "…";
}

void CheckPage::check_progress(std::uint64_t done, std::uint64_t total) {
    // Progress that arrives after the check has ended must not overwrite the final summary.
    if (state_ != CheckState::checking) return;
    // 3 of 8 gives 375. An empty folder counts as full, which also avoids dividing by zero, and
    // min keeps the bar at 1000 or below.
    progress_ = total == 0 ? 1000 : int(std::min(done, total) * 1000 / total);
    summary_ = "Checking the archives in " + shown_folder(request_.folder) + ": " + std::to_string(done) + " of " +
               std::to_string(total) + " read whole…";
}

void CheckPage::check_done(const VerifyReport& report) {
    state_ = CheckState::checked;
    progress_ = 1000;
    rows_.clear();
    selected_.reset();
    std::size_t bad = 0;
    for (const VerifiedArchive& a : report.archives) {
        rows_.push_back({terminal_safe(path_text(a.path.filename())), archive_state_text(a), a.damaged()});
        // bad goes up for damaged archives alone, and the first of them becomes the selection; its
        // row was just added, so it is the last one.
        if (a.damaged() && bad++ == 0) selected_ = rows_.size() - 1;
    }
    const std::string folder = shown_folder(request_.folder);
    const std::size_t n = report.archives.size();
    if (n == 0)
        summary_ = "There is no backup archive (.zip file) in " + folder + ". Check another folder, or back up first.";
    else if (bad == 0)
        summary_ = n == 1 ? "The archive in " + folder + " is good: it gives back every file it holds."
                          : "All " + std::to_string(n) + " archives in " + folder +
                                " are good: they give back every file they hold.";
    else
        summary_ = counted(bad, "archive", "archives") + " of " + std::to_string(n) + " in " + folder +
                   (bad == 1 ? " is" : " are") +
                   " damaged or cannot be read, and may not give back every save. Back up again while the saves are "
                   "still in the store, and keep the good archives.";
}

void CheckPage::check_stopped() {
    // Results gathered so far are dropped: a stopped check leaves no rows, and the bar returns to
    // 0.
    state_ = CheckState::stopped;
    progress_ = 0;
    rows_.clear();
    selected_.reset();
    summary_ = "Cancelled. Checking only reads: nothing was changed.";
}

// For a failure of the whole check; a single unreadable archive is a row in check_done instead.
void CheckPage::check_failed(const std::string& why) {
    state_ = CheckState::failed;
    progress_ = 0;
    rows_.clear();
    selected_.reset();
    summary_ = "The folder " + shown_folder(request_.folder) + " cannot be checked: " + terminal_safe(why);
}

}  // namespace sfe::window
