#ifdef _WIN32

#include "platform/console_output.hpp"

#include "platform/windows/wide_text.hpp"

#include <windows.h>

namespace sfe::platform {

namespace {

HANDLE console_handle(StandardStream stream) {
    HANDLE h = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return INVALID_HANDLE_VALUE;
    return h;
}

}  // namespace

bool is_console(StandardStream stream) { return console_handle(stream) != INVALID_HANDLE_VALUE; }

bool write_console_line(StandardStream stream, std::string_view line) {
    return write_console_text(stream, std::string(line) + "\r\n");
}

bool write_console_text(StandardStream stream, std::string_view utf8) {
    HANDLE h = console_handle(stream);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::wstring text = to_wide(utf8);
    const wchar_t* p = text.data();
    DWORD left = DWORD(text.size());
    while (left > 0) {
        DWORD done = 0;
        if (!WriteConsoleW(h, p, left, &done, nullptr) || done == 0) return true;
        p += done;
        left -= done;
    }
    return true;
}

}  // namespace sfe::platform

#endif
