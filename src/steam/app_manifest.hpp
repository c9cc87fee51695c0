// A game's install folder, from the manifest Steam keeps for each installed
// game in the library that holds it, <library>/steamapps/appmanifest_<id>.acf:
//
//     "AppState" { "appid" "504230" "installdir" "Celeste" ... }
//
// The game is installed in <library>/steamapps/common/<installdir>. The
// manifest comes from outside the program: an installdir that is anything
// but one plain folder name is refused, so that it never leads elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace sfe::steam {

// One name of a folder: not empty, not "." or "..", no separator, drive
// colon or control character, valid UTF-8.
bool is_plain_folder_name(std::string_view name);

// The install folder of the game in `library`; nothing when the library has
// no manifest for it. Raises FormatError for a malformed manifest or one
// without a plain installdir, IoError when it cannot be read.
std::optional<std::filesystem::path> install_folder(const std::filesystem::path& library, std::uint32_t app_id);

}  // namespace sfe::steam
