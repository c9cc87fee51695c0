// The entries of a folder.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace sfe::platform {

struct FolderEntry {
    std::filesystem::path path;
    bool is_folder = false;     // links followed
    bool dangling_link = false;  // a link whose target is missing
    bool is_link = false;        // a symbolic link (on Windows any reparse point: a junction too)
    // Set when the entry's kind could not be found out (access denied, for
    // example); the entry is then no folder. The caller decides whether
    // that fails its work or only this entry.
    std::error_code error;
};

// In the system's order; raises IoError when the folder cannot be listed.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder);

}  // namespace sfe::platform
