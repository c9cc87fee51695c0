// Where, on this machine, the Steam version of a game reads its saves.
#pragma once

#include "games/steam_version.hpp"
#include "steam/system_folders.hpp"

#include <cstdint>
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

// An account that has a folder under <steam>/userdata or has signed in to
// Steam here (config/loginusers.vdf).
struct SteamAccount {
    std::uint32_t id = 0;
    std::string persona;  // empty when unknown; untrusted (Steam's file)
};

struct SaveFolderSearch {
    std::vector<SaveFolderCandidate> candidates;   // existing folders only, after the --steam-user choice
    std::vector<std::filesystem::path> looked_in;  // the folders looked for (for "start the Steam version once")
    // Why a folder may not have been found, each with what to do: an
    // unreadable libraryfolders.vdf (the file and line), a library that is
    // not there, an account folder that is a link, a Steam folder without
    // steamapps. Untrusted text in them is made terminal-safe by the caller.
    std::vector<std::string> warnings;
    // --steam-user that is no account id, or the id of no account here: why
    // (the search stops there; a usage error for the caller). `accounts`
    // then holds the accounts there are, by id.
    std::optional<std::string> steam_user_problem;
    std::vector<SteamAccount> accounts;
};

struct SteamOptions {
    std::optional<std::filesystem::path> steam_dir;  // --steam DIR
    std::optional<std::string> steam_user;           // --steam-user ID (32-bit account id or 64-bit Steam id)
};

// Looks on this machine (Windows: known folders + registry; Linux: Steam's
// folder, its libraries and the game's Proton prefix in any library, plus
// native Linux folders) and returns the candidates.
SaveFolderSearch find_save_folders(const SteamVersion& game, const SteamOptions& options);
// The same on the machine that `system` describes (tests describe their own).
//   Where a form has "<account>", every folder at that spot whose name is an
//   account id (either form; a link is never followed there, and a warning
//   says so) gives a candidate when the rest of the form is a folder below
//   it. --steam-user keeps the account it names, in either form; one that is
//   no account id, or (Steam's folder found) names no account here, is a
//   steam_user_problem and leaves no candidate.
//   Candidates come in the order of the forms, then of the libraries, then
//   of the account ids; a folder reached twice is given once. looked_in holds
//   each form's folder with "<account>" (and, for a game not installed,
//   "<install>") standing for the part that varies.
SaveFolderSearch find_save_folders(const SteamVersion& game, const SteamOptions& options,
                                   const SystemFolders& system);

// True while a Steam client runs (a process named steam.exe on Windows,
// steam on Linux).
bool steam_is_running();

}  // namespace sfe::steam
