/*
 * Wraps the current errno, so call it before anything else changes that.
 */
#ifndef _WIN32

#include "platform/system_error.hpp"

#include <cerrno>

namespace sfe::platform {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace sfe::platform

#endif
