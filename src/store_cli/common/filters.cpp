/*
 * Decides which games and users a run covers, and remembers for each filter value whether it has
 * matched yet. The flags run parallel to the value lists and are set as wants is called, so the
 * unmatched lists are meaningful only after the games and users have been put to it.
 */
#include "store_cli/common/filters.hpp"

#include "errors.hpp"

namespace sfe {

Filters::Filters(std::vector<std::string> games, std::vector<std::string> users)
    : games_(std::move(games)), users_(std::move(users)), game_matched_(games_.size()),
      user_matched_(users_.size()) {}

bool Filters::wants(const StoreGame& game) {
    if (games_.empty()) return true;
    bool wanted = false;
    // Goes on after a match: two values can name the same game, and each has to be marked.
    for (std::size_t i = 0; i < games_.size(); ++i)
        if (game.named_by(games_[i])) wanted = game_matched_[i] = true;
    return wanted;
}

bool Filters::wants(const UserSaveFolder& user) {
    if (users_.empty()) return true;
    std::string folder = path_text(user.path.filename());
    // A folder name without "_" is tried whole. Where no id comes of it, only the label can match.
    std::optional<std::string> id = hex_to_decimal(folder.substr(0, folder.find('_')));
    bool wanted = false;
    for (std::size_t i = 0; i < users_.size(); ++i)
        if (users_[i] == user.xbox_username_or_id || (id && users_[i] == *id)) wanted = user_matched_[i] = true;
    return wanted;
}

std::vector<std::string> Filters::unmatched_games() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < games_.size(); ++i)
        if (!game_matched_[i]) out.push_back(games_[i]);
    return out;
}

std::vector<std::string> Filters::unmatched_users() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < users_.size(); ++i)
        if (!user_matched_[i]) out.push_back(users_[i]);
    return out;
}

}  // namespace sfe
