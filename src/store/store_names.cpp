/*
 * Recognises the names that the store gives to its entries and turns them back into values. The
 * two GUID tests share all_hex and divide its matches: a single lower-case letter moves a name
 * from guid_of_name to is_guid_in_other_case, so no name satisfies both.
 */
#include "store/store_names.hpp"

namespace sfe {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_lower_hex_letter(char c) { return c >= 'a' && c <= 'f'; }

// Accepts letters of either case; the callers tell them apart.
bool all_hex(std::string_view name) {
    if (name.size() != 32) return false;
    for (char c : name)
        if (digit_value(c) < 0) return false;
    return true;
}

}  // namespace

std::optional<Guid> guid_of_name(std::string_view name) {
    if (!all_hex(name)) return std::nullopt;
    std::uint8_t v[16];
    for (std::size_t i = 0; i < 16; ++i) {
        char hi = name[2 * i], lo = name[2 * i + 1];
        if (is_lower_hex_letter(hi) || is_lower_hex_letter(lo)) return std::nullopt;
        // Two digits make one byte, the high half first: "A5" gives 10 * 16 + 5 = 165.
        v[i] = static_cast<std::uint8_t>(digit_value(hi) << 4 | digit_value(lo));
    }
    // The standard reading order back to the stored layout: the first three
    // fields little-endian, the last eight bytes as they are.
    Guid g;
    g.bytes = {v[3], v[2], v[1], v[0], v[5], v[4], v[7], v[6], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]};
    return g;
}

bool is_guid_in_other_case(std::string_view name) {
    if (!all_hex(name)) return false;
    for (char c : name)
        if (is_lower_hex_letter(c)) return true;
    return false;
}

std::optional<std::uint8_t> file_list_number(std::string_view name) {
    constexpr std::string_view prefix = "container.";
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view digits = name.substr(prefix.size());
    // Gives each number one spelling: "0" and "7" pass, "007" does not. At most three digits also
    // keep n within 999, so it cannot overflow before the range check.
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    unsigned n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + unsigned(c - '0');
    }
    if (n > 255) return std::nullopt;
    return static_cast<std::uint8_t>(n);
}

}  // namespace sfe
