/*
 * Reads the decimal text of either id form into 64 bits, then tells the forms apart by range; the
 * way back adds the base.
 */
#include "steam/account_id.hpp"

namespace sfe::steam {

std::optional<std::uint32_t> account_id_of(std::string_view text) {
    // 20 digits hold any 64-bit number; more is no id of either form.
    if (text.empty() || text.size() > 20 || text[0] == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = std::uint64_t(c - '0');
        // Tested before multiplying, as unsigned arithmetic would wrap: 18446744073709551616 has
        // 20 digits and is refused at its final 6.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value <= UINT32_MAX) return std::uint32_t(value);
    // The strict comparison refuses the base itself, which would be account 0, and keeps the
    // subtraction from wrapping: 76561198000000001 gives 39734273.
    if (value > steam_id64_base && value - steam_id64_base <= UINT32_MAX)
        return std::uint32_t(value - steam_id64_base);
    return std::nullopt;
}

std::string steam_id64_text(std::uint32_t account) {
    return std::to_string(steam_id64_base + account);
}

}  // namespace sfe::steam
