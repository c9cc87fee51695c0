// Which stores and users a savefile-store command reads: every package's
// store under a packages folder, or one store folder lying anywhere (a
// backup, a copy from another PC), narrowed by --game and --user.
#pragma once

#include "store/user_folders.hpp"
#include "store_cli/common/filters.hpp"
#include "store_cli/common/store_game.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

struct StoreSelection {
    std::filesystem::path packages_root;         // read when no store is given
    std::optional<std::filesystem::path> store;  // one store folder, .../wgs
    // Gamertags of a store given by folder are looked up under this root.
    std::filesystem::path gamertags_root;
    std::vector<std::string> games;  // titles or package family names; none: every game
    std::vector<std::string> users;  // labels or decimal user ids; none: every user
};

// The same stores narrowed to one game and one user, as --game and --user
// narrow them; nothing for either keeps every one.
inline StoreSelection narrowed_to(StoreSelection selection, const std::optional<std::string>& game,
                                  const std::optional<std::string>& user) {
    selection.games.clear();
    selection.users.clear();
    if (game) selection.games.push_back(*game);
    if (user) selection.users.push_back(*user);
    return selection;
}

struct FoundStore {
    // The package whose folder holds the store; nothing for a store given
    // by folder, whose users' indexes name the game.
    std::optional<StoreGame> game;
    std::filesystem::path store;  // .../wgs
    // Why the package or store could not be examined or its users found;
    // there are no users then.
    std::optional<std::string> error;
    bool has_backups = false;            // backups made by the Xbox app, which are skipped
    std::vector<UserSaveFolder> users;   // the users wanted, by folder name
};

// How messages name a store: its game's title, or for a store given by
// folder "store "FOLDER"".
std::string store_display_name(const std::optional<StoreGame>& game, const std::filesystem::path& store);
inline std::string store_display_name(const FoundStore& found) { return store_display_name(found.game, found.store); }

// Hands over each store the selection names, with the users the filters
// want, one at a time. A package that cannot be examined comes with its
// error, and the others follow. Raises IoError only when the packages
// folder itself cannot be listed.
void for_each_store(const StoreSelection& selection, Filters& filters,
                    const std::function<void(FoundStore&)>& on_store);

// What a folder named on the command line looks like, to tell a user who
// named the wrong kind which option they meant.
enum class FolderGuess {
    packages_folder,  // holds packages with save stores (for --packages)
    package_folder,   // one package's folder: its store is SystemAppData/wgs
    store_folder,     // a store: user folders with their indexes (for --store)
    user_folder,      // one user's folder: it holds containers.index
    unknown,
};
FolderGuess guess_folder(const std::filesystem::path& folder);

// Where the selection reads, for messages: the store folder or the
// packages folder.
const std::filesystem::path& selection_source(const StoreSelection& selection);

}  // namespace sfe
