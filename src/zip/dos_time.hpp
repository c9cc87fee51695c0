// Entry times as the ZIP format stores them: MS-DOS date and time fields in
// local time, with two-second resolution, for the years 1980 to 2107.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>

namespace sfe {

struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// Local calendar time to DOS fields; an odd second is rounded down. Raises
// Error(Archive) outside the years 1980 to 2107.
DosDateTime dos_date_time(int year, int month, int day, int hour, int minute, int second);

// A moment in seconds since 1970 (UTC) as local DOS fields. `path_of` names
// the file for the message should that fail.
DosDateTime local_dos_time(std::time_t t, const std::function<std::filesystem::path()>& path_of);

// A file's last-modification time in local time, as DOS fields.
DosDateTime file_dos_time(const std::filesystem::path& path);

}  // namespace sfe
