/*
 * Turns a finished survey into display rows and texts, and keeps the state that decides which page
 * shows, which buttons work and what a command leads to. A job runs in three steps: `command`
 * answers with an action, a request is built from the selected row, then a `..._started` call
 * marks the job as running. The request must come before that call, because the request builders
 * return nothing while a job runs. `survey_done`, `survey_failed` or `backup_done` makes the model
 * idle again. Rows hold indexes into `survey_`, so the two are replaced or cleared together.
 */
#include "window/window_model.hpp"

#include "errors.hpp"
#include "terminal_text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace sfe::window {

namespace fs = std::filesystem;

// Below 1024 the count is exact and whole; above it, one decimal is kept. 1536 bytes give 1536 /
// 1024 = "1.5 KB", and 12582912 give 12288 KB, divided once more to "12.0 MB".
std::string size_text(std::uint64_t bytes) {
    if (bytes == 1) return "1 byte";
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so a value of 1024 TB or more stays in TB instead of reading past
    // the array.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

namespace {

// Splits what a survey left out into two groups: these three kinds are reported as an unfinished
// sync, every other kind as unreadable. `state_text` and `state_explanation` both rely on this
// split, so the list and the explanation agree.
bool left_by_sync(const LeftOut& l) {
    return l.kind == LeftOut::Kind::MissingContainer || l.kind == LeftOut::Kind::MissingFile ||
           l.kind == LeftOut::Kind::TwoFiles;
}

std::string counted_saves(std::size_t n) { return std::to_string(n) + (n == 1 ? " save" : " saves"); }

// "2024-03-05 14:07 UTC": the survey's time, easier to read.
std::string newest_text(const std::optional<StoreCounts>& counts) {
    // No counts, or counts without a newest save, leave the cell empty.
    if (!counts || !counts->newest) return "";
    std::string t = utc_time_text(*counts->newest);  // 2024-03-05T14:07:09Z
    // Cuts by fixed positions: 10 characters of date, then 5 of hours and minutes after the "T".
    // The text must keep that layout, and `substr` throws if it is shorter than 11 characters.
    return t.substr(0, 10) + " " + t.substr(11, 5) + " UTC";
}

}  // namespace

// An error hides the counts. Otherwise both groups can show at once: two saves left by the sync
// and one other give "Not fully synced: 2 saves missing; 1 save unreadable".
std::string state_text(const UserSummary& user) {
    if (user.error) return "Cannot be read: " + terminal_safe(*user.error);
    std::size_t sync = 0, other = 0;
    // The conditional picks one of the two counters itself, not a copy of it, so the increment
    // lands in the right one.
    for (const LeftOut& l : user.left_out) (left_by_sync(l) ? sync : other)++;
    std::string text;
    if (sync) text = "Not fully synced: " + counted_saves(sync) + " missing";
    if (other) text += (text.empty() ? "" : "; ") + counted_saves(other) + " unreadable";
    return text.empty() ? "OK" : text;
}

std::string state_explanation(const UserSummary& user) {
    if (user.error)
        return "The saves of this user cannot be read: " + terminal_safe(*user.error) +
               ". Nothing of them can be backed up until the store is whole again.";
    // Sync losses share one sentence with a single remedy, while each other loss gets a sentence
    // of its own. With neither, the text stays empty, which tells the window that there is nothing
    // to explain.
    std::string text;
    std::size_t sync = 0;
    for (const LeftOut& l : user.left_out) sync += left_by_sync(l);
    if (sync)
        text = "The Xbox app has not finished syncing " + counted_saves(sync) +
               " of this game: their files are not on this PC yet. Start the game once with the Xbox app "
               "online and signed in, quit it, then read again (F5). A backup now leaves them out.";
    for (const LeftOut& l : user.left_out)
        if (!left_by_sync(l)) text += (text.empty() ? "" : " ") + std::string("Left out: ") + terminal_safe(left_out_text(l)) + ".";
    return text;
}

std::vector<GameRow> game_rows(const Survey& survey) {
    std::vector<GameRow> rows;
    for (std::size_t s = 0; s < survey.stores.size(); ++s) {
        const StoreSummary& store = survey.stores[s];
        // A copy of a store has no package folder: its users' indexes name
        // the game.
        const std::optional<std::string> package = store.package();
        // The survey's own game comes first, then the one looked up from the package, and last a
        // name made from the store's folder.
        const std::string game = store.game ? store.game->display_name()
                                 : package  ? store_game(*package).display_name()
                                            : store_display_name(std::nullopt, store.store);
        for (std::size_t u = 0; u < store.users.size(); ++u) {
            const UserSummary& user = store.users[u];
            GameRow row;
            // Positions in the survey, not in the list: they stay right when the rows are sorted
            // below, as long as the survey's own order is left alone.
            row.store = s;
            row.user = u;
            row.game = terminal_safe(game);
            row.user_label = terminal_safe(user.label);
            // An unknown count leaves the cell blank rather than showing 0, which would claim that
            // the user has no saves.
            if (user.entries) row.saves = std::to_string(*user.entries);
            if (user.entry_bytes) row.size = size_text(*user.entry_bytes);
            row.newest = newest_text(user.counts);
            row.state = state_text(user);
            row.explanation = state_explanation(user);
            // An unknown count is treated as 0 here, so such a row offers no backup.
            row.can_back_up = !user.error && user.entries.value_or(0) > 0;
            rows.push_back(std::move(row));
        }
    }
    // By title, as a person looks for a game; a game's users stay in the
    // store's order.
    std::stable_sort(rows.begin(), rows.end(), [](const GameRow& a, const GameRow& b) {
        // Compares without regard to case. The cast to `unsigned char` is needed because `tolower`
        // is undefined for negative values, which bytes of non-ASCII titles can be where `char` is
        // signed.
        return std::lexicographical_compare(a.game.begin(), a.game.end(), b.game.begin(), b.game.end(),
                                            [](char x, char y) { return std::tolower((unsigned char)x) < std::tolower((unsigned char)y); });
    });
    return rows;
}

std::vector<SaveRow> save_rows(const UserSummary& user) {
    std::vector<SaveRow> rows;
    for (const UserSummary::Save& s : user.saves) rows.push_back({terminal_safe(s.name), size_text(s.bytes)});
    return rows;
}

// Builds a headline for how the job ended, then the archives, failures and warnings in that order.
// `backup_done` shows the first line as the status, so the most important line has to stay first.
std::vector<std::string> backup_report_lines(const BackupOutcome& outcome) {
    std::vector<std::string> lines;
    const std::string folder = terminal_safe(path_text(outcome.folder));
    switch (outcome.end) {
    case BackupOutcome::End::done:
        if (outcome.written.empty() && outcome.failures.empty())
            lines.push_back(outcome.recovery ? "Nothing was lost: the store's index names every file the game and "
                                               "user's folder holds. Nothing was written into " + folder + "."
                                             : "Nothing was written into " + folder +
                                                   ": the game and user have no saves to back up");
        else if (!outcome.written.empty())
            lines.push_back(outcome.recovery ? "Lost saves recovered into " + folder +
                                                   " (the files the store's index no longer names; the store was "
                                                   "only read):"
                                             : "Backed up into " + folder + ":");
        // When nothing was written but something failed, no headline is added, and the first
        // "Failed:" line leads the report.
        break;
    case BackupOutcome::End::stopped:
        lines.push_back("Cancelled. The archive being written was removed; " +
                        std::string(outcome.written.empty() ? "nothing was left in " + folder
                                                            : "these are complete, in " + folder + ":"));
        break;
    case BackupOutcome::End::failed:
        lines.push_back((outcome.recovery ? "The recovery failed: " : "The backup failed: ") + terminal_safe(outcome.error));
        break;
    }
    // Runs for every kind of end, so archives finished before a stop or a failure are still
    // listed. Only file names are shown.
    for (const fs::path& p : outcome.written) lines.push_back("  " + terminal_safe(path_text(p.filename())));
    for (const std::string& f : outcome.failures) lines.push_back("Failed: " + terminal_safe(f));
    for (const std::string& w : outcome.warnings) lines.push_back("Warning: " + terminal_safe(w));
    return lines;
}

WindowModel::WindowModel(std::optional<fs::path> packages_root, fs::path gamertags_root)
    : packages_root_(std::move(packages_root)), gamertags_root_(std::move(gamertags_root)) {}

// The order matters: before the first survey ends there is no result to judge, and a failure wins
// over any rows. `read_once_` is not reset, so a later refresh keeps the present page instead of
// going back to the reading one.
Page WindowModel::page() const {
    if (!read_once_) return Page::reading;
    if (failure_) return Page::failed;
    return rows_.empty() ? Page::nothing_found : Page::games;
}

// The one place that decides what is allowed; `command` and the request builders ask here rather
// than testing the state themselves.
Buttons WindowModel::buttons() const {
    Buttons b;
    const bool idle = job_ == Job::none;
    b.refresh = idle;
    b.open_copy = idle;
    // `selected_` can index `rows_` unchecked because `select` and `survey_done` only store
    // positions inside the list, and `survey_failed` clears both.
    b.back_up = idle && selected_ && rows_[*selected_].can_back_up;
    b.move = b.back_up;
    // Needs a selection but not `can_back_up`, unlike the backup.
    b.recover = idle && selected_;
    b.restore = idle;
    // Backups are checked whatever the stores hold: they may be all that is left.
    b.check_backups = idle;
    // Reading is left out: only a backup or a recovery can be stopped.
    b.cancel = job_ == Job::backing_up || job_ == Job::recovering;
    b.open_folder = idle && last_folder_.has_value();
    return b;
}

std::vector<SaveRow> WindowModel::selected_saves() const {
    if (!selected_ || !survey_) return {};
    const GameRow& row = rows_[*selected_];
    return save_rows(survey_->stores[row.store].users[row.user]);
}

fs::path WindowModel::source_folder() const {
    if (store_copy_) return *store_copy_;
    return packages_root_.value_or(fs::path());
}

// Fills either the store or the packages root. With no root known, the path is empty.
SurveyRequest WindowModel::survey_request() const {
    SurveyRequest request;
    if (store_copy_) request.source.store = store_copy_;
    else request.source.packages_root = packages_root_.value_or(fs::path());
    request.source.gamertags_root = gamertags_root_;
    return request;
}

std::string WindowModel::page_text() const {
    const std::string where = terminal_safe(path_text(source_folder()));
    switch (page()) {
    case Page::failed:
        return "The saves cannot be read from " + where + ": " + terminal_safe(*failure_);
    case Page::nothing_found:
        if (!store_copy_ && !packages_root_)
            return "Windows does not say where the Xbox app keeps its games (LOCALAPPDATA is not set). "
                   "Open a copy of a store instead.";
        return "No saves of games from the Xbox app were found in " + where +
               ". If you copied a game's store (its \"wgs\" folder) from another PC, open that copy.";
    default:
        return "";
    }
}

// Changes no state: it only names the next step, and a disabled command gives `nothing`, so a
// keyboard shortcut cannot get past a greyed button.
Action WindowModel::command(Command command) const {
    const Buttons b = buttons();
    switch (command) {
    case Command::refresh: return b.refresh ? Action::start_reading : Action::nothing;
    case Command::open_copy: return b.open_copy ? Action::pick_store_folder : Action::nothing;
    case Command::back_up: return b.back_up ? Action::pick_backup_folder : Action::nothing;
    case Command::move: return b.move ? Action::open_move_page : Action::nothing;
    case Command::restore: return b.restore ? Action::pick_restore_archive : Action::nothing;
    case Command::recover: return b.recover ? Action::pick_recover_folder : Action::nothing;
    case Command::check_backups: return b.check_backups ? Action::pick_check_folder : Action::nothing;
    case Command::cancel: return b.cancel ? Action::ask_stop : Action::nothing;
    case Command::open_folder: return b.open_folder ? Action::open_folder : Action::nothing;
    // During a backup or a recovery, closing only asks the job to stop; the window has to be
    // closed again later. While reading, it closes at once.
    case Command::close: return b.cancel ? Action::ask_stop : Action::close_window;
    }
    return Action::nothing;
}

// The old rows and selection stay in place while the new survey runs; `job_` is what blocks
// commands on them.
void WindowModel::reading_started() {
    job_ = Job::reading;
    status_ = "Reading the saves in " + terminal_safe(path_text(source_folder())) + "…";
}

void WindowModel::survey_done(Survey survey) {
    job_ = Job::none;
    read_once_ = true;
    failure_ = survey.error;
    // The rows are made before the survey is moved into the member, since the move may empty it.
    rows_ = game_rows(survey);
    survey_ = std::move(survey);
    selected_.reset();
    // Selects the first row that can be backed up, or else the first row, so that its explanation
    // can be shown. If rows 0 and 1 have no saves and row 2 has, row 2 is selected.
    for (std::size_t i = 0; i < rows_.size() && !selected_; ++i)
        if (rows_[i].can_back_up) selected_ = i;
    if (!selected_ && !rows_.empty()) selected_ = 0;
    status_ = rows_.empty() ? "" : std::to_string(rows_.size()) + (rows_.size() == 1 ? " game and user found" : " games and users found");
}

void WindowModel::survey_failed(const std::string& why) {
    job_ = Job::none;
    read_once_ = true;
    failure_ = why;
    rows_.clear();
    survey_.reset();
    selected_.reset();
    status_.clear();
}

// Start a survey right after this: the rows still belong to the old source, while `row_request`
// would already take the new one.
void WindowModel::store_copy_picked(const fs::path& store) { store_copy_ = store; }

// A position past the end counts as no selection, which keeps `selected_` valid for the unchecked
// lookups.
void WindowModel::select(std::optional<std::size_t> row) {
    if (row && *row >= rows_.size()) row.reset();
    selected_ = row;
}

std::optional<BackupRequest> WindowModel::backup_request(const fs::path& out) const {
    if (!buttons().back_up) return std::nullopt;
    return row_request(out);
}

// Checks `recover` instead of `back_up`, then borrows the source, package and user from the shared
// row request.
std::optional<SalvageJobRequest> WindowModel::recover_request(const fs::path& out) const {
    std::optional<BackupRequest> row;
    if (buttons().recover) row = row_request(out);
    if (!row) return std::nullopt;
    return SalvageJobRequest{row->source, row->package, row->user, out};
}

// Does not look at the running job; its callers do that through `buttons`.
std::optional<BackupRequest> WindowModel::row_request(const fs::path& out) const {
    if (!selected_ || !survey_) return std::nullopt;
    const GameRow& row = rows_[*selected_];
    const StoreSummary& store = survey_->stores[row.store];
    BackupRequest request;
    request.source = survey_request().source;
    // The store alone, by its folder when it has no package of its own.
    if (store.game) request.package = store.game->package;
    else {
        request.source.store = store.store;
        request.package = store.package();
    }
    // Uses the label from the survey, not the row's `user_label`, which was altered for display
    // and might no longer match the user.
    request.user = store.users[row.user].label;
    request.out = out;
    return request;
}

// Goes through `backup_request`, so a move is possible exactly when a backup is.
std::optional<PlaceJobRequest> WindowModel::move_request(const fs::path& backup_dir) const {
    std::optional<BackupRequest> backup = backup_request(backup_dir);
    if (!backup) return std::nullopt;
    PlaceJobRequest request;
    request.source = backup->source;
    request.package = backup->package;
    request.user = backup->user;
    request.backup_dir = backup_dir;
    return request;
}

void WindowModel::backup_started(const fs::path& out) {
    job_ = Job::backing_up;
    progress_ = 0;
    report_.clear();
    status_ = "Backing up into " + terminal_safe(path_text(out)) + "…";
}

// Needs no selection and no survey: only the archive and the backup folder are filled in.
std::optional<PlaceJobRequest> WindowModel::restore_request(const fs::path& archive, const fs::path& backup_dir) const {
    if (!buttons().restore) return std::nullopt;
    PlaceJobRequest request;
    request.from = archive;
    request.backup_dir = backup_dir;
    return request;
}

void WindowModel::recovery_started(const fs::path& out) {
    job_ = Job::recovering;
    progress_ = 0;
    report_.clear();
    status_ = "Recovering lost saves into " + terminal_safe(path_text(out)) + "…";
}

void WindowModel::backup_progress(std::uint64_t done, std::uint64_t total) {
    // `done` is capped at `total`, so the bar cannot pass 1000. 512 of 2048 bytes give 250, and an
    // empty job counts as full rather than dividing by zero.
    progress_ = total == 0 ? 1000 : int(std::min<std::uint64_t>(done, total) * 1000 / total);
}

// Ends recoveries as well as backups. A stopped or failed job sets the bar back to 0.
void WindowModel::backup_done(BackupOutcome outcome) {
    job_ = Job::none;
    progress_ = outcome.end == BackupOutcome::End::done ? 1000 : 0;
    report_ = backup_report_lines(outcome);
    status_ = report_.empty() ? "" : report_.front();
    // A job that stopped or failed without writing an archive leaves the earlier folder for "open
    // folder" to use.
    if (!outcome.written.empty() || outcome.end == BackupOutcome::End::done) last_folder_ = outcome.folder;
}

}  // namespace sfe::window
