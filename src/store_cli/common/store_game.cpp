/*
 * Pairs a package with its catalogue row, if it has one, and derives names and matching from the
 * two.
 */
#include "store_cli/common/store_game.hpp"

#include <algorithm>
#include <cctype>

namespace sfe {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

StoreGame store_game(std::string package) {
    // Looked up before the return moves `package` away.
    const CatalogueEntry* row = game_by_package(package);
    return {std::move(package), row};
}

std::string StoreGame::archive_title() const {
    if (row) return std::string(row->title);
    // Without a "_", find gives npos and substr keeps the whole name. "Studio.Game_abc" becomes
    // "studio.game".
    std::string name = package.substr(0, package.find('_'));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string StoreGame::display_name() const { return row ? std::string(row->title) : package; }

bool StoreGame::named_by(std::string_view name) const {
    return same_ignoring_case(name, package) || (row && same_ignoring_case(name, row->title));
}

}  // namespace sfe
