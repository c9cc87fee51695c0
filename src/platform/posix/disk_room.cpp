#ifndef _WIN32

#include "platform/disk_room.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sfe::platform {

bool may_write_in(const std::filesystem::path& folder, std::error_code& ec) noexcept {
    ec.clear();
    // The effective ids, as the rename itself is judged (root passes).
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    const int e = errno;
    if (e == EACCES || e == EROFS || e == EPERM) return false;
    ec = std::error_code(e, std::generic_category());
    return false;
}

}  // namespace sfe::platform

#endif
