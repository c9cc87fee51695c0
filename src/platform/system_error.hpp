// The system's error code of the last call that failed, for io_error().
#pragma once

#include <system_error>

namespace sfe::platform {

// errno on POSIX systems, GetLastError() on Windows.
std::error_code last_error();

}  // namespace sfe::platform
