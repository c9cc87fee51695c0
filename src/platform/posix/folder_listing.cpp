#ifndef _WIN32

#include "platform/folder_listing.hpp"

#include "errors.hpp"

namespace sfe::platform {

namespace fs = std::filesystem;

std::vector<FolderEntry> list_folder(const fs::path& folder) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw io_error("list", folder, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw io_error("list", folder, ec);
        bool is_folder = it->is_directory(ec);
        if (ec) throw io_error("examine", it->path(), ec);
        out.push_back({it->path(), is_folder});
    }
    if (ec) throw io_error("list", folder, ec);
    return out;
}

}  // namespace sfe::platform

#endif
