// Steam's libraries: the folders that hold steamapps/ with games, their
// manifests and, on Linux, their Proton prefixes. Steam's own folder is
// always one; the others are listed in <steam>/steamapps/libraryfolders.vdf,
// in its current form
//
//     "libraryfolders" { "0" { "path" "/home/me/.local/share/Steam" ... } "1" { "path" "/mnt/sd" ... } }
//
// or in the old one, a number mapped to a path:
//
//     "LibraryFolders" { "TimeNextStatsReport" "..." "1" "D:\\SteamLibrary" }
#pragma once

#include "steam/vdf.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace sfe::steam {

// The library folders the parsed file lists, in its order. A path that is
// not absolute UTF-8 text is left out with a warning.
std::vector<std::filesystem::path> listed_libraries(const VdfNode& library_folders,
                                                    std::vector<std::string>& warnings);

// Steam's own folder, then the libraries its libraryfolders.vdf lists, each
// folder once. A file that cannot be read adds a warning and no library.
std::vector<std::filesystem::path> steam_libraries(const std::filesystem::path& steam,
                                                   std::vector<std::string>& warnings);

// Whether two paths name one folder: the same text once "." and ".." are
// resolved, or one folder of the file system (through links).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace sfe::steam
