/*
 * Converts between UTF-8 and UTF-16, each way with one call to measure and one to fill. A failed
 * measurement gives an empty string.
 */
#ifdef _WIN32

#include "platform/windows/wide_text.hpp"

#include <windows.h>

namespace sfe::platform {

std::wstring to_wide(std::string_view utf8) {
    // The API treats a zero length as an error.
    if (utf8.empty()) return {};
    // With an explicit length no terminating NUL is added, so n is the text's exact size.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(n > 0 ? std::size_t(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string from_wide(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace sfe::platform

#endif
