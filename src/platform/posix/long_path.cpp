#ifndef _WIN32

#include "platform/long_path.hpp"

namespace sfe::platform {

// No limit to lift, and the system resolves relative paths itself.
std::filesystem::path native_path(const std::filesystem::path& path) { return path; }

}  // namespace sfe::platform

#endif
