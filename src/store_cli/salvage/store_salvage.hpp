// savefile-store salvage: the files that a user's save folder still holds
// but its index no longer names (find_leftovers: older file lists, data
// files that no current list names, container folders that no index record
// names, both files of a two-file record), copied into one archive per user
// that has any, named PREFIX_LABEL_salvage_TIME.zip. This is what a failed
// or conflicting cloud sync leaves on the disk while the game shows old
// saves or none.
//
// The store is only read: nothing in it is changed, created or opened for
// writing. The archive holds each file under its entry name, newest first,
// with the file's own time; the same writer, temporary name and rename as an
// export put it in place. Every file left alone (not the store's naming, not
// a regular file, not readable) and every damaged file list is said with its
// reason, on standard error and in the JSON document.
//
// The prefix names the game, as an export's does: the package whose folder
// holds the store, or for a store given with --store the package that the
// user's index names. When that index cannot be read (the case salvage is
// for), the package folder the store lies in (PACKAGE/SystemAppData/wgs)
// names it, and when the store lies elsewhere, the store folder's own name.
//
// As in an export, one path decides what a run writes; a dry run shows that
// decision and a real run carries it out, adding what came of it to the same
// records. The text, the JSON document and the exit status are views of them.
#pragma once

#include "core/job_events.hpp"
#include "save_archive.hpp"
#include "store_cli/common/entry_names.hpp"
#include "store/leftovers.hpp"
#include "store_cli/command_line.hpp"
#include "store_cli/common/run_failure.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

class Console;

// One file in a salvage archive (or that a dry run would put there).
struct SalvagedEntry {
    std::string name;                 // as stored in the archive
    std::uint64_t bytes = 0;          // of data
    std::int64_t modified = 0;        // the data file's time, seconds since 1970 (UTC)
    Leftover::Kind kind = Leftover::Kind::Unlisted;
    std::filesystem::path data_file;  // where it lies in the store
};

// A file or folder of the store that is not in the archive, or a file list
// that names nothing, and why.
struct SalvageNote {
    std::filesystem::path path;
    std::string reason;
};

// One user's salvage: written, what a dry run would write, or why nothing.
struct SalvageArchive {
    std::string game;                          // the title, the package family name, or the store folder
    std::optional<std::string> package;        // the package the archive is named after, where known
    std::optional<std::string> store_package;  // the package the user's index names, where it can be read
    std::string user;                          // the label: gamertag or numeric id
    std::string folder;                        // the user folder's name
    enum class Outcome {
        written,
        would_write,
        nothing_found,     // the index names everything the folder holds
        nothing_readable,  // files were found, but not one could be read
        failed,            // the folder could not be read, or the archive not written
    } outcome = Outcome::nothing_found;
    std::filesystem::path path;           // of the archive (none when nothing is written)
    std::vector<SalvagedEntry> entries;   // in the archive, in order: newest first
    std::vector<RenamedEntry> renamed;    // entries whose name met an earlier one's, given a suffix
    std::uint64_t bytes = 0;              // the entries' data
    std::optional<std::uint64_t> archive_bytes;  // the archive's size, once written
    std::optional<std::string> index_fault;      // why the index names no folders, or only some
    std::vector<SalvageNote> skipped;  // left alone by the scan, then not readable when written
    std::vector<SalvageNote> damaged;  // file lists that do not parse
};

using SalvageFailure = RunFailure;

struct SalvageReport {
    bool dry_run = false;
    std::vector<SalvageArchive> archives;  // one per user folder read, or tried
    std::vector<SalvageFailure> failures;
    std::vector<std::string> unmatched_games, unmatched_users;
};

// 0 every archive written, nothing skipped; 1 nothing to salvage; 3 a store
// or user failed (also: files found, none readable); 4 written, but files
// were skipped or a filter matched nothing.
int salvage_status(const SalvageReport& report);

// "written", "would_write", "nothing_found", "nothing_readable", "failed".
const char* salvage_outcome_name(SalvageArchive::Outcome outcome);

// The archive's name without ".zip": prefix_label_salvage_time, every part
// from data made safe as in an export's name.
std::string salvage_archive_base(std::string_view title, std::string_view label, std::string_view time);

// The salvage without a console: each archive to events.file_done once it
// is on the disk, what a dry run would write as result lines, warnings and
// failures as they are met. A stop asked through the events raises
// JobStopped before the next user or file (the archive being written is
// removed); the process's stop request is obeyed as by the command.
SalvageReport run_salvage(const SalvageRequest& request, JobEvents& events, ArchiveOptions archive_options = {});

// Runs the salvage: each archive's path on standard output once it is on
// the disk (or, for a dry run, what would be written), warnings and failures
// on standard error, or one JSON document at the end. Yields the exit
// status. `archive_options.folder` is replaced by the request's output folder.
int salvage_saves(const SalvageRequest& request, Console& console, ArchiveOptions archive_options = {});

}  // namespace sfe
