// Where the saves that `savefile-store place` puts in a folder come from:
// one game and one user of a store, chosen as `export` chooses them
// (--packages or --store, --game, --user), laid out as export lays them out;
// or an archive that export or the extractor wrote (--from), checked first
// (its saves' bytes as they are placed), its game told by its name or by
// --game.
#pragma once

#include "games/catalogue.hpp"
#include "core/place/place_files.hpp"
#include "core/place/place_plan.hpp"
#include "store_cli/common/run_failure.hpp"
#include "store_cli/common/store_selection.hpp"
#include "store_cli/common/user_plan.hpp"
#include "zip/zip_check.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

struct PlaceSource {
    std::string game;                    // the title, or the package family name
    std::optional<std::string> package;  // where known
    const CatalogueEntry* row = nullptr; // nothing: outside the catalogue
    std::string archive_title;           // what the backup archive's name starts with
    std::string user;                    // the label: gamertag or numeric id
    bool from_archive = false;
    std::filesystem::path path;          // the user's folder in the store, or the archive
    std::vector<PlaceItem> items;        // the saves, in order
    std::vector<LeftOut> left_out;       // what a store gives that cannot be placed (export leaves it out too)
    OpenSave open;                       // opens the i-th item's bytes
    std::shared_ptr<void> keep;          // what `open` reads from
};

// A game and user the selection matched, when it matched more than one.
struct SourceMatch {
    std::string game;
    std::string user;
    std::filesystem::path folder;  // the user's folder in the store
};

struct StoreSources {
    std::optional<PlaceSource> source;  // exactly one game and user matched
    std::vector<SourceMatch> matches;   // every one matched (more than one: nothing is chosen)
    std::vector<RunFailure> failures;   // stores and users that could not be read
    std::vector<std::string> unmatched_games, unmatched_users;
};

// The one game and user the selection names, with their saves as export
// would write them. Raises IoError only when the packages folder itself
// cannot be listed.
StoreSources saves_from_store(const StoreSelection& selection);

// The saves in an archive, checked whole first; `game` (a --game value)
// names its game, else the archive's name does. Raises Error(Archive) for
// an archive that is damaged or holds what cannot be read back (compressed
// entries), IoError when it cannot be read.
// The user's label in an archive's name after the game's prefix: what stands
// before "_YYYY-MM-DD_HH_MM_SS" (and "-N") ".zip", or before "_salvage_..."
// and "_before-place_..."; a browser's " (N)" before ".zip" (a second
// download of the file) is no part of it. Nothing when the name is not of
// that form.
std::optional<std::string> archive_name_label(std::string rest);

// An archive that holds no saves to place: the store's containers as they
// are (export --raw), or entries that no game's rule could have made for the
// game it would be placed as (another game's archive). The run refuses it as
// the wrong input, naming what to give instead.
class NotPlaceableArchive : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises NotPlaceableArchive for such an archive. With
// StoredData::left_to_reader the bytes of the saves are not read here: each
// save's CRC-32 is checked as it is placed (before any file is renamed into
// place), and one that does not have it says the archive is damaged.
PlaceSource saves_from_archive(const std::filesystem::path& archive, const std::optional<std::string>& game,
                               StoredData stored = StoredData::checked);

// Whether the game's rule can make an entry of this name: the suffix the
// rule appends, and as many folders as it gives a save (none for the files
// of one container or a save put together from pieces; a container's
// folder for those that keep one). A game outside the catalogue: any name.
bool rule_can_name(const CatalogueEntry* row, std::string_view entry);

}  // namespace sfe
