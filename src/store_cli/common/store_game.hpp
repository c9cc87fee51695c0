// A game as savefile-store sees it: any package with a save store, named by
// its catalogue row where it has one. Every game's store has the same
// format; the catalogue adds a title and a layout rule.
#pragma once

#include "games/catalogue.hpp"

#include <string>
#include <string_view>

namespace sfe {

struct StoreGame {
    std::string package;                  // the package family name
    const CatalogueEntry* row = nullptr;  // nothing: outside the catalogue

    // The title archives are named after: the catalogue's, or for another
    // game the package family name's part before the first "_" (the
    // publisher's name for the app), in lower case.
    std::string archive_title() const;
    // The title where catalogued, else the package family name.
    std::string display_name() const;
    // Whether a --game value names this game: its title or its package
    // family name, ASCII letters in either case.
    bool named_by(std::string_view title_or_package) const;
};

StoreGame store_game(std::string package);

}  // namespace sfe
