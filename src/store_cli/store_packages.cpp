/*
 * Finds the packages with a save store by listing the root's folders and keeping those whose store
 * path is a folder too.
 */
#include "store_cli/store_packages.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/folder_listing.hpp"
#include "store/user_folders.hpp"

#include <algorithm>

namespace sfe {

std::vector<std::string> store_packages(const std::filesystem::path& root) {
    if (platform::file_kind(root) == platform::FileKind::absent) return {};
    std::vector<std::string> packages;
    for (const platform::FolderEntry& entry : platform::list_folder(root)) {
        if (!entry.is_folder) continue;
        std::string package = path_text(entry.path.filename());
        if (platform::file_kind(save_store_path(root, package)) == platform::FileKind::folder)
            packages.push_back(std::move(package));
    }
    // The order of a folder listing depends on the file system, so sorting keeps results the same
    // between runs.
    std::sort(packages.begin(), packages.end());
    return packages;
}

}  // namespace sfe
