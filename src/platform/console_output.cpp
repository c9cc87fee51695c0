#include "platform/console_output.hpp"

#include <cstdint>

namespace sfe::platform {

std::size_t console_piece_length(std::wstring_view text, std::size_t max_units) {
    if (text.size() <= max_units) return text.size();
    const auto last = static_cast<std::uint32_t>(text[max_units - 1]);
    // A high surrogate's partner is the next unit: both go in the next piece.
    const bool splits_pair = last >= 0xD800 && last <= 0xDBFF && max_units > 1;
    return splits_pair ? max_units - 1 : max_units;
}

}  // namespace sfe::platform
