// Paths as Windows gets them: the extended-length form that lifts the
// classic 260-character limit. A pure text conversion, so it is checked on
// every system; Wine does not enforce the limit, so this table is the test.
#include "platform/long_path.hpp"

#include "support/assertions.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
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

// Every form of a path, recognised before anything is done with it; the
// relative forms joined to the folder Windows resolves them against (here a
// fixed one for each), "." and ".." resolved before the prefix.
TEST(ResolvedExtendedPath, EveryFormIsRecognisedAndResolvedBeforeThePrefix) {
    using enum platform::WindowsPathForm;
    const platform::PathBase base = [](std::wstring_view of) -> std::wstring {
        if (of.empty()) return L"C:\\work\\dir";            // the current folder
        if (of == L"\\") return L"C:\\";                       // the current drive's root
        if (of == L"C:" || of == L"c:") return L"C:\\work\\dir";  // the current drive's folder
        if (of == L"D:") return L"D:\\games";                   // drive D's own current folder
        if (of == L"E:") return L"\\\\?\\E:\\deep";           // given back extended
        ADD_FAILURE() << "asked for the base of " << narrow(std::wstring(of));
        return L"";
    };
    struct Case {
        std::wstring path;
        platform::WindowsPathForm form;
        std::wstring resolved;
    };
    const Case cases[] = {
        // As they stand, "." and ".." taken literally, as Windows does.
        {L"\\\\?\\C:\\a\\..\\b", extended, L"\\\\?\\C:\\a\\..\\b"},
        {L"\\\\?\\UNC\\server\\share\\a", extended, L"\\\\?\\UNC\\server\\share\\a"},
        {L"\\\\.\\COM1", device, L"\\\\.\\COM1"},
        // A share: never taken for a path on the current drive.
        {L"\\\\server\\share\\x", unc, L"\\\\?\\UNC\\server\\share\\x"},
        {L"//server/share/a/../b", unc, L"\\\\?\\UNC\\server\\share\\b"},
        {L"C:\\a\\.\\b\\..\\c", drive_absolute, L"\\\\?\\C:\\a\\c"},
        {L"D:/games/x", drive_absolute, L"\\\\?\\D:\\games\\x"},
        // Below the current folder of the drive named.
        {L"C:foo", drive_relative, L"\\\\?\\C:\\work\\dir\\foo"},
        {L"D:saves\\..\\x", drive_relative, L"\\\\?\\D:\\games\\x"},
        {L"D:", drive_relative, L"\\\\?\\D:\\games"},
        {L"E:a\\..\\..\\b", drive_relative, L"\\\\?\\E:\\b"},
        // Below the current drive's root.
        {L"\\foo\\..\\bar", root_relative, L"\\\\?\\C:\\bar"},
        {L"/foo", root_relative, L"\\\\?\\C:\\foo"},
        // Below the current folder.
        {L"saves\\x", relative, L"\\\\?\\C:\\work\\dir\\saves\\x"},
        {L".", relative, L"\\\\?\\C:\\work\\dir"},
        {L"..\\..\\..\\x", relative, L"\\\\?\\C:\\x"},
        // A name may end with a dot or a space; only the base is resolved.
        {L"name. ", relative, L"\\\\?\\C:\\work\\dir\\name. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        EXPECT_EQ(platform::windows_path_form(c.path), c.form);
        EXPECT_EQ(narrow(platform::resolved_extended_path(c.path, base)), narrow(c.resolved));
    }
    EXPECT_EQ(narrow(platform::resolved_extended_path(L"", base)), "");
}

// A path for a person to read: what the plain, absolute form of Windows is,
// whatever form it was given in, and the letters' case as on disk.
TEST(ShownWindowsPath, AbsoluteBackslashesAndTheCaseOnDisk) {
    const platform::PathBase base = [](std::wstring_view of) -> std::wstring {
        if (of.empty()) return L"Z:\\home\\me\\work";
        if (of == L"\\") return L"Z:\\";
        return std::wstring(of) + L"\\";
    };
    // On disk: "C:\Program Files (x86)\Steam\steamapps", and the share's
    // "Saves" folder; the names' case as made, looked up by the extended form.
    const platform::OnDiskName on_disk = [](std::wstring_view extended) -> std::optional<std::wstring> {
        std::wstring lower;
        for (wchar_t c : extended) lower += (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
        if (lower == L"\\\\?\\c:\\program files (x86)") return L"Program Files (x86)";
        if (lower == L"\\\\?\\c:\\program files (x86)\\steam") return L"Steam";
        if (lower == L"\\\\?\\c:\\program files (x86)\\steam\\steamapps") return L"steamapps";
        if (lower == L"\\\\?\\unc\\server\\share\\saves") return L"Saves";
        if (lower == L"\\\\?\\z:\\home\\me\\into1") return L"PROGRA~1";  // a short name: never shown instead
        return std::nullopt;
    };
    struct Case {
        std::wstring path;
        std::wstring shown;
    };
    const Case cases[] = {
        // Steam's registry spelling, in the case Windows shows.
        {L"c:\\program files (x86)\\steam", L"C:\\Program Files (x86)\\Steam"},
        {L"c:/program files (x86)/steam/steamapps/common", L"C:\\Program Files (x86)\\Steam\\steamapps\\common"},
        // A folder given from the root of the current drive (a Linux path
        // under Wine), then a file joined to it: one form, never a mix.
        {L"/home/me/into1\\Profile1.sav", L"Z:\\home\\me\\into1\\Profile1.sav"},
        // Relative: the full path.
        {L"..\\into1", L"Z:\\home\\me\\into1"},
        {L".\\a\\..\\b\\", L"Z:\\home\\me\\work\\b"},
        {L"C:\\", L"C:\\"},
        {L"\\\\server\\share\\saves\\x", L"\\\\server\\share\\Saves\\x"},
        {L"\\\\?\\UNC\\server\\share\\", L"\\\\server\\share"},
        {L"\\\\?\\d:\\games", L"D:\\games"},
        {L"\\\\.\\COM1", L"\\\\.\\COM1"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(platform::shown_windows_path(c.path, base, on_disk)), narrow(c.shown)) << narrow(c.path);
}

// On this system: absolute, "." and ".." gone, a trailing separator changes
// nothing.
TEST(ShownPath, AbsoluteWhateverFormItWasGivenIn) {
    test::ScratchDir scratch;
    std::filesystem::create_directories(scratch / "work" / "into1");
    test::WorkingDirectory cwd(scratch / "work");
    const std::filesystem::path into = std::filesystem::current_path() / "into1";
    for (const std::filesystem::path& given :
         {std::filesystem::path("into1"), std::filesystem::path("into1/"), std::filesystem::path("./x/../into1"),
          into, into / ""}) {
        const std::filesystem::path shown = platform::shown_path(given);
        EXPECT_TRUE(shown.is_absolute()) << given;
        EXPECT_TRUE(std::filesystem::equivalent(shown, into)) << given;
        EXPECT_EQ(shown, platform::shown_path(into)) << given;
        EXPECT_TRUE(shown.has_filename()) << given;
    }
#ifdef _WIN32
    // Windows shows backslashes only, in the case on disk.
    const std::wstring upper = [&] {
        std::wstring w = into.native();
        for (wchar_t& c : w)
            if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
        return w;
    }();
    EXPECT_EQ(platform::shown_path(upper), platform::shown_path(into));
    EXPECT_EQ(platform::shown_path(into).native().find(L'/'), std::wstring::npos);
#endif
    EXPECT_EQ(platform::shown_path(""), std::filesystem::path());
}

#ifdef _WIN32
// native_path itself, with Windows (here Wine) resolving the current drive
// and folder.
TEST(NativePath, EveryFormAsTheSystemResolvesIt) {
    test::ScratchDir scratch;
    std::filesystem::create_directories(scratch / "cwd" / "sub");
    test::WorkingDirectory cwd(scratch / "cwd" / "sub");
    // The current folder as Windows gives it: "X:\...\cwd\sub".
    const std::wstring here = std::filesystem::current_path().native();
    ASSERT_GE(here.size(), 3u);
    ASSERT_EQ(here[1], L':');
    const std::wstring drive = here.substr(0, 2);
    const std::wstring parent = here.substr(0, here.rfind(L'\\'));
    // A drive other than the current one, without a current folder of its
    // own: its root.
    const std::wstring other = here[0] == L'Y' ? L"X:" : L"Y:";
    struct Case {
        std::wstring path;
        std::wstring native;
    };
    const Case cases[] = {
        {L"\\\\?\\C:\\x\\..\\y", L"\\\\?\\C:\\x\\..\\y"},
        {L"\\\\.\\NUL", L"\\\\.\\NUL"},
        {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"C:\\a\\..\\b", L"\\\\?\\C:\\b"},
        {drive + L"foo", L"\\\\?\\" + here + L"\\foo"},
        {other + L"foo", L"\\\\?\\" + other + L"\\foo"},
        {L"\\top\\.\\x", L"\\\\?\\" + drive + L"\\top\\x"},
        {L"rel\\..\\x", L"\\\\?\\" + here + L"\\x"},
        {L"..\\x", L"\\\\?\\" + parent + L"\\x"},
        {L".", L"\\\\?\\" + here},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(platform::native_path(c.path).native()), narrow(c.native)) << narrow(c.path);
}
#endif

}  // namespace
}  // namespace sfe
