/*
 * Holds the state of the page that moves saves into the Steam version's folder, and words what it
 * shows. A plan comes first: plan_done ends in ready, choose or cannot, and choose() or
 * folder_picked() alter the request for the next plan. A move ends in moved, not_moved or cannot,
 * and undo_archive_ carries the backup from there to an undo. The methods here run no job
 * themselves: command() names the action the window should take, and the _started, _done and
 * job_failed methods take in what came of it.
 */
#include "window/move_page.hpp"

#include "errors.hpp"
#include "terminal_text.hpp"
#include "text.hpp"
#include "window/window_model.hpp"

#include <set>
#include <string_view>
#include <utility>

namespace sfe::window {

namespace fs = std::filesystem;

namespace {

std::string shown_path(const fs::path& p) { return terminal_safe(display_path(p)); }

std::string move_time_text(std::int64_t seconds) {
    const std::string t = utc_time_text(seconds);  // 2024-03-05T14:07:09Z
    // Cuts by position, so it depends on the fixed layout above: characters 0 to 9 are the date
    // and 11 to 15 the hour and minute, giving "2024-03-05 14:07 UTC".
    return t.substr(0, 10) + " " + t.substr(11, 5) + " UTC";
}

std::string who(const PlaceReport& report) {
    return terminal_safe(report.game) + ", user " + terminal_safe(report.user);
}

// Names a folder by the most telling thing known: persona with account, then account alone, then
// the path. A line can read "Steam account 11: 2 files, newest 2024-03-05 14:07 UTC, Steam Cloud".
std::string folder_choice(const PlaceFolder& f) {
    std::string line;
    if (!f.persona.empty()) line = terminal_safe(f.persona) + " (Steam account " + terminal_safe(f.account) + ")";
    else if (!f.account.empty()) line = "Steam account " + terminal_safe(f.account);
    else line = shown_path(f.folder);
    line += ": " + counted(f.files, "file", "files");
    if (f.newest) line += ", newest " + move_time_text(*f.newest);
    if (f.steam_cloud) line += ", Steam Cloud";
    return line;
}

// The command's advice in the window's words: its options are buttons here.
std::string in_window_words(std::string text) {
    // These phrases must match the command's advice letter for letter; advice worded otherwise is
    // shown unchanged.
    static const std::pair<std::string_view, std::string_view> words[] = {
        {"name the folder with --into DIR", "choose the folder with \"Another folder…\""},
        {"choose one with --into DIR", "choose one with \"Another folder…\""},
        {"and run this again", "and Try again"},
        {"then run this again", "then Try again"},
    };
    for (const auto& [from, to] : words)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

// Why a run refused or failed, with the lines under it.
std::string why_not(const PlaceJobReport& run, std::string_view otherwise) {
    if (!run.error.empty()) return in_window_words(run.error);
    if (run.report.error) return in_window_words(*run.report.error);
    return std::string(otherwise);
}

const char* steam_cloud_note =
    "This is Steam Cloud's folder: when Steam starts next, it shows a conflict between these files and the "
    "cloud's; choose the local files (the ones just placed).";

}  // namespace

std::vector<std::string> plan_lines(const PlaceReport& report) {
    std::vector<std::string> lines;
    // Both parts are needed: without a destination or a plan there is nothing to describe, and the
    // caller gets no lines.
    if (!report.destination || !report.plan) return lines;
    const PlaceFolder& d = *report.destination;
    std::string head = who(report) + " into " + shown_path(d.folder);
    if (!d.account.empty())
        head += " (Steam account " + terminal_safe(d.account) + (d.persona.empty() ? "" : ", " + terminal_safe(d.persona)) +
                ")";
    lines.push_back(head);
    const PlacePlan& plan = *report.plan;
    // The sums cover added and replaced files; unchanged, left out and refused ones appear just in
    // the list below. With 2 added and 1 replaced the line reads "Adds 2 files, replaces 1 file (a
    // backup of them is written first)."
    const std::size_t added = plan.count(PlannedFile::Action::add), replaced = plan.count(PlannedFile::Action::replace);
    std::string sums = "Adds " + counted(added, "file", "files") + ", replaces " + counted(replaced, "file", "files");
    if (replaced > 0) sums += " (a backup of them is written first)";
    lines.push_back(sums + ".");
    for (const PlannedFile& f : plan.files) {
        switch (f.action) {
        case PlannedFile::Action::add:
            lines.push_back("  add " + shown_path(f.destination) + " (" + size_text(f.bytes) + ")");
            break;
        case PlannedFile::Action::replace:
            lines.push_back("  replace " + shown_path(f.destination) + " (" + size_text(f.bytes) + "; now " +
                            size_text(f.replaced_bytes) + ")");
            break;
        case PlannedFile::Action::same:
            lines.push_back("  unchanged " + shown_path(f.destination) + " (it holds the save already)");
            break;
        case PlannedFile::Action::never_placed:
            lines.push_back("  left out " + terminal_safe(f.entry) + " (" + terminal_safe(f.reason) + ")");
            break;
        case PlannedFile::Action::refused:
            lines.push_back("  cannot be placed " + terminal_safe(f.entry) + " (" + terminal_safe(f.reason) + ")");
            break;
        }
    }
    if (!report.note.empty()) lines.push_back("Note: " + report.note);
    if (d.steam_cloud) lines.push_back(steam_cloud_note);
    return lines;
}

// The one place that decides what is allowed in each state; command() asks it too, so the buttons
// drawn and the commands obeyed cannot differ.
MoveButtons MovePage::buttons() const {
    MoveButtons b;
    switch (state_) {
    case MoveState::planning:
        b.cancel = true;  // nothing is written while planning
        break;
    case MoveState::ready:
        b.move = b.another_folder = b.cancel = true;
        break;
    case MoveState::choose:
        b.another_folder = b.cancel = true;
        break;
    case MoveState::cannot:
        b.try_again = b.cancel = true;
        // After a refusal, which plan_done records, another folder is not offered; trying again
        // still is.
        b.another_folder = !refused_;
        break;
    case MoveState::moving:
        b.cancel = true;
        break;
    case MoveState::moved:
        // Undo needs an archive to work from. A move that found the saves already in place ends in
        // moved without one, and then just Close is on.
        b.undo = undo_archive_.has_value();
        b.close = true;
        break;
    case MoveState::not_moved:
        b.try_again = b.close = true;
        b.undo = undo_archive_.has_value();  // some files could not be put back: the undo tries again
        break;
    case MoveState::undoing:
        break;  // the undo runs to its end: a folder half put back helps nobody
    case MoveState::undone:
        b.close = true;
        break;
    }
    return b;
}

MoveAction MovePage::command(MoveCommand command) const {
    const MoveButtons b = buttons();
    switch (command) {
    case MoveCommand::move: return b.move ? MoveAction::start_move : MoveAction::nothing;
    case MoveCommand::another_folder: return b.another_folder ? MoveAction::pick_folder : MoveAction::nothing;
    case MoveCommand::try_again: return b.try_again ? MoveAction::start_plan : MoveAction::nothing;
    case MoveCommand::undo: return b.undo ? MoveAction::start_undo : MoveAction::nothing;
    case MoveCommand::cancel:
        if (!b.cancel) return MoveAction::nothing;
        // During a move, Cancel asks the job to stop and the page stays until move_done reports
        // how it ended. In the other states that allow Cancel it closes the page.
        return state_ == MoveState::moving ? MoveAction::ask_stop : MoveAction::close_page;
    case MoveCommand::close: return b.close ? MoveAction::close_page : MoveAction::nothing;
    }
    return MoveAction::nothing;
}

// The choices are cleared with the candidates, since a row in one is an index into the other. The
// request stays, so a folder chosen before still holds for this plan.
void MovePage::plan_started() {
    state_ = MoveState::planning;
    text_ = {"Reading the saves and looking for the Steam version's folder…"};
    choices_.clear();
    candidates_.clear();
}

// The cases are tried in order: a refusal, several folders to choose from, a usable plan, and last
// whatever else went wrong. The first three return, so the end of the method handles just the
// rest.
void MovePage::plan_done(const PlaceJobReport& plan) {
    const PlaceReport& r = plan.report;
    text_.clear();
    choices_.clear();
    candidates_.clear();
    // Set on each finished plan, so a refusal from an earlier one does not keep the folder button
    // off.
    refused_ = r.refusal.has_value();
    if (r.refusal) {
        state_ = MoveState::cannot;
        text_.push_back(terminal_safe(r.game) + " cannot be moved to the Steam version: " + *r.refusal +
                        ". Nothing was written.");
        return;
    }
    if (!r.candidates.empty()) {
        state_ = MoveState::choose;
        candidates_ = r.candidates;
        text_.push_back(who(r) + ": the Steam version has " + std::to_string(r.candidates.size()) +
                        " save folders on this computer. Choose the one to move the saves into:");
        for (const PlaceFolder& f : r.candidates) choices_.push_back(folder_choice(f));
        return;
    }
    if (r.destination && r.plan && !r.plan->refused()) {
        text_ = plan_lines(r);
        // Tested before Steam: when the saves are in place already, asking the person to quit
        // Steam would serve nothing.
        if (r.outcome == PlaceReport::Outcome::in_place) {
            state_ = MoveState::cannot;
            text_.push_back("The saves are already in place: there is nothing to move.");
        } else if (plan.steam_running) {
            state_ = MoveState::cannot;
            text_.push_back("Steam is running. Quit Steam, then Try again.");
        } else if (r.outcome == PlaceReport::Outcome::would_place) {
            state_ = MoveState::ready;
        } else {
            state_ = MoveState::cannot;
            text_.push_back(why_not(plan, "The saves cannot be moved."));
        }
        return;
    }
    state_ = MoveState::cannot;
    // A plan with refused files still lists them, so the person sees which ones stand in the way
    // before the reason.
    if (r.destination && r.plan) text_ = plan_lines(r);
    text_.push_back(why_not(plan, "The saves cannot be moved."));
}

// Changes the request but not the state: the page stays in choose until a new plan starts. A
// choice out of range, or one made in another state, is ignored.
void MovePage::choose(std::size_t choice) {
    if (state_ != MoveState::choose || choice >= candidates_.size()) return;
    // Each folder another account's: the account; otherwise the folder itself.
    std::set<std::string> accounts;
    for (const PlaceFolder& f : candidates_) accounts.insert(f.account);
    const PlaceFolder& f = candidates_[choice];
    // The account is enough only if it singles out one folder. Accounts 11 and 22 for two folders
    // give a set of two, so the account is used; 11 and 11 give a set of one, and an empty account
    // can name no folder, so there the path is used.
    if (!f.account.empty() && accounts.size() == candidates_.size() && !accounts.count("")) {
        request_.steam_user = f.account;
        request_.into.reset();
    } else {
        request_.into = f.folder;
        request_.steam_user.reset();
    }
}

// A picked folder replaces an account chosen earlier; as in choose(), setting one clears the
// other.
void MovePage::folder_picked(const fs::path& folder) {
    request_.into = folder;
    request_.steam_user.reset();
}

void MovePage::move_started() {
    state_ = MoveState::moving;
    text_ = {"Backing up the files it replaces, then moving the saves…"};
}

void MovePage::move_done(const PlaceJobReport& run) {
    const PlaceReport& r = run.report;
    text_.clear();
    // Taken before the outcome is looked at; the outcomes that leave nothing to undo clear it
    // again below.
    if (r.backup) undo_archive_ = r.backup->path;
    switch (r.outcome) {
    case PlaceReport::Outcome::placed:
        state_ = MoveState::moved;
        text_.push_back("Moved: " + counted(r.placed.size(), "file", "files") + " placed into " +
                        (r.destination ? shown_path(r.destination->folder) : std::string("the folder")) + ".");
        for (const fs::path& p : r.placed) text_.push_back("  " + shown_path(p));
        if (r.backup) {
            // The backup can hold no file when the move just added some. It is still kept, because
            // the undo works from its record of what was placed.
            if (r.backup->entries.empty())
                text_.push_back("No file was replaced. The record that undoes the move: " + shown_path(r.backup->path));
            else
                text_.push_back("The files it replaced are kept in the backup " + shown_path(r.backup->path));
        }
        if (r.destination && r.destination->steam_cloud) text_.push_back(steam_cloud_note);
        text_.push_back("Undo puts the folder back as it was.");
        return;
    case PlaceReport::Outcome::in_place:
        state_ = MoveState::moved;
        undo_archive_.reset();
        text_.push_back("The saves are already in place; nothing was written.");
        return;
    case PlaceReport::Outcome::undone:
        state_ = MoveState::not_moved;
        undo_archive_.reset();  // the folder is as it was: nothing to undo
        text_.push_back(why_not(run, "The move was undone; every file is as it was."));
        return;
    // Some files are neither moved nor put back, so undo_archive_ is kept here, and with it the
    // Undo button in not_moved.
    case PlaceReport::Outcome::not_undone:
        state_ = MoveState::not_moved;
        text_.push_back(r.error ? in_window_words(*r.error) : std::string("The move failed and could not be undone whole."));
        for (const NotRestored& n : r.not_restored) text_.push_back("  " + shown_path(n.path) + ": " + terminal_safe(n.what));
        text_.push_back("When the folder can be written again, press Undo.");
        return;
    // These share the ending after the switch: nothing is left to undo, and the page offers
    // another try.
    case PlaceReport::Outcome::not_placed:
    case PlaceReport::Outcome::would_place:
        break;
    }
    state_ = MoveState::cannot;
    undo_archive_.reset();
    text_.push_back(why_not(run, "The saves were not moved."));
    if (run.steam_running) text_.push_back("Steam is running. Quit Steam, then Try again.");
}

// Enters moved without a move having run, because that is the state in which buttons() offers Undo
// for an archive.
void MovePage::undo_offered(const fs::path& archive) {
    state_ = MoveState::moved;
    undo_archive_ = archive;
    text_ = {shown_path(archive) + " is the backup a placing wrote of the files it replaced, with the record of "
             "what it placed.",
             "Undo puts that folder back as it was before the placing: the files it added are removed, those it "
             "replaced are put back."};
}

bool is_before_place_archive(const fs::path& archive) {
    std::string name = path_text(archive.filename());
    // Lowers ASCII letters alone and leaves other bytes as they are, so "Hades_BEFORE-PLACE_1.ZIP"
    // is recognised too. The name alone decides; the archive is not opened.
    for (char& c : name) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return name.ends_with(".zip") && name.find("_before-place_") != std::string::npos;
}

void MovePage::undo_started() {
    // Saved before the state is overwritten, so that a failed undo can return to it. A second call
    // during an undo would save undoing itself and lose the way back.
    before_undo_ = state_;
    state_ = MoveState::undoing;
    text_ = {"Putting the folder back as it was…"};
}

void MovePage::undo_done(const UndoJobReport& undo) {
    if (undo.status == 0) {
        state_ = MoveState::undone;
        undo_archive_.reset();
        text_ = {"Undone: the folder is as it was before the move."};
        return;
    }
    // Back to moved or not_moved with undo_archive_ untouched, so Undo can be pressed again.
    state_ = before_undo_;
    text_ = {"The undo did not finish: " + (undo.error.empty() ? std::string("see below") : undo.error)};
    for (const std::string& l : undo.lines) text_.push_back("  " + l);
}

void MovePage::job_failed(const std::string& why) {
    // Read before the state changes. A failed undo goes back to where it started, as in undo_done;
    // another failed job ends in cannot, where Try again plans anew.
    const bool was_undoing = state_ == MoveState::undoing;
    state_ = was_undoing ? before_undo_ : MoveState::cannot;
    text_ = {why};
}

}  // namespace sfe::window
