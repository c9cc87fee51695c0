// Steam's account ids. An account has a 32-bit id, which names its folder
// under <steam>/userdata, and a 64-bit Steam id, which is the 32-bit one plus
// 76561197960265728 (an individual account of the public universe); Steam's
// files and games' save folders use either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sfe::steam {

inline constexpr std::uint64_t steam_id64_base = 76561197960265728ULL;

// The 32-bit account id that `text` names: the decimal digits, without a
// leading zero, of a 32-bit account id or of a 64-bit Steam id. Nothing for
// anything else (0 is no account).
std::optional<std::uint32_t> account_id_of(std::string_view text);

// The 64-bit Steam id of an account, in decimal.
std::string steam_id64_text(std::uint32_t account);

}  // namespace sfe::steam
