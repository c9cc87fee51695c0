#ifndef _WIN32

#include "platform/long_path.hpp"

namespace sfe::platform {

// No limit to lift, and the system resolves relative paths itself.
std::filesystem::path native_path(const std::filesystem::path& path) { return path; }

std::filesystem::path shown_path(const std::filesystem::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    std::filesystem::path shown = absolute.lexically_normal();
    // "/a/b/" names what "/a/b" names.
    if (!shown.has_filename() && shown.has_relative_path()) shown = shown.parent_path();
    return shown;
}

}  // namespace sfe::platform

#endif
