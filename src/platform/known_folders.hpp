// The user's folders as the system knows them (Windows' known folders).
// Documents may be redirected, to OneDrive for example, so these are asked
// of the system and never built from the profile folder by hand.
#pragma once

#include <filesystem>
#include <optional>

namespace sfe::platform {

enum class KnownFolder {
    documents,           // Documents
    roaming_app_data,    // AppData\Roaming (%APPDATA%)
    local_app_data,      // AppData\Local (%LOCALAPPDATA%)
    local_app_data_low,  // AppData\LocalLow
    saved_games,         // Saved Games
};

// The folder's path; nothing when the system has none (always on systems
// other than Windows) or cannot tell.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace sfe::platform
