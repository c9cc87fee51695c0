/*
 * Writes UTF-8 text to the Windows console as wide characters and reports the width of its window.
 * The functions go through console_handle, which yields a handle only when the stream really is a
 * console; for a redirected stream the writers return false with nothing written. Once a console
 * is found, a failed write throws instead.
 */
#ifdef _WIN32

#include "platform/console_output.hpp"

#include "errors.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/wide_text.hpp"

#include <algorithm>
#include <string>

#include <windows.h>

namespace sfe::platform {

namespace {

HANDLE console_handle(StandardStream stream) {
    HANDLE h = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode;
    // GetConsoleMode fails for a file or a pipe, which is how a redirected stream is told from a
    // console.
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return INVALID_HANDLE_VALUE;
    return h;
}

[[noreturn]] void console_refused(StandardStream stream, std::error_code ec) {
    throw Error(ErrorKind::Io, std::string("cannot write to the console's ") +
                                   (stream == StandardStream::output ? "standard output" : "standard error") +
                                   ": " + ec.message());
}

}  // namespace

bool is_console(StandardStream stream) { return console_handle(stream) != INVALID_HANDLE_VALUE; }

bool write_console_line(StandardStream stream, std::string_view line) {
    return write_console_text(stream, std::string(line) + "\r\n");
}

bool write_console_text(StandardStream stream, std::string_view utf8) {
    HANDLE h = console_handle(stream);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring text = to_wide(utf8);
    std::wstring_view left = text;
    while (!left.empty()) {
        const std::size_t piece = console_piece_length(left);
        DWORD done = 0;
        if (!WriteConsoleW(h, left.data(), DWORD(piece), &done, nullptr)) console_refused(stream, last_error());
        // Nothing taken and no error: it would never end.
        if (done == 0) console_refused(stream, std::make_error_code(std::errc::io_error));
        // The console may take less than it was offered, so the loop goes on after what was taken;
        // min keeps remove_prefix within the text.
        left.remove_prefix(std::min<std::size_t>(done, piece));
    }
    return true;
}

std::optional<std::size_t> console_width(StandardStream stream) {
    HANDLE h = console_handle(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return std::nullopt;
    // Both edges belong to the window: left 0 and right 119 make 120 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns <= 0) return std::nullopt;
    return static_cast<std::size_t>(columns);
}

}  // namespace sfe::platform

#endif
