// What a save store holds, user by user, as data: for the listing of
// savefile-store, in text or JSON. Reading goes through the same readers as
// an extraction; nothing is written and nobody is asked anything.
#pragma once

#include "store/container_index.hpp"
#include "store_cli/store_game.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

struct UserSummary {
    std::string label;          // the gamertag, or the user id in decimal
    std::string folder;         // the user folder's name, {user id in hex}_{...}
    std::string store_package;  // the package the user's index names
    std::uint64_t containers = 0;  // containers whose file list was read
    std::uint64_t files = 0;       // files whose data file is there
    std::uint64_t bytes = 0;       // their sizes, added up
    std::optional<std::int64_t> newest;  // the latest data-file time, seconds since 1970 (UTC)
    // Containers and files left out of an extraction. A file whose one data
    // file is missing counts as a missing file too.
    std::vector<StoreProblem> problems;
    // Why the user's store could not be read ("format: ..."), if it could not.
    std::optional<std::string> error;
};

struct StoreSummary {
    StoreGame game;
    std::filesystem::path store;  // the store folder, .../wgs
    bool has_backups = false;     // backups made by the Xbox app, which are skipped
    std::vector<UserSummary> users;  // by folder name
    std::optional<std::string> error;  // why the user folders could not be found
};

// One package's store under a packages root.
StoreSummary survey_package(const std::filesystem::path& packages_root, const std::string& package);

// Every package with a save store under the root, by package name.
std::vector<StoreSummary> survey_packages(const std::filesystem::path& packages_root);

// One user folder's summary; never raises for the store's own faults, which
// go into `error`.
UserSummary survey_user(const std::string& label, const std::filesystem::path& user_folder);

// "kind: message" for a failure, as reports show it.
std::string failure_text(const std::exception& e);

// 2024-03-05T14:07:09Z.
std::string utc_time_text(std::int64_t seconds_since_1970);

}  // namespace sfe
