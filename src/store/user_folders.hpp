// Each user's save folder in a game's save store, and the label that names
// the user in the listing and the archive name.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

struct UserSaveFolder {
    std::string xbox_username_or_id;  // the gamertag, or the user id in decimal
    std::filesystem::path path;
};

// The save store of a package: {root}/{package}/SystemAppData/wgs.
std::filesystem::path save_store_path(const std::filesystem::path& packages_root,
                                      std::string_view package);

struct UserFolders {
    std::vector<UserSaveFolder> users;  // in listing order
    bool has_backups = false;  // the store holds backups made by the Xbox app
};

// The user folders of one game's store. `on_backups` is called once when the
// store holds backups, before the users are labelled. A user folder whose
// first piece is not hexadecimal raises a FormatError.
UserFolders find_user_containers(const std::filesystem::path& packages_root, std::string_view package,
                                 const std::function<void()>& on_backups = {});

// The same for a store folder (".../wgs") wherever it lies; gamertags are
// looked up under `packages_root`.
UserFolders find_user_folders_in(const std::filesystem::path& store, const std::filesystem::path& packages_root,
                                 const std::function<void()>& on_backups = {});

// Hexadecimal digits (either case, any number of them) as decimal text;
// nothing for an empty or non-hexadecimal piece.
std::optional<std::string> hex_to_decimal(std::string_view hex);

}  // namespace sfe
