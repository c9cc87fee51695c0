// The accounts that have signed in to Steam on this machine, from
// <steam>/config/loginusers.vdf:
//
//     "users" { "76561198000000001" { "AccountName" "..." "PersonaName" "Ann" ... } }
//
// Its keys are 64-bit Steam ids. The persona name is the name the person
// chose to be shown as: untrusted text, made harmless by whoever shows it.
#pragma once

#include "steam/vdf.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace sfe::steam {

// The persona names by 32-bit account id; entries whose key is no account id
// or that have no persona name are left out.
std::map<std::uint32_t, std::string> persona_names(const VdfNode& login_users);

}  // namespace sfe::steam
