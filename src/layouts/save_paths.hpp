// Which containers and files of a user's store make up a game's save files,
// and under which names they go into the archive.
#pragma once

#include "games/catalogue.hpp"
#include "layouts/chunked_saves.hpp"
#include "layouts/save_entry.hpp"
#include "store/containers.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace sfe {

// The rule is chosen by the package that the user's index names. Raises
// Error(Unsupported) for a package outside the catalogue, Error(Layout) where
// a rule needs a file that a container lacks. May write files into temp_dir.
// Takes the containers over (pass them with std::move where they are not
// needed after).
std::vector<SaveEntry> get_save_paths(std::string_view store_pkg_name, std::vector<Container> containers,
                                      const std::filesystem::path& temp_dir);

// The same with the rule and the entry-name suffix given. A save of pieces
// whose piece cannot be read is left out and told to `on_unreadable` where
// it is given, and raises otherwise.
std::vector<SaveEntry> get_save_paths(LayoutRule rule, std::string_view suffix, std::vector<Container> containers,
                                      const std::filesystem::path& temp_dir,
                                      const UnreadablePiece& on_unreadable = {});

// A container name without its leading digits (any Unicode digit), followed
// by nothing; a name made only of digits keeps them all.
std::string strip_leading_digits(const std::string& name);

}  // namespace sfe
