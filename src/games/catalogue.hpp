// The games this program knows, one row each: display title, the package
// family name under which Windows installs the game, and how the game keeps
// its saves in the store. The rows are in the order games are listed; adding
// a game is adding its row (and, for a new way of keeping saves, its rule in
// src/layouts/).
#pragma once

#include "games/steam_version.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace sfe {

// How a game's containers become archive entries.
enum class LayoutRule {
    SingleFile,        // one entry per container: its first file, named after the container
    FirstContainer,    // the files of the first container, under their own names
    ChunkFolders,      // a folder per container: its files and a file holding its name
    DigitStripped,     // as SingleFile, the container name without its leading digits
    ContainerFolders,  // every file, as "container/file"
    ChunkedSaves,      // each container one save, put together from its pieces
    Raw,               // every file, as "container/file", for games outside the catalogue
};

struct CatalogueEntry {
    std::string_view title;
    std::string_view package;
    LayoutRule rule;
    std::string_view suffix;  // appended to every entry name the rule makes
    const SteamVersion* steam = nullptr;  // where the Steam version keeps its saves; nullptr: unknown
};

extern const std::span<const CatalogueEntry> supported_xgp_apps;

// The row of a title or of a package family name, compared exactly; nothing
// outside the catalogue.
const CatalogueEntry* game_by_title(std::string_view title);
const CatalogueEntry* game_by_package(std::string_view package);

// The package family name of a catalogued title.
std::optional<std::string_view> package_of(std::string_view title);

}  // namespace sfe
