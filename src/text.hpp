// Text helpers. Inside the program all text is UTF-8 in std::string; paths
// are std::filesystem::path and are converted only at the edges.
#pragma once

#include <cstdint>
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

// A count and its noun: "1 entry", "2 entries", "0 entries".
std::string counted(std::uint64_t n, std::string_view one, std::string_view many);

}  // namespace sfe
