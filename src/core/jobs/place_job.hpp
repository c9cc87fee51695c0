// Moving saves into the Steam version as a job of the core: the plan (where
// the saves would go, or the Steam accounts to choose from, or why they
// cannot go), the placing with its backup archive and journal, and its undo.
// It is `savefile-store place` run without a console: the same decisions,
// the same backup and record, the same stop request (the process's stop,
// platform/interrupt.hpp: the files placed are undone) and the same undo as
// `place --undo`; what the command would write comes to the events, and
// what it found, decided and did comes back as its report.
#pragma once

#include "core/job_events.hpp"
#include "core/place/place_report.hpp"
#include "save_archive.hpp"
#include "store_cli/place/place_command.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

struct PlaceJobRequest {
    StoreSelection source;                        // where the survey read
    std::optional<std::string> package;           // the game's package family name (or title)
    std::optional<std::string> user;              // the user's label (gamertag or id)
    std::optional<std::filesystem::path> from;    // an archive instead of the store (place --from)
    std::optional<std::filesystem::path> into;    // a folder picked instead of the Steam version's
    std::optional<std::string> steam_user;        // the Steam account chosen, where there are several
    std::filesystem::path backup_dir;             // where the backup archive goes
};

struct PlaceJobReport {
    int status = 0;             // the exit status `savefile-store place` would end with
    bool steam_running = false;  // Steam ran when the job looked (a plan: the move would refuse)
    PlaceReport report;
    // What refused or failed the run, with the lines the command writes
    // under it (the folders looked in, the files not put back), one a line.
    std::string error;
};

// The command's request for the job: the game, user and folders chosen as
// --game, --user, --from, --into, --steam-user and --backup-dir choose them.
PlaceRequest place_request_of(const PlaceJobRequest& request, bool dry_run);

// The plan, as `place --dry-run` makes it: nothing is written.
PlaceJobReport plan_placing(const PlaceJobRequest& request, JobEvents& events,
                            const PlaceMachine& machine = this_machine(), ArchiveOptions options = {});

// The placing: the backup archive of what it replaces (with the record that
// undoes it), the journal, then the files. A stop request (platform's
// request_stop) undoes the files placed; the report says `undone`.
PlaceJobReport run_placing(const PlaceJobRequest& request, JobEvents& events,
                           const PlaceMachine& machine = this_machine(), ArchiveOptions options = {});

struct UndoJobReport {
    int status = 0;                  // as `place --undo`: 0 the folder is as it was
    std::vector<std::string> lines;  // its account, line by line
    std::string error;               // why it refused or failed
};

// `place --undo ARCHIVE`: the folder put back as it was before the placing
// whose backup archive this is. `into` confirms the folder where this
// computer's journal does not know the placing.
UndoJobReport undo_placing_job(const std::filesystem::path& archive, const std::optional<std::filesystem::path>& into,
                               JobEvents& events, const PlaceMachine& machine = this_machine());

}  // namespace sfe
