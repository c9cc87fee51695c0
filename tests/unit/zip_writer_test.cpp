// The ZIP writer's pure parts: entry names and DOS date and time fields.
// What the writer puts into an archive is checked by tests/host, with readers
// that share no code with it.
#include "errors.hpp"
#include "support/assertions.hpp"
#include "zip/entry_name.hpp"
#include "zip/zip_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sfe {
namespace {

using test::Raises;

TEST(ZipEntryName, NormalisedSoNoEntryLeavesItsFolder) {
    struct Case {
        std::string raw;
        std::string stored;
    };
    const Case cases[] = {
        {"Folder/file", "Folder/file"},
        {"Folder\\Sub\\file", "Folder/Sub/file"},  // backslashes are separators
        {"a\\b/c", "a/b/c"},
        {"C:\\Saves\\slot", "Saves/slot"},         // drive prefix
        {"c:slot", "slot"},
        {"C:", ""},
        {"1:slot", "1:slot"},                      // not a drive letter
        {"x/C:y", "x/C:y"},                        // a drive only at the start
        {"/abs/file", "abs/file"},                 // leading separators
        {"\\\\server\\share\\f", "server/share/f"},
        {"a//b/./c/", "a/b/c"},                    // empty and "." components
        {"./.", ""},
        {"", ""},
        {"a/../b", "b"},                           // ".." cancels the component before it
        {"a/b/../../c", "c"},
        {"a/b/c/../d", "a/b/d"},
        {"../../x", "x"},                          // leading ".." dropped
        {"a/../../x", "x"},
        {"C:\\..\\..\\Windows\\x", "Windows/x"},
        {"c:c:x", "x"},                            // a drive brought to the front
        {"/C:/x", "x"},
        {"a/../C:x", "x"},
        {"...", "..."},                            // only ".." itself is special
        {"..x/y..", "..x/y.."},
        {std::string("ab\0/cd", 6), "ab"},         // cut at the first NUL
        {std::string("\0ab", 3), ""},
        {"Sauvegarde é/ï", "Sauvegarde é/ï"},      // UTF-8 bytes kept as they are
    };
    for (const Case& c : cases) EXPECT_EQ(normalise_entry_name(c.raw), c.stored) << c.raw;
}

TEST(ZipDosDateTime, PacksFieldsWithTwoSecondResolution) {
    struct Case {
        int year, month, day, hour, minute, second;
        std::uint16_t date, time;
    };
    const Case cases[] = {
        // Date: years since 1980 in bits 9-15, month in 5-8, day in 0-4.
        // Time: hour in bits 11-15, minute in 5-10, seconds / 2 in 0-4, so
        // 14:07:09 and 14:07:08 both store 4 there.
        {2024, 3, 5, 14, 7, 9, 0x5865, 0x70E4},
        {2024, 3, 5, 14, 7, 8, 0x5865, 0x70E4},
        {2024, 3, 5, 14, 7, 10, 0x5865, 0x70E5},
        {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},      // the first second the format holds
        {1980, 1, 1, 0, 0, 1, 0x0021, 0x0000},
        {2107, 12, 31, 23, 59, 59, 0xFF9F, 0xBF7D}, // the last one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " "
                                        << c.hour << ":" << c.minute << ":" << c.second);
        DosDateTime t = dos_date_time(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(t.date, c.date);
        EXPECT_EQ(t.time, c.time);
    }
}

TEST(ZipDosDateTime, YearsOutsideTheFormatRaiseArchiveErrors) {
    for (int year : {1979, 1900, 2108, 2200})
        EXPECT_TRUE(Raises(ErrorKind::Archive, [&] { dos_date_time(year, 6, 15, 12, 0, 0); }))
            << year;
}

TEST(ZipDosDateTime, FileTimeOfAMissingFileRaisesIoError) {
    EXPECT_TRUE(Raises(ErrorKind::Io, [] { file_dos_time("no such file, surely"); }));
}

}  // namespace
}  // namespace sfe
