// UTF-16 text as the store writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sfe {

struct Utf16Result {
    std::string text;              // UTF-8
    std::optional<std::size_t> bad;  // byte offset of ill-formed data, if any
    std::string problem;           // what was wrong there
};

// Decodes a whole text field: little-endian unless one leading byte-order mark
// (FF FE or FE FF) says otherwise; that one mark is dropped. Every U+0000 at
// the end is removed, inner ones stay. An unpaired surrogate anywhere in the
// bytes, or an odd number of bytes, makes the field ill-formed.
Utf16Result decode_utf16(std::span<const std::uint8_t> bytes);

// UTF-16 code units of UTF-8 text (for writers and tests).
std::u16string utf8_to_utf16(const std::string& utf8);

}  // namespace sfe
