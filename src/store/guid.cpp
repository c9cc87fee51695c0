#include "store/guid.hpp"

namespace sfe {

namespace {

// The bytes in the standard reading order: the three little-endian fields
// reversed, the last eight as stored.
std::array<std::uint8_t, 16> standard_order(const Guid& g) {
    const auto& b = g.bytes;
    return {b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6],
            b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
}

std::string hex(const Guid& g, const char* digits, bool dashes) {
    std::string out;
    auto order = standard_order(g);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (dashes && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
        out += digits[order[i] >> 4];
        out += digits[order[i] & 0xF];
    }
    return out;
}

}  // namespace

std::string guid_name(const Guid& g) { return hex(g, "0123456789ABCDEF", false); }

std::string guid_message(const Guid& g) { return hex(g, "0123456789abcdef", true); }

}  // namespace sfe
