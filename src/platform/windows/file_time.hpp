// Windows file times: 100-nanosecond intervals since 1601-01-01 (UTC).
#pragma once

#ifdef _WIN32

#include "platform/file_ops.hpp"

#include <cstdint>

#include <windows.h>

namespace sfe::platform {

// Seconds since 1970 (UTC), rounded toward zero.
inline std::int64_t unix_seconds(const FILETIME& ft) {
    const std::int64_t ticks = static_cast<std::int64_t>(std::uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
    constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000;
    return (ticks - ticks_1601_to_1970) / 10'000'000;
}

// As exactly as Windows keeps it (100 ns), for comparing and putting back.
inline ModificationTime modification_time_of(const FILETIME& ft) {
    const std::int64_t ticks = static_cast<std::int64_t>(std::uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
    constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000;
    const std::int64_t since_1970 = ticks - ticks_1601_to_1970;
    std::int64_t seconds = since_1970 / 10'000'000;
    std::int64_t rest = since_1970 % 10'000'000;
    if (rest < 0) {  // before 1970: the nanoseconds count forward from the second before
        rest += 10'000'000;
        --seconds;
    }
    return {seconds, static_cast<std::uint32_t>(rest * 100)};
}

inline FILETIME file_time_of(const ModificationTime& time) {
    constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000;
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(time.seconds * 10'000'000 + ticks_1601_to_1970 + time.nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace sfe::platform

#endif
