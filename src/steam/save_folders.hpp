// Where, on this machine, the Steam version of a game reads its saves.
#pragma once

#include "games/steam_version.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe::steam {

struct SaveFolderCandidate {
    std::filesystem::path folder;  // an existing folder where the Steam version reads its saves
    std::string account;           // the per-account folder's name in the path; empty when the form has none
    std::string persona;           // the account's Steam persona name from config/loginusers.vdf; empty when unknown
    bool steam_cloud = false;      // the folder is Steam Cloud's own (userdata/<account>/<appid>/remote)
};

struct SaveFolderSearch {
    std::vector<SaveFolderCandidate> candidates;   // existing folders only, after the --steam-user choice
    std::vector<std::filesystem::path> looked_in;  // the folders looked for (for "start the Steam version once")
    std::vector<std::string> warnings;             // e.g. an unreadable libraryfolders.vdf (made terminal-safe by the caller)
};

struct SteamOptions {
    std::optional<std::filesystem::path> steam_dir;  // --steam DIR
    std::optional<std::string> steam_user;           // --steam-user ID (32-bit account id or 64-bit Steam id)
};

// Looks on this machine (Windows: known folders + registry; Linux: Steam's
// folder, its libraries and the game's Proton prefix in any library, plus
// native Linux folders) and returns the candidates.
SaveFolderSearch find_save_folders(const SteamVersion& game, const SteamOptions& options);

// True while a Steam client runs (a process named steam.exe on Windows,
// steam on Linux).
bool steam_is_running();

}  // namespace sfe::steam
