// The games this program knows: display title and the package family name
// under which Windows installs each one, in the order games are listed.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sfe {

struct CatalogueEntry {
    std::string_view title;
    std::string_view package;
};

extern const std::array<CatalogueEntry, 20> supported_xgp_apps;

// The package family name of a catalogued title, compared exactly.
std::optional<std::string_view> package_of(std::string_view title);

}  // namespace sfe
