#ifdef _WIN32

#include "platform/console_output.hpp"

#include "platform/windows/wide_text.hpp"

#include <windows.h>

namespace sfe::platform {

bool write_console_line(StandardStream stream, std::string_view line) {
    HANDLE h = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    std::wstring text = to_wide(line) + L"\r\n";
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
