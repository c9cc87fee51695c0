// A backup as a job of the core: one game and user's saves (or every game's
// and user's) into archives in a folder, named and recorded exactly as
// `savefile-store export` writes them, so that a later `export
// --if-changed` or `--keep` in that folder counts them in its history.
#pragma once

#include "core/job_events.hpp"
#include "save_archive.hpp"
#include "store_cli/export/store_export.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace sfe {

struct BackupRequest {
    StoreSelection source;               // where the survey read
    std::optional<std::string> package;  // the game's package family name; nothing: every game
    std::optional<std::string> user;     // the user's label (gamertag or id); nothing: every user
    std::filesystem::path out;           // the folder the archives go into
};

using BackupReport = ExportReport;

// The export's request for a backup: the game and user chosen as --game and
// --user would choose them, nothing else of the command line's.
ExportRequest backup_export_request(const BackupRequest& request);

// Writes the archives; each one to events.file_done once it is whole on the
// disk. A stop asked through the events raises JobStopped: the archive
// being written is removed, those finished before stay.
BackupReport run_backup(const BackupRequest& request, JobEvents& events, ArchiveOptions options = {});

}  // namespace sfe
