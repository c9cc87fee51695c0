// The names the store gives what it writes in a user's folder, recognised
// in a folder listing: container folders and data files are named by a
// GUID (guid_name: 32 upper-case hexadecimal digits), file lists
// "container.{number}" with the index record's 8-bit number in decimal.
#pragma once

#include "store/guid.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace sfe {

// The GUID that `name` spells as guid_name() writes it: exactly 32
// hexadecimal digits, letters in upper case. Nothing for any other name.
std::optional<Guid> guid_of_name(std::string_view name);

// 32 hexadecimal digits with at least one letter in lower case: a GUID, but
// not written as this store writes its names.
bool is_guid_in_other_case(std::string_view name);

// The number of a file list's name: "container." and a number from 0 to 255
// written as the store writes it (no sign, no leading zero). Nothing for any
// other name.
std::optional<std::uint8_t> file_list_number(std::string_view name);

}  // namespace sfe
