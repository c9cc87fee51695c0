// Recovering lost saves as a job of the core: the files a user's save
// folder still holds but its index no longer names (what a failed or
// conflicting cloud sync leaves behind), copied into one archive per user,
// named and written as `savefile-store salvage` writes them. The store is
// only read.
#pragma once

#include "core/job_events.hpp"
#include "save_archive.hpp"
#include "store_cli/salvage/store_salvage.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace sfe {

struct SalvageJobRequest {
    StoreSelection source;               // where the survey read
    std::optional<std::string> package;  // the game's package family name; nothing: every game
    std::optional<std::string> user;     // the user's label (gamertag or id); nothing: every user
    std::filesystem::path out;           // the folder the archives go into
};

// The command's request for the job: the game and user chosen as --game and
// --user would choose them, written into `out`.
SalvageRequest salvage_request_of(const SalvageJobRequest& request);

// Writes the archives; each one to events.file_done once it is whole on the
// disk. A stop asked through the events raises JobStopped: the archive
// being written is removed, those finished before stay.
SalvageReport run_salvage_job(const SalvageJobRequest& request, JobEvents& events, ArchiveOptions options = {});

}  // namespace sfe
