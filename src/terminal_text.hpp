// Text as a terminal or a console window shows it. Names from a store
// (containers, files, packages, gamertags) come from another program or
// another PC: written to a terminal as they are, a control character or an
// escape sequence in one could move the cursor, clear the screen or retitle
// the window, and a bidirectional override could show the line in another
// order than it has. Output to a file or a pipe keeps the exact text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sfe {

// The text with every character that would act on a terminal instead of
// showing shown visibly: C0 controls and DEL as "\x1b", C1 controls and the
// bidirectional formatting characters (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) as "\u202e", and each byte of ill-formed
// UTF-8 as "\xff". Everything else, backslashes included, stays as it is;
// text that is safe already comes back unchanged.
std::string terminal_safe(std::string_view utf8);

// A bidirectional formatting character: U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069. Shown, one reorders the text around it.
bool is_bidi_control(char32_t c);

// The columns a terminal gives one character: 2 for East Asian wide and
// fullwidth characters and emoji, 0 for combining marks and other
// zero-width characters, 1 for the rest. A small table of the common ranges,
// not the whole of Unicode.
int column_width(char32_t c);

// The columns of UTF-8 text (safe text: no control characters).
std::size_t display_width(std::string_view utf8);

// The longest start of the text that takes at most `columns` columns.
std::string_view first_columns(std::string_view utf8, std::size_t columns);

}  // namespace sfe
