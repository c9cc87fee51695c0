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

}  // namespace sfe::platform
