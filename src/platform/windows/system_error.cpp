/*
 * Wraps the calling thread's last Win32 error, so call it before another API call replaces that
 * value.
 */
#ifdef _WIN32

#include "platform/system_error.hpp"

#include <windows.h>

namespace sfe::platform {

std::error_code last_error() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

}  // namespace sfe::platform

#endif
