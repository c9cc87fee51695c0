/*
 * Turns UTF-8 text into the system's ANSI code page, raising an error when its UTF-16 form would
 * not survive the change, and turns error codes into UTF-8 messages.
 */
#ifdef _WIN32

#include "platform/text_encoding.hpp"

#include "errors.hpp"
#include "platform/windows/wide_text.hpp"

#include <windows.h>

namespace sfe::platform {

std::string to_system_text(const std::string& utf8) {
    std::wstring wide = to_wide(utf8);
    if (wide.empty()) return {};
    UINT cp = GetACP();
    // Best-fit mapping would write a look-alike; a default character would
    // write "?". Both change the name, so either is a failure.
    BOOL used_default = FALSE;
    bool utf8_cp = cp == CP_UTF8;
    // For CP_UTF8 the API refuses both WC_NO_BEST_FIT_CHARS and a used-default pointer, so that
    // code page gets the invalid-character flag and a null pointer instead.
    DWORD flags = utf8_cp ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    // This call only measures; the next one fills a string of exactly n bytes.
    int n = WideCharToMultiByte(cp, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                utf8_cp ? nullptr : &used_default);
    std::string out(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0)
        n = WideCharToMultiByte(cp, flags, wide.data(), int(wide.size()), out.data(), n, nullptr,
                                utf8_cp ? nullptr : &used_default);
    if (n <= 0 || used_default)
        throw Error(ErrorKind::Layout, "\"" + utf8 + "\" cannot be written in the system's code page " +
                                           std::to_string(cp));
    // A round trip catches characters that map to something else without
    // using the default character.
    int back = MultiByteToWideChar(cp, 0, out.data(), n, nullptr, 0);
    std::wstring check(back > 0 ? std::size_t(back) : 0, L'\0');
    if (back > 0) MultiByteToWideChar(cp, 0, out.data(), n, check.data(), back);
    if (check != wide)
        throw Error(ErrorKind::Layout, "\"" + utf8 + "\" cannot be written in the system's code page " +
                                           std::to_string(cp));
    return out;
}

std::string system_message(const std::error_code& ec) {
    // Only a system-category value is a Win32 code that FormatMessageW can look up.
    if (ec.category() == std::system_category()) {
        wchar_t* buf = nullptr;
        // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in buf, hence the
        // cast of its address. LocalFree releases it once the text is copied.
        DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(ec.value()), 0,
                                 reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
        if (n > 0 && buf) {
            std::wstring w(buf, n);
            LocalFree(buf);
            // System messages usually end in a period and a line break: "Access is denied.\r\n"
            // becomes "Access is denied".
            while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.'))
                w.pop_back();
            return from_wide(w);
        }
    }
    return ec.message();
}

}  // namespace sfe::platform

#endif
