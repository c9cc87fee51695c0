/*
 * Converts the store's UTF-16 bytes to UTF-8, and UTF-8 back to UTF-16 code units. Decoding
 * settles the byte order, leaves off NUL padding and joins surrogate pairs; the first fault ends
 * it with a byte offset and a reason in the result. Encoding adds no byte-order mark.
 */
#include "store/utf16.hpp"

#include "text.hpp"

namespace sfe {

Utf16Result decode_utf16(std::span<const std::uint8_t> bytes) {
    Utf16Result result;
    std::size_t pos = 0;
    bool big_endian = false;
    if (bytes.size() >= 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            pos = 2;
        } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            pos = 2;
            big_endian = true;
        }
    }
    auto unit = [&](std::size_t i) -> char16_t {
        return big_endian ? char16_t(bytes[i] << 8 | bytes[i + 1])
                          : char16_t(bytes[i] | bytes[i + 1] << 8);
    };
    // NUL units at the end are padding, not text: they are left out before
    // decoding, so the text gets no room for them.
    const std::size_t start = pos;
    // Rounded down to whole units: 7 bytes without a mark give 6, and the odd byte is reported
    // after the loop.
    std::size_t end = start + (bytes.size() - start) / 2 * 2;
    while (end > pos && bytes[end - 1] == 0 && bytes[end - 2] == 0) end -= 2;
    std::size_t end_of_text = 0;  // length of the text up to its last non-NUL
    std::string& out = result.text;
    while (pos + 1 < end) {
        char16_t u = unit(pos);
        char32_t cp = u;
        std::size_t at = pos;
        pos += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate with nothing after it gets 0 as its partner, which fails the range
            // test, so nothing is read past the bytes.
            char16_t low = pos + 1 < bytes.size() ? unit(pos) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                result.bad = at;
                result.problem = "unpaired surrogate in UTF-16 text";
                return result;
            }
            pos += 2;
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            result.bad = at;
            result.problem = "unpaired surrogate in UTF-16 text";
            return result;
        }
        append_utf8(out, cp);
        if (cp != 0) end_of_text = out.size();
    }
    if ((bytes.size() - start) % 2 != 0) {
        result.bad = bytes.size() - 1;
        result.problem = "UTF-16 text with an odd number of bytes";
        return result;
    }
    out.resize(end_of_text);
    return result;
}

std::u16string utf8_to_utf16(const std::string& utf8) {
    std::u16string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = next_code_point(utf8, pos);
        if (cp >= 0x10000) {
            // The 20 bits left are split ten and ten: 0x1F600 becomes 0xF600, then D83D and DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

}  // namespace sfe
