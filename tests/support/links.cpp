#include "support/links.hpp"

#include "platform/held_folder.hpp"

#ifdef _WIN32
#include <string>

#include <windows.h>
#endif

namespace sfe::test {

namespace fs = std::filesystem;

namespace {

bool is_link_now(const fs::path& link) {
    try {
        return platform::entry_status(link).kind == platform::EntryKind::link;
    } catch (const std::exception&) {
        return false;
    }
}

#ifdef _WIN32

// Wine's CreateSymbolicLinkW makes nothing; Wine runs a Linux program
// started from Windows, and takes the Linux names of Windows paths from
// wine_get_unix_file_name.
bool make_link_under_wine(const fs::path& target, const fs::path& link) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) return false;
    auto linux_path = [&](const fs::path& p) -> std::string {
        char* name = unix_name(fs::absolute(p).c_str());
        if (!name) return {};
        std::string text(name);
        HeapFree(GetProcessHeap(), 0, name);
        return text;
    };
    const std::string from = target.is_absolute() ? linux_path(target) : target.generic_string();
    const std::string at = linux_path(link);
    if (from.empty() || at.empty()) return false;
    std::wstring command = L"Z:\\bin\\ln -s \"" + fs::path(from).wstring() + L"\" \"" + fs::path(at).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine gives no handle that waits for a Linux program: the link is
    // looked for until it is there.
    for (int i = 0; i < 200 && !is_link_now(link); ++i) Sleep(10);
    return true;
}

#endif

}  // namespace

bool make_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        // Wine 8 shows a Linux link as a reparse point only when it leads to
        // a folder: any other would be taken for what it points to.
        std::error_code ec;
        const fs::path full = target.is_absolute() ? target : link.parent_path() / target;
        if (!fs::is_directory(full, ec)) return false;
        make_link_under_wine(target, link);
    } else {
        std::error_code ec;
        const fs::path full = target.is_absolute() ? target : link.parent_path() / target;
        DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        if (fs::is_directory(full, ec)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
        CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
    }
#else
    std::error_code ec;
    fs::create_symlink(target, link, ec);
#endif
    return is_link_now(link);
}

}  // namespace sfe::test
