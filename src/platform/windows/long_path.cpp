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

}  // namespace

std::filesystem::path native_path(const std::filesystem::path& path) {
    return std::filesystem::path(resolved_extended_path(path.native(), full_path_of));
}

}  // namespace sfe::platform

#endif
