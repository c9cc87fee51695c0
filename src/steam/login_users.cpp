/*
 * Maps the accounts in a parsed loginusers.vdf to their names, skipping entries that lack a usable
 * key or name.
 */
#include "steam/login_users.hpp"

#include "steam/account_id.hpp"

namespace sfe::steam {

std::map<std::uint32_t, std::string> persona_names(const VdfNode& login_users) {
    std::map<std::uint32_t, std::string> out;
    const VdfNode* users = login_users.find("users");
    if (!users || !users->block) return out;
    for (const VdfNode& user : users->entries) {
        if (!user.block) continue;
        std::optional<std::uint32_t> account = account_id_of(user.key);
        std::optional<std::string_view> persona = user.text_of("PersonaName");
        // emplace keeps the first name if an account occurs twice, say as 39734273 and as
        // 76561198000000001.
        if (account && persona && !persona->empty()) out.emplace(*account, std::string(*persona));
    }
    return out;
}

}  // namespace sfe::steam
