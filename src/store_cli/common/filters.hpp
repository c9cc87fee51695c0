// The --game and --user filters of savefile-store's commands, and which of
// them matched anything: a filter that matches nothing is said, so that a
// misspelt scheduled backup does not go unnoticed.
#pragma once

#include "store/user_folders.hpp"
#include "store_cli/common/store_game.hpp"

#include <string>
#include <vector>

namespace sfe {

class Filters {
public:
    Filters(std::vector<std::string> games, std::vector<std::string> users);

    // No --game: every game. A game is named by its title or its package
    // family name, ASCII letters in either case.
    bool wants(const StoreGame& game);
    // No --user: every user. A user is named by the label (gamertag or
    // numeric id) or by the numeric id also when a gamertag labels it.
    bool wants(const UserSaveFolder& user);

    // The filters that matched nothing so far, as given.
    std::vector<std::string> unmatched_games() const;
    std::vector<std::string> unmatched_users() const;

private:
    std::vector<std::string> games_, users_;
    std::vector<bool> game_matched_, user_matched_;
};

}  // namespace sfe
