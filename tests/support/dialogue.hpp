// Texts and values that many tests expect: the sync warning as the console
// shows it, the lines that end a game and a run, the filler of chunked
// saves, and the fixed moment that tests name their archives after.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace sfe::test {

// The sync warning with this title, as printed before its prompt.
inline std::string sync_warning(const std::string& title) {
    return "\n  !! " + title + " !!\n"
           "     Xbox cloud save syncing might not be complete, try again later.\n"
           "     Extracted saves for this game might be corrupted!\n"
           "     Press enter to skip and continue.\n";
}

// The line that says where a game's saves went.
inline std::string written(const std::string& archive) { return "\n  Save files written to \"" + archive + "\"\n"; }

// The run's closing prompt.
inline const std::string closing = "\nPress enter to quit\n";

// The first n bytes of the 16-byte filler of chunked saves.
inline std::string pad(std::size_t n) { return std::string("padding\0padding\0", 16).substr(0, n); }

// A local calendar time.
inline std::tm local_tm(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// 2024-03-05 14:07:09: archives are named hades_26_2024-03-05_14_07_09.zip.
inline std::tm fixed_moment() { return local_tm(2024, 3, 5, 14, 7, 9); }

}  // namespace sfe::test
