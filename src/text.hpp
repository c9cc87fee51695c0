// Text helpers. Inside the program all text is UTF-8 in std::string; paths
// are std::filesystem::path and are converted only at the edges.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sfe {

// UTF-8 text as a path (the wide-character form on Windows).
std::filesystem::path path_from_utf8(std::string_view utf8);

std::string from_u8(const std::u8string& s);

// Appends the UTF-8 form of one code point (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t cp);

// Decodes one code point of well-formed UTF-8 starting at `pos` and advances
// `pos`. Returns U+FFFD for a malformed sequence and advances by one byte.
char32_t next_code_point(std::string_view s, std::size_t& pos);

bool is_valid_utf8(std::string_view s);

bool is_ascii(std::string_view s);

// Text from data made harmless to show: control characters (C0, DEL, C1)
// and the characters that reorder a line (bidirectional overrides,
// isolates and marks) become visible escapes such as \x1b and \u202e, and
// so does every byte that is no UTF-8 (\xff); a backslash stays as it is.
// Nothing else changes.
std::string visible_text(std::string_view text);

}  // namespace sfe
