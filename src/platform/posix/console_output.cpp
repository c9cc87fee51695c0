/*
 * Tells whether standard output or standard error is a terminal, and how wide it is, by asking
 * descriptors 1 and 2. The two write functions write nothing and return false.
 */
#ifndef _WIN32

#include "platform/console_output.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace sfe::platform {

namespace {
int descriptor(StandardStream stream) { return stream == StandardStream::output ? 1 : 2; }
}  // namespace

// A terminal takes UTF-8 bytes as they are.
bool write_console_line(StandardStream, std::string_view) { return false; }

bool write_console_text(StandardStream, std::string_view) { return false; }

bool is_console(StandardStream stream) { return ::isatty(descriptor(stream)) == 1; }

std::optional<std::size_t> console_width(StandardStream stream) {
    struct winsize size {};
    // The call fails on a file or pipe; a terminal that does not know its size reports 0 columns,
    // which counts as no width.
    if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
}

}  // namespace sfe::platform

#endif
