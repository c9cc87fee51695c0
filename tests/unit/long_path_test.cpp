// Paths as Windows gets them: the extended-length form that lifts the
// classic 260-character limit. A pure text conversion, so it is checked on
// every system; Wine does not enforce the limit, so this table is the test.
#include "platform/long_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sfe {
namespace {

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(ExtendedLengthPath, EveryAbsolutePathGetsThePrefixAndOnlyBackslashes) {
    struct Case {
        std::wstring path;
        std::wstring extended;
    };
    const std::wstring deep(300, L'd');
    const Case cases[] = {
        {L"C:\\Users\\me\\AppData\\Local", L"\\\\?\\C:\\Users\\me\\AppData\\Local"},
        {L"c:/Users/me", L"\\\\?\\c:\\Users\\me"},                      // forward slashes
        {L"C:\\", L"\\\\?\\C:\\"},                                      // the drive alone
        {L"C:\\a\\\\b\\", L"\\\\?\\C:\\a\\b"},                          // empty components
        {L"C:\\a\\.\\b\\.", L"\\\\?\\C:\\a\\b"},                        // "." components
        {L"C:\\a\\b\\..\\c", L"\\\\?\\C:\\a\\c"},                       // ".." cancels
        {L"C:\\..\\..\\a", L"\\\\?\\C:\\a"},                            // never above the drive
        {L"C:\\" + deep + L"\\x", L"\\\\?\\C:\\" + deep + L"\\x"},      // past the classic limit
        {L"\\\\server\\share\\a\\b", L"\\\\?\\UNC\\server\\share\\a\\b"},  // a network share
        {L"//server/share/a", L"\\\\?\\UNC\\server\\share\\a"},
        {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\server\\share\\..\\..\\a", L"\\\\?\\UNC\\server\\share\\a"},  // never above the share
        // Already extended, or a device: as they stand.
        {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
        {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
        {L"\\\\.\\COM1", L"\\\\.\\COM1"},
        // Not absolute: the caller makes it absolute first.
        {L"relative\\a", L"relative\\a"},
        {L"C:relative", L"C:relative"},
        {L"\\rooted\\a", L"\\rooted\\a"},
        {L"", L""},
        // Not a share: a server or a share name missing.
        {L"\\\\server", L"\\\\server"},
        {L"\\\\\\x", L"\\\\\\x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(platform::extended_length_path(c.path)), narrow(c.extended)) << narrow(c.path);
}

}  // namespace
}  // namespace sfe
