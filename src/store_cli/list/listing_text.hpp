// The listing of savefile-store as a readable table, one block per store.
// Names from the stores are shown with their control and line-reordering
// characters made visible; the JSON form keeps them exact.
#pragma once

#include "store_cli/list/store_survey.hpp"

#include <string>
#include <vector>

namespace sfe {

// The lines of the listing (no line ends).
std::vector<std::string> listing_text(const StoreSelection& selection, const Survey& survey);

}  // namespace sfe
