// What the search for a game's save folders needs to know of this machine:
// the user's folders, and where the system says Steam is. Gathered once from
// the system; tests make their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sfe::steam {

struct SystemFolders {
    bool windows = false;  // Windows: the known folders; elsewhere: Proton prefixes and Linux folders
    // Linux and other POSIX systems (empty where unknown)
    std::filesystem::path home;             // $HOME
    std::filesystem::path xdg_data_home;    // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path xdg_config_home;  // $XDG_CONFIG_HOME, else ~/.config
    // Windows' known folders (empty where the system has none)
    std::filesystem::path documents, roaming_app_data, local_app_data, local_low, saved_games;
    // Where Windows' registry says Steam is, as written there
    std::optional<std::string> steam_path;             // HKCU\Software\Valve\Steam: SteamPath
    std::optional<std::string> install_path_wow64;     // HKLM\SOFTWARE\Wow6432Node\Valve\Steam: InstallPath
    std::optional<std::string> install_path;           // HKLM\SOFTWARE\Valve\Steam: InstallPath
    std::optional<std::filesystem::path> program_files_x86;  // %ProgramFiles(x86)%
};

// This machine's: the environment, Windows' known folders and registry.
SystemFolders this_system();

}  // namespace sfe::steam
