#ifdef _WIN32

#include "platform/disk_room.hpp"

#include "platform/long_path.hpp"

#include <windows.h>

namespace sfe::platform {

// The folder opened for adding and removing entries, which Windows grants
// or refuses by the folder's access list, as it would a new file or a
// rename; the handle is closed at once and nothing is made.
bool may_write_in(const std::filesystem::path& folder, std::error_code& ec) noexcept {
    ec.clear();
    HANDLE h = CreateFileW(native_path(folder).c_str(), FILE_ADD_FILE | FILE_DELETE_CHILD,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return true;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT) return false;
    ec = std::error_code(int(e), std::system_category());
    return false;
}

}  // namespace sfe::platform

#endif
