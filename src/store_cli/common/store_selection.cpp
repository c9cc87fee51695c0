/*
 * Walks the selected stores and passes each to a callback, one at a time, with its users sorted
 * and filtered. A store given by folder is a single case that ends the walk; otherwise the
 * packages found under the root are taken in turn. A failure to find the users of one store
 * becomes text in its record, so the walk carries on.
 */
#include "store_cli/common/store_selection.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/folder_listing.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/common/store_packages.hpp"

#include <algorithm>

namespace sfe {

std::string store_display_name(const std::optional<StoreGame>& game, const std::filesystem::path& store) {
    return game ? game->display_name() : "store \"" + display_path(store) + "\"";
}

namespace fs = std::filesystem;

namespace {

void take_users(FoundStore& found, UserFolders folders, Filters& filters) {
    found.has_backups = folders.has_backups;
    // The same order on every system, whatever order the folder lists.
    std::sort(folders.users.begin(), folders.users.end(),
              [](const UserSaveFolder& a, const UserSaveFolder& b) { return a.path.filename() < b.path.filename(); });
    for (UserSaveFolder& u : folders.users)
        if (filters.wants(u)) found.users.push_back(std::move(u));
}

}  // namespace

void for_each_store(const StoreSelection& selection, Filters& filters, const std::function<void(FoundStore&)>& on_store) {
    // A store given by folder has no known game at this point, so the game filter is not asked
    // here.
    if (selection.store) {
        FoundStore found{std::nullopt, *selection.store, std::nullopt, false, {}};
        // The callback stays outside the try, so an error it raises reaches the caller and is not
        // recorded as the store's own.
        try {
            take_users(found, find_user_folders_in(*selection.store, selection.gamertags_root), filters);
        } catch (const Error& e) {
            found.error = e.what();
        }
        on_store(found);
        return;
    }
    for (const PackageStore& package : store_packages(selection.packages_root)) {
        check_interrupt();
        FoundStore found{store_game(package.package), save_store_path(selection.packages_root, package.package),
                         package.error, false, {}};
        // Filtered by game before the user folders are read, so an unwanted package costs no
        // further lookup and its error is not handed over either.
        if (!filters.wants(*found.game)) continue;
        if (!found.error) {
            try {
                take_users(found, find_user_containers(selection.packages_root, package.package), filters);
            } catch (const Error& e) {
                found.error = e.what();
            }
        }
        on_store(found);
    }
}

// Goes from the narrowest kind to the widest. The first two tests need one lookup each; the others
// list the folder and look one level down, with a store preferred to a packages folder if the
// children fit both.
FolderGuess guess_folder(const fs::path& folder) {
    auto is = [](const fs::path& p, platform::FileKind kind) {
        // A failed lookup counts as "no", since this is only a guess for a message.
        std::error_code ec;
        return platform::file_kind(p, ec) == kind && !ec;
    };
    if (is(folder / "containers.index", platform::FileKind::regular)) return FolderGuess::user_folder;
    if (is(folder / "SystemAppData" / "wgs", platform::FileKind::folder)) return FolderGuess::package_folder;
    std::vector<platform::FolderEntry> entries;
    try {
        entries = platform::list_folder(folder);
    } catch (const Error&) {
        return FolderGuess::unknown;
    }
    for (const platform::FolderEntry& e : entries)
        if (e.is_folder && is(e.path / "containers.index", platform::FileKind::regular)) return FolderGuess::store_folder;
    for (const platform::FolderEntry& e : entries)
        if (e.is_folder && is(e.path / "SystemAppData" / "wgs", platform::FileKind::folder))
            return FolderGuess::packages_folder;
    return FolderGuess::unknown;
}

// Returns a reference into `selection`, which must outlive its use.
const fs::path& selection_source(const StoreSelection& selection) {
    return selection.store ? *selection.store : selection.packages_root;
}

}  // namespace sfe
