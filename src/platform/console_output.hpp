// Lines to a console window. A console shows UTF-16; written as bytes, a
// name outside the console's code page would show wrongly.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sfe::platform {

enum class StandardStream { output, error };

// Writes the line and a line end to the stream when it is a console window
// that takes text as UTF-16 (Windows), and returns true; returns false, with
// nothing written, for a file, a pipe, or where consoles take bytes. A
// console that refuses the text raises Error(Io).
bool write_console_line(StandardStream stream, std::string_view line);

// Whether the stream is a console window or a terminal, not a file or a pipe.
bool is_console(StandardStream stream);

// Text with no line end, to a console window as UTF-16 (Windows); returns
// false, with nothing written, where the caller writes bytes itself. A
// console that refuses the text raises Error(Io).
bool write_console_text(StandardStream stream, std::string_view text);

// The width in columns of the console window or terminal that shows the
// stream; nothing for a file or a pipe, or when the system cannot tell.
std::optional<std::size_t> console_width(StandardStream stream);

// Older versions of Windows fail WriteConsoleW for a large buffer: text goes
// to a console in pieces of at most this many UTF-16 units (8 KiB).
inline constexpr std::size_t console_piece_units = 4096;

// The length of the next piece of UTF-16 text to hand to the console: at
// most `max_units` units, one fewer where the piece would end between the
// two halves of a surrogate pair.
std::size_t console_piece_length(std::wstring_view text, std::size_t max_units = console_piece_units);

}  // namespace sfe::platform
