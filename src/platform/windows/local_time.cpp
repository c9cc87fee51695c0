/*
 * Converts a time to local calendar fields, or gives nothing when localtime_s fails.
 */
#ifdef _WIN32

#include "platform/local_time.hpp"

namespace sfe::platform {

std::optional<std::tm> local_time(std::time_t t) {
    std::tm tm{};
    if (localtime_s(&tm, &t) != 0) return std::nullopt;
    return tm;
}

}  // namespace sfe::platform

#endif
