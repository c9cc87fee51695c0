#ifdef _WIN32

#include "platform/long_path.hpp"

#include <windows.h>

namespace sfe::platform {

namespace {

// The absolute path of a base ("" the current folder, "C:" drive C's current
// folder, "\" the current drive's root). Only the base comes from
// GetFullPathNameW: it also trims trailing dots and spaces off the names it
// is given, which the names below the base may lawfully end with. Empty when
// the system cannot tell.
std::wstring full_path_of(std::wstring_view base) {
    const std::wstring name = base.empty() ? std::wstring(L".") : std::wstring(base);
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(name.c_str(), DWORD(out.size()), out.data(), nullptr);
        if (n == 0) return {};
        if (n < out.size()) {
            out.resize(n);
            return out;
        }
        out.resize(n);  // n counts the terminating null here
    }
}

// The name of the file or folder at an extended-length path as its folder
// lists it. A name with a wildcard is not asked: FindFirstFileW would take
// it as a pattern.
std::optional<std::wstring> name_on_disk(std::wstring_view extended) {
    const std::size_t slash = extended.find_last_of(L'\\');
    if (slash == std::wstring_view::npos || extended.find_first_of(L"*?", slash) != std::wstring_view::npos)
        return std::nullopt;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(std::wstring(extended).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(find);
    return std::wstring(data.cFileName);
}

}  // namespace

std::filesystem::path shown_path(const std::filesystem::path& path) {
    return std::filesystem::path(shown_windows_path(path.native(), full_path_of, name_on_disk));
}

std::filesystem::path native_path(const std::filesystem::path& path) {
    return std::filesystem::path(resolved_extended_path(path.native(), full_path_of));
}

}  // namespace sfe::platform

#endif
