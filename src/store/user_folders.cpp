/*
 * Finds the user folders in one game's save store and gives each a label. The store's listing is
 * sorted into backups and user folders; then the hexadecimal id at the front of a user folder's
 * name is turned into decimal, which serves for the gamertag lookup and stands as the label when
 * no gamertag is found. The backup callback runs between these two passes.
 */
#include "store/user_folders.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/folder_listing.hpp"
#include "store/identity_file.hpp"
#include "text.hpp"

#include <algorithm>

namespace sfe {

namespace fs = std::filesystem;

fs::path save_store_path(const fs::path& packages_root, std::string_view package) {
    return packages_root / path_from_utf8(package) / "SystemAppData" / "wgs";
}

std::optional<std::string> hex_to_decimal(std::string_view hex) {
    if (hex.empty()) return std::nullopt;
    // Little-endian base-10^9 limbs: ids of any width stay exact.
    std::vector<std::uint32_t> limbs{0};
    // Each digit multiplies the whole number by 16 and adds itself. In "3B9ACA00" the last digit
    // takes the limb 62500000 to 1000000000, which leaves 0 and carries 1 into a new limb.
    for (char c : hex) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else return std::nullopt;
        std::uint64_t carry = digit;
        for (auto& limb : limbs) {
            std::uint64_t v = std::uint64_t(limb) * 16 + carry;
            limb = std::uint32_t(v % 1'000'000'000);
            carry = v / 1'000'000'000;
        }
        if (carry) limbs.push_back(std::uint32_t(carry));
    }
    std::string out = std::to_string(limbs.back());
    // Lower limbs are padded to nine digits, or the limbs {0, 1} would read "10" and not
    // "1000000000".
    for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
        std::string part = std::to_string(*it);
        out += std::string(9 - part.size(), '0') + part;
    }
    return out;
}

UserFolders find_user_containers(const fs::path& packages_root, std::string_view package,
                                 const std::function<void()>& on_backups) {
    return find_user_folders_in(save_store_path(packages_root, package), packages_root, on_backups);
}

UserFolders find_user_folders_in(const fs::path& store, const fs::path& packages_root,
                                 const std::function<void()>& on_backups) {
    UserFolders result;
    // A store that is absent gives an empty result, not an error.
    if (platform::file_kind(store) != platform::FileKind::folder) return result;

    std::vector<fs::path> valid_user_dirs;
    for (const platform::FolderEntry& entry : platform::list_folder(store)) {
        if (entry.error) throw io_error("examine", entry.path, entry.error);
        if (!entry.is_folder) continue;
        std::string name = path_text(entry.path.filename());
        if (name == "t") continue;
        // Tested before the underscores are counted, so a backup with one underscore in its name
        // is not taken for a user.
        if (name.find("backup") != std::string::npos) {
            result.has_backups = true;
            continue;
        }
        if (std::count(name.begin(), name.end(), '_') == 1) valid_user_dirs.push_back(entry.path);
    }

    // Told before the users are labelled, which can fail.
    if (result.has_backups && on_backups) on_backups();
    for (const fs::path& dir : valid_user_dirs) {
        std::string name = path_text(dir.filename());
        // The name holds exactly one underscore here. If it comes first, the id is empty and is
        // refused below.
        std::string user_id_hex = name.substr(0, name.find('_'));
        std::optional<std::string> user_id = hex_to_decimal(user_id_hex);
        if (!user_id)
            throw Error(ErrorKind::Format, "user folder \"" + path_text(dir) +
                                               "\": \"" + user_id_hex +
                                               "\" is not a hexadecimal user id");
        std::optional<std::string> gamertag = get_xbox_user_name(packages_root, *user_id);
        result.users.push_back({gamertag ? *gamertag : *user_id, dir});
    }
    return result;
}

}  // namespace sfe
