/*
 * Looks up one of the user's standard folders in the shell, giving nothing for a value outside the
 * cases, a failed call or an empty path.
 */
#ifdef _WIN32

#include "platform/known_folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace sfe::platform {

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
    const KNOWNFOLDERID* id = nullptr;
    switch (folder) {
    case KnownFolder::documents: id = &FOLDERID_Documents; break;
    case KnownFolder::roaming_app_data: id = &FOLDERID_RoamingAppData; break;
    case KnownFolder::local_app_data: id = &FOLDERID_LocalAppData; break;
    case KnownFolder::local_app_data_low: id = &FOLDERID_LocalAppDataLow; break;
    case KnownFolder::saved_games: id = &FOLDERID_SavedGames; break;
    }
    if (!id) return std::nullopt;
    PWSTR path = nullptr;
    // The folder as it is (no creating it), where it is now (redirected).
    HRESULT result = SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &path);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(result) && path && *path) out = std::filesystem::path(path);
    // The shell allocates the string and leaves the caller to free it, after a failed call too.
    // CoTaskMemFree accepts null, so no check is needed.
    CoTaskMemFree(path);
    return out;
}

}  // namespace sfe::platform

#endif
