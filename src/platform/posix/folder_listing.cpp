/*
 * Lists one folder, without descending and in no set order. A failure to examine an entry is kept
 * in that entry and the listing goes on; a failure to read the folder itself throws.
 */
#ifndef _WIN32

#include "platform/folder_listing.hpp"

#include "errors.hpp"

#include <cerrno>

namespace sfe::platform {

namespace fs = std::filesystem;

std::vector<FolderEntry> list_folder(const fs::path& folder) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw io_error("list", folder, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw io_error("list", folder, ec);
        FolderEntry entry;
        entry.path = it->path();
        std::error_code kind_error;
        entry.is_link = it->is_symlink(kind_error);
        fs::file_status status = it->status(kind_error);
        // Asked before kind_error, which may be set for a missing target too.
        if (status.type() == fs::file_type::not_found) {
            // Listed, so the name is there: a link to nothing.
            entry.dangling_link = true;
        } else if (kind_error) {
            entry.error = kind_error;
        } else {
            entry.is_folder = fs::is_directory(status);
        }
        out.push_back(std::move(entry));
    }
    // A failed increment turns the iterator into the end, so the loop stops with ec set; without
    // this check a partial list would pass as complete.
    if (ec) throw io_error("list", folder, ec);
    return out;
}

}  // namespace sfe::platform

#endif
