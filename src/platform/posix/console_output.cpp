#ifndef _WIN32

#include "platform/console_output.hpp"

#include <unistd.h>

namespace sfe::platform {

// A terminal takes UTF-8 bytes as they are.
bool write_console_line(StandardStream, std::string_view) { return false; }

bool write_console_text(StandardStream, std::string_view) { return false; }

bool is_console(StandardStream stream) { return ::isatty(stream == StandardStream::output ? 1 : 2) == 1; }

}  // namespace sfe::platform

#endif
