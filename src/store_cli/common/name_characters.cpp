/*
 * Tests characters and name stems against fixed rules, keeping no state and asking nothing of the
 * system it runs on.
 */
#include "store_cli/common/name_characters.hpp"

#include "terminal_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace sfe {

namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // The casts are needed: tolower is undefined for negative values other than EOF, and bytes
        // of UTF-8 beyond ASCII can be negative as char.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

bool unfit_in_name(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;  // control characters
    if (is_bidi_control(c)) return true;
    return std::u32string_view(U"/\\<>:\"|?*").find(c) != std::u32string_view::npos;
}

bool is_device_name(std::string_view stem) {
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view d : plain)
        if (same_ignoring_ascii_case(stem, d)) return true;
    // COM0 to COM9 and LPT0 to LPT9, also with a superscript digit.
    for (std::string_view d : {std::string_view("COM"), std::string_view("LPT")}) {
        if (stem.size() < 4 || !same_ignoring_ascii_case(stem.substr(0, 3), d)) continue;
        // Whatever follows the three letters must be exactly one digit, so "COM1" is a device and
        // "COM10" is not. A superscript digit takes two bytes in UTF-8 and is therefore compared
        // as a string.
        std::string_view digit = stem.substr(3);
        if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
        if (digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3") return true;
    }
    return false;
}

}  // namespace sfe
