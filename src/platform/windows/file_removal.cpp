/*
 * Deletes one file by path and reports the outcome as a bool, letting no exception out.
 */
#ifdef _WIN32

#include "platform/file_removal.hpp"

#include "platform/long_path.hpp"

#include <windows.h>

namespace sfe::platform {

bool remove_file(const std::filesystem::path& path) noexcept {
    try {
        if (DeleteFileW(native_path(path).c_str())) return true;
        // A file or parent folder already gone counts as removed.
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    } catch (...) {
        return false;
    }
}

}  // namespace sfe::platform

#endif
