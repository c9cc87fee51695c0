// Which catalogued games are installed.
#pragma once

#include "games/catalogue.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace sfe {

// The catalogued games whose package data folder exists under `root`, in
// catalogue order. An entry of any kind counts; a link whose target is missing does not.
// A path that cannot be examined for another reason raises an IoError.
std::vector<const CatalogueEntry*> discover_games(const std::filesystem::path& root);

}  // namespace sfe
