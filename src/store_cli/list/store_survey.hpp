// What the save stores hold, user by user, as data: for `savefile-store
// list`, in text or JSON. Reading goes through the same readers and the
// same plan as an export, so that what the listing says is left out is what
// an export leaves out. Nothing is written into the store, and nobody is
// asked anything.
#pragma once

#include "store_cli/common/store_game.hpp"
#include "store_cli/common/store_selection.hpp"
#include "store_cli/common/user_plan.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

struct UserSummary {
    std::string label;   // the gamertag, or the user id in decimal
    std::string folder;  // the user folder's name, {user id in hex}_{...}
    std::optional<std::string> store_package;  // the package the user's index names
    std::optional<StoreCounts> counts;         // nothing when the store could not be read
    // What an export would write, and what it would leave out.
    std::optional<std::uint64_t> entries, entry_bytes;
    std::vector<LeftOut> left_out;
    // The saves an export would write, named as its archive names them.
    struct Save {
        std::string name;
        std::uint64_t bytes = 0;
    };
    std::vector<Save> saves;
    // What salvage would find: the files that the index no longer names,
    // counted without reading their bytes; nothing when the user folder or
    // its index cannot be read, and then why.
    struct SalvageCounts {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
    };
    std::optional<SalvageCounts> salvage;
    std::optional<std::string> salvage_error;
    // Why the user's store could not be read, if it could not.
    std::optional<std::string> error;
};

struct StoreSummary {
    std::optional<StoreGame> game;  // the package whose folder holds the store
    std::filesystem::path store;    // the store folder, .../wgs
    bool has_backups = false;       // backups made by the Xbox app, which are skipped
    std::vector<UserSummary> users;     // by folder name
    std::optional<std::string> error;   // why the store or its users could not be found

    // The package that names the store: its folder's, or for a store given
    // by folder the one its users' indexes name (nothing when they differ).
    std::optional<std::string> package() const;
};

struct Survey {
    std::optional<std::string> error;  // the packages folder cannot be listed
    std::vector<StoreSummary> stores;
    std::vector<std::string> unmatched_games, unmatched_users;
};

// Every store the selection names, by package name.
Survey survey_stores(const StoreSelection& selection);

// One user folder's summary; never raises for the store's own faults, which
// go into `error`.
UserSummary survey_user(const UserSaveFolder& user);

// 2024-03-05T14:07:09Z.
std::string utc_time_text(std::int64_t seconds_since_1970);

}  // namespace sfe
