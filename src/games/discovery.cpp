/*
 * Tests each catalogue row's package folder under the root and collects pointers to the rows
 * themselves, so the results stay valid after the call.
 */
#include "games/discovery.hpp"

#include "errors.hpp"
#include "games/catalogue.hpp"
#include "platform/file_kind.hpp"
#include "text.hpp"

namespace sfe {

std::vector<const CatalogueEntry*> discover_games(const std::filesystem::path& root) {
    std::vector<const CatalogueEntry*> games;
    // By reference, since &app is kept.
    for (const auto& app : supported_xgp_apps) {
        std::filesystem::path package = root / path_from_utf8(app.package);
        // Links are followed: a dangling link is absent.
        if (platform::file_kind(package) != platform::FileKind::absent) games.push_back(&app);
    }
    return games;
}

}  // namespace sfe
