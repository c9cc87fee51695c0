/*
 * Collects the .zip files directly inside a folder and passes them to run_verify as one sorted
 * work list, which is empty when none are found.
 */
#include "core/jobs/verify_job.hpp"

#include "errors.hpp"
#include "platform/folder_listing.hpp"
#include "text.hpp"

#include <algorithm>

namespace sfe {

std::vector<std::filesystem::path> archives_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> archives;
    for (const platform::FolderEntry& e : platform::list_folder(folder)) {
        if (e.is_folder || e.dangling_link) continue;
        std::string extension = path_text(e.path.extension());
        // Lowers only A to Z, whatever the locale, so ".ZIP" and ".Zip" both match.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        if (extension == ".zip") archives.push_back(e.path);
    }
    std::sort(archives.begin(), archives.end());
    return archives;
}

VerifyReport run_verify_job(const VerifyJobRequest& request, JobEvents& events) {
    // A stop already asked for ends the job before the folder is listed.
    check_stop(events);
    VerifyWork work;
    work.archives = archives_in(request.folder);
    return run_verify(work, events);
}

}  // namespace sfe
