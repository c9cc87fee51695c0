// The check of a folder of backups as a job of the core: every archive
// (".zip") in the folder read whole, each with what a reader extracting it
// would find wrong, as `savefile-store verify FOLDER\*.zip` checks them.
// The window's "Check backups…" runs it; the command line renders the same
// report (core/verify/verify_work.hpp).
#pragma once

#include "core/job_events.hpp"
#include "core/verify/verify_work.hpp"

#include <filesystem>
#include <vector>

namespace sfe {

struct VerifyJobRequest {
    std::filesystem::path folder;  // the archives in it are checked, not those in its subfolders
};

// The archives of a folder, in the order of their names: its files whose
// names end in ".zip" in any case. A folder that cannot be listed fails
// with the system's reason.
std::vector<std::filesystem::path> archives_in(const std::filesystem::path& folder);

// Checks them. The archive progress (if watched) counts the archives
// checked; a stop asked through the events raises JobStopped before the
// next archive (checking only reads: nothing is left to undo).
VerifyReport run_verify_job(const VerifyJobRequest& request, JobEvents& events);

}  // namespace sfe
