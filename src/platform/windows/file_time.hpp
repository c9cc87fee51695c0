// Windows file times: 100-nanosecond intervals since 1601-01-01 (UTC).
#pragma once

#ifdef _WIN32

#include <cstdint>

#include <windows.h>

namespace sfe::platform {

// Seconds since 1970 (UTC), rounded toward zero.
inline std::int64_t unix_seconds(const FILETIME& ft) {
    const std::int64_t ticks = static_cast<std::int64_t>(std::uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
    constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000;
    return (ticks - ticks_1601_to_1970) / 10'000'000;
}

}  // namespace sfe::platform

#endif
