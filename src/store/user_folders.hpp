// Each user's save folder in a game's save store, and the label that names
// the user in the listing and the archive name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

class Console;

struct UserSaveFolder {
    std::string xbox_username_or_id;  // the gamertag, or the user id in decimal
    std::filesystem::path path;
};

// The save store of a package: {root}/{package}/SystemAppData/wgs.
std::filesystem::path save_store_path(const std::filesystem::path& packages_root,
                                      std::string_view package);

// The user folders of one game's store, in listing order. Shows the backups
// warning (once) when the store holds backups made by the Xbox app. A user
// folder whose first piece is not hexadecimal raises a FormatError.
std::vector<UserSaveFolder> find_user_containers(const std::filesystem::path& packages_root,
                                                 std::string_view package, Console& console);

// Hexadecimal digits (either case, any number of them) as decimal text;
// nothing for an empty or non-hexadecimal piece.
std::optional<std::string> hex_to_decimal(std::string_view hex);

}  // namespace sfe
