// The entries of a folder.
#pragma once

#include <filesystem>
#include <vector>

namespace sfe::platform {

struct FolderEntry {
    std::filesystem::path path;
    bool is_folder = false;  // links followed
};

// In the system's order; raises IoError when the folder cannot be listed.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder);

}  // namespace sfe::platform
