// The listing of savefile-store as a readable table, one block per store.
#pragma once

#include "store_cli/store_survey.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace sfe {

// The lines of the listing (no line ends).
std::vector<std::string> listing_text(const std::filesystem::path& packages_root,
                                      const std::vector<StoreSummary>& stores);

}  // namespace sfe
