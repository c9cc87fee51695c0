// The window's logic, without a window: which page shows, which buttons
// are enabled, what a click or a key starts, and the texts of the lists and
// of a finished job. The Win32 code only draws what this says and hands it
// what happened, so all of it is tested natively.
#pragma once

#include "core/jobs/backup_job.hpp"
#include "core/jobs/place_job.hpp"
#include "core/jobs/salvage_job.hpp"
#include "core/jobs/survey_job.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe::window {

// One row of the games list: a game and one of its users. Every text that
// comes from a store is made harmless (control characters and direction
// overrides shown, as the console shows them).
struct GameRow {
    std::size_t store = 0, user = 0;  // in the survey
    std::string game, user_label, saves, size, newest, state;
    std::string explanation;  // the state in sentences, with what to do; empty when all is well
    bool can_back_up = false;  // it has saves an archive would hold
};

std::vector<GameRow> game_rows(const Survey& survey);

// One save of the selected game and user, named as the archive names it.
struct SaveRow {
    std::string name, size;
};

std::vector<SaveRow> save_rows(const UserSummary& user);

// "0 bytes", "1 byte", "900 bytes", "1.5 KB", "12.0 MB" (1 KB = 1024 bytes,
// as Explorer counts).
std::string size_text(std::uint64_t bytes);

// The state of a user's store in words: "OK", why it cannot be read, or the
// saves an unfinished sync left out.
std::string state_text(const UserSummary& user);
// What the state means and what to do about it, for the selected row.
std::string state_explanation(const UserSummary& user);

enum class Page {
    reading,        // the first survey is running
    games,          // the games found
    nothing_found,  // no store with a user: where it looked, and the way to a copy
    failed,         // the place to look cannot be read
};

enum class Job { none, reading, backing_up, recovering };

// What a button, a key or a menu asks for.
enum class Command { refresh, open_copy, back_up, move, restore, recover, check_backups, cancel, open_folder, close };

// What the window does about it.
enum class Action {
    nothing,
    start_reading,       // a survey of the current source on the worker
    pick_store_folder,   // the folder picker for a copy of a store
    pick_backup_folder,  // the folder picker, then the backup
    open_move_page,      // "Move to the Steam version": its page (move_page.hpp) over the games
    pick_restore_archive,  // the file picker for an archive, then the Move page placing it (or undoing it)
    pick_check_folder,   // the folder picker, then "Check backups" (check_page.hpp) of that folder
    pick_recover_folder, // the folder picker, then the recovery of lost saves into it
    ask_stop,            // the stop request to the running job
    open_folder,         // Explorer on the folder of the last backup
    close_window,
};

struct Buttons {
    bool refresh = false, open_copy = false, back_up = false, move = false, restore = false, recover = false,
         check_backups = false, cancel = false, open_folder = false;
};

// How a backup (or a recovery of lost saves) ended, for the window to say.
struct BackupOutcome {
    enum class End { done, stopped, failed } end = End::done;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> written;  // archives whole on the disk
    std::vector<std::string> warnings, failures;
    std::string error;  // why the job failed as a whole
    bool recovery = false;  // the archives hold lost saves (salvage), not a backup
};

class WindowModel {
public:
    // `packages_root`: %LOCALAPPDATA%\Packages, or nothing when it is not set.
    WindowModel(std::optional<std::filesystem::path> packages_root, std::filesystem::path gamertags_root);

    Page page() const;
    Job job() const { return job_; }
    Buttons buttons() const;
    const std::vector<GameRow>& rows() const { return rows_; }
    std::optional<std::size_t> selected() const { return selected_; }
    std::vector<SaveRow> selected_saves() const;

    // The source the next survey reads.
    SurveyRequest survey_request() const;
    // The folder the store is read from, for the nothing-found page and the
    // title.
    std::filesystem::path source_folder() const;
    // The text of the nothing-found or failed page.
    std::string page_text() const;
    // The line under the lists: reading, a job's progress or its outcome.
    const std::string& status() const { return status_; }

    Action command(Command command) const;

    void reading_started();
    void survey_done(Survey survey);
    void survey_failed(const std::string& why);
    // A folder picked with "Open a copy of a store…": read from then on.
    void store_copy_picked(const std::filesystem::path& store);
    // The row picked in the games list; nothing: none.
    void select(std::optional<std::size_t> row);

    // The backup of the selected row into `out`; nothing when no row with
    // saves is selected or a job runs.
    std::optional<BackupRequest> backup_request(const std::filesystem::path& out) const;
    // The placing of the selected row's saves into the Steam version, its
    // backup archive into `backup_dir`; nothing when no row with saves is
    // selected or a job runs.
    std::optional<PlaceJobRequest> move_request(const std::filesystem::path& backup_dir) const;
    // The placing of the saves in `archive` (place --from), whatever row is
    // selected: the archive's name names the game; nothing while a job runs.
    std::optional<PlaceJobRequest> restore_request(const std::filesystem::path& archive,
                                                   const std::filesystem::path& backup_dir) const;
    // The recovery of the selected row's lost saves (the files its store
    // holds but its index no longer names) into `out`; nothing when no row
    // is selected or a job runs. A row without saves has it too: that is
    // where lost saves are looked for.
    std::optional<SalvageJobRequest> recover_request(const std::filesystem::path& out) const;
    void backup_started(const std::filesystem::path& out);
    // Its progress and end are a backup's: backup_progress, backup_done.
    void recovery_started(const std::filesystem::path& out);
    void backup_progress(std::uint64_t done, std::uint64_t total);
    void backup_done(BackupOutcome outcome);
    // The progress bar's position, 0 to 1000.
    int progress_permille() const { return progress_; }
    // What the last backup did, line by line, for the report box.
    const std::vector<std::string>& report() const { return report_; }
    std::optional<std::filesystem::path> last_backup_folder() const { return last_folder_; }

private:
    // The selected row's game and user, whatever is enabled.
    std::optional<BackupRequest> row_request(const std::filesystem::path& out) const;

    std::optional<std::filesystem::path> packages_root_;
    std::filesystem::path gamertags_root_;
    std::optional<std::filesystem::path> store_copy_;
    Job job_ = Job::none;
    bool read_once_ = false;
    std::optional<Survey> survey_;
    std::optional<std::string> failure_;
    std::vector<GameRow> rows_;
    std::optional<std::size_t> selected_;
    std::string status_;
    int progress_ = 0;
    std::vector<std::string> report_;
    std::optional<std::filesystem::path> last_folder_;
};

// The lines that say how a backup ended.
std::vector<std::string> backup_report_lines(const BackupOutcome& outcome);

}  // namespace sfe::window
