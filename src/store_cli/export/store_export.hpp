// savefile-store export: one archive per game and user, from every store
// under a packages folder or from one store folder lying anywhere (a
// backup, a copy from another PC). A catalogued game's saves are laid out by
// its rule; any other game's, or any game's when asked for raw, as
// container/file. Nobody is asked anything: what an unfinished sync left
// missing is left out and said, and the rest is written.
//
// One path decides what a run writes; a dry run shows that decision and a
// real run carries it out, adding what came of it to the same records. The
// text, the JSON document and the exit status are views of those records.
#pragma once

#include "save_archive.hpp"
#include "store_cli/command_line.hpp"
#include "store_cli/common/run_failure.hpp"
#include "store_cli/common/user_plan.hpp"
#include "store_cli/export/backup_history.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

class Console;
class JobEvents;

// One game and user's archive: written, or what a dry run would write.
struct ExportedArchive {
    std::string game;                    // the title, or the package family name
    std::optional<std::string> package;  // the package whose folder holds the store
    std::string store_package;           // the package the user's index names
    std::string user;                    // the label: gamertag or numeric id
    std::string folder;                  // the user folder's name
    // unchanged: --if-changed found the newest archive holding the same saves
    // and wrote none; `path` is that archive.
    enum class Outcome { written, would_write, no_saves, unchanged } outcome = Outcome::no_saves;
    std::filesystem::path path;          // of the archive (none when there are no saves)
    std::vector<WrittenEntry> entries;   // in the archive, in order
    std::uint64_t bytes = 0;             // the entries' data
    std::optional<std::uint64_t> archive_bytes;  // the archive's size, once written
    std::vector<LeftOut> left_out;
    std::vector<RenamedEntry> renamed;   // entries whose name met an earlier one's, given a suffix
    std::optional<std::filesystem::path> unchanged;  // the archive found the same (--if-changed)
    std::vector<std::filesystem::path> removed;      // older archives removed by --keep (or that would be)
    // Older archives --keep would have removed but kept: each the last to
    // hold saves this run left out.
    std::vector<KeptForLeftOut> kept;
};

using ExportFailure = RunFailure;

struct ExportReport {
    bool dry_run = false;
    std::vector<ExportedArchive> archives;
    std::vector<ExportFailure> failures;
    std::vector<std::string> unmatched_games, unmatched_users;
};

// 0 all written (or found unchanged); 1 nothing to write; 3 a failure; 4
// written, but saves were left out or a filter matched nothing. An archive
// that --keep could not remove changes nothing: the backup was made.
int export_status(const ExportReport& report);

// Runs the export and prints nothing: each archive to `events` once it is on
// the disk (file_done), what a dry run would write and the older archives
// removed as result lines, warnings and failures as such. A stop asked
// through the events raises JobStopped, the unfinished archive removed.
ExportReport run_export(const ExportRequest& request, JobEvents& events, ArchiveOptions archive_options = {});

// Runs the export: each archive's path on standard output once it is on the
// disk (or, for a dry run, what would be written), warnings and failures on
// standard error, or one JSON document at the end. Yields the exit status.
// `archive_options.folder` is replaced by the request's output folder.
int export_saves(const ExportRequest& request, Console& console, ArchiveOptions archive_options = {});

}  // namespace sfe
