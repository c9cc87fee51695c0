// The Steam facts of a game's catalogue row: where the Steam version of the
// game keeps its saves, which of the archive's entries are its settings
// rather than saves, and whether a copy can move the saves at all.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sfe {

// Where the Steam version of a game keeps its saves, one folder form.
// `base` names the root the form starts at; `path` is the rest, '/'-separated,
// and may hold the placeholder "<account>" (a per-account folder: a Steam
// account id, 32-bit or 64-bit form) exactly once as a whole component.
enum class SteamFolderBase {
    documents,          // the user's Documents (Windows known folder; in a Proton prefix: Documents or My Documents)
    roaming_app_data,   // %APPDATA%
    local_app_data,     // %LOCALAPPDATA%
    local_low,          // AppData\LocalLow
    saved_games,        // the Saved Games known folder
    steam_userdata,     // <steam>/userdata   (Steam Cloud's own folder: userdata/<account>/<appid>/remote)
    install,            // the game's install folder (<library>/steamapps/common/<installdir>)
    xdg_data_home,      // Linux native version: $XDG_DATA_HOME (default ~/.local/share)
    xdg_config_home,    // Linux native version: $XDG_CONFIG_HOME (default ~/.config)
};

struct SteamFolderForm {
    SteamFolderBase base;
    std::string_view path;
};

struct SteamVersion {
    std::uint32_t app_id;
    std::span<const SteamFolderForm> folders;        // in order of preference; "the one that exists"
    std::span<const std::string_view> never_placed;  // entry names (or folder prefixes ending in '/') never placed: config
    std::string_view refusal;                        // non-empty: `place` refuses this game, and this is the reason
    std::string_view note;                           // shown with the plan (e.g. the publisher's advice); may be empty
};

}  // namespace sfe
