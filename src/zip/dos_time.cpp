/*
 * Turns a file's modification time into packed DOS fields: the open file gives seconds, the
 * platform splits them into local calendar parts, and dos_date_time checks the year and packs the
 * bits.
 */
#include "zip/dos_time.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/local_time.hpp"

#include <string>
#include <system_error>

namespace sfe {

namespace fs = std::filesystem;

DosDateTime dos_date_time(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980 || year > 2107)
        throw Error(ErrorKind::Archive, "the year " + std::to_string(year) +
                                            " cannot be stored in a ZIP archive (1980 to 2107)");
    DosDateTime t;
    // The year takes the top seven bits, so 127 (2107) is the highest that fits. 15 March 2024
    // gives 44 << 9 | 3 << 5 | 15 = 0x586F. Month and day are not checked here.
    t.date = std::uint16_t((year - 1980) << 9 | month << 5 | day);
    // Two-second resolution: an odd second is rounded down.
    t.time = std::uint16_t(hour << 11 | minute << 5 | second / 2);
    return t;
}

// `path_of` is called only on failure, so a caller pays for the path only when the message needs
// it.
DosDateTime local_dos_time(std::time_t t, const std::function<fs::path()>& path_of) {
    std::optional<std::tm> tm = platform::local_time(t);
    if (!tm)
        throw Error(ErrorKind::Archive, "the modification time of \"" + path_text(path_of()) +
                                            "\" cannot be stored in a ZIP archive");
    // std::tm counts years from 1900 and months from 0.
    return dos_date_time(tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min,
                         tm->tm_sec);
}

DosDateTime file_dos_time(const fs::path& path) {
    InputFile file(path);
    return local_dos_time(static_cast<std::time_t>(file.modified()), [&] { return path; });
}

}  // namespace sfe
