// Fills in savefile-store's bash completion from its template: the line
// "@SFE_GAME_NAMES@" becomes the titles and then the package family names of
// the catalogue, one a line, each a word of the shell in single quotes. The
// build runs it, so that --game completes exactly the games the program
// knows.
//
//   make-completion TEMPLATE OUTPUT
#include "games/catalogue.hpp"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view placeholder = "@SFE_GAME_NAMES@";

// A word the shell reads back as `text`, whatever it holds: in single quotes,
// where nothing is special but the closing quote, each ' written as '\''.
std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string game_names() {
    std::vector<std::string_view> names;
    for (const sfe::CatalogueEntry& game : sfe::supported_xgp_apps) names.push_back(game.title);
    for (const sfe::CatalogueEntry& game : sfe::supported_xgp_apps) names.push_back(game.package);
    std::string lines;
    for (std::string_view name : names) lines += "    " + single_quoted(name) + "\n";
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make-completion TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "make-completion: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream out;
    std::string line;
    int filled = 0;
    while (std::getline(in, line)) {
        if (line == placeholder) {
            out << game_names();
            ++filled;
        } else {
            out << line << "\n";
        }
    }
    if (filled != 1) {
        std::cerr << "make-completion: " << argv[1] << " must hold the line " << placeholder << " once\n";
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        std::cerr << "make-completion: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
