// Lines to a console window. A console shows UTF-16; written as bytes, a
// name outside the console's code page would show wrongly.
#pragma once

#include <string_view>

namespace sfe::platform {

enum class StandardStream { output, error };

// Writes the line and a line end to the stream when it is a console window
// that takes text as UTF-16 (Windows), and returns true; returns false, with
// nothing written, for a file, a pipe, or where consoles take bytes.
bool write_console_line(StandardStream stream, std::string_view line);

// Whether the stream is a console window or a terminal, not a file or a pipe.
bool is_console(StandardStream stream);

// Text with no line end, to a console window as UTF-16 (Windows); returns
// false, with nothing written, where the caller writes bytes itself.
bool write_console_text(StandardStream stream, std::string_view text);

}  // namespace sfe::platform
