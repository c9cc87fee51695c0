// Steam's own folder on this machine: where it keeps userdata/, config/ and
// its first library.
//   Windows: the registry's HKCU\Software\Valve\Steam SteamPath (Steam writes
//     it with forward slashes), else InstallPath under
//     HKLM\SOFTWARE\Wow6432Node\Valve\Steam or HKLM\SOFTWARE\Valve\Steam,
//     else %ProgramFiles(x86)%\Steam.
//   Linux and the Steam Deck: ~/.steam/steam, ~/.local/share/Steam,
//     ~/.steam/root, ~/.steam/debian-installation, or the Flatpak's
//     ~/.var/app/com.valvesoftware.Steam/.local/share/Steam.
// The first of these that is a folder; a folder the user names comes first
// and alone.
#pragma once

#include "steam/system_folders.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace sfe::steam {

// The places to look, in order.
std::vector<std::filesystem::path> steam_folder_places(const SystemFolders& system);

// The first of the places (or `chosen` alone) that is a folder; nothing when
// none is. Every place looked at is appended to `looked_at`.
std::optional<std::filesystem::path> find_steam_folder(const SystemFolders& system,
                                                       const std::optional<std::filesystem::path>& chosen,
                                                       std::vector<std::filesystem::path>& looked_at);

}  // namespace sfe::steam
