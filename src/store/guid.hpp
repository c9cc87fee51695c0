// GUIDs as the store keeps them: 16 bytes in the Microsoft layout (a 4-byte
// field, two 2-byte fields, each little-endian, then 8 bytes in order).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sfe {

struct Guid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const Guid&) const = default;
};

// 32 upper-case hexadecimal digits in the standard order, no dashes: the name
// of the store's folders and data files.
std::string guid_name(const Guid& g);

// The 8-4-4-4-12 form in lower case, for messages.
std::string guid_message(const Guid& g);

}  // namespace sfe
