#include "games/discovery.hpp"

#include "errors.hpp"
#include "games/catalogue.hpp"
#include "text.hpp"

namespace sfe {

std::vector<std::string> discover_games(const std::filesystem::path& root) {
    std::vector<std::string> titles;
    for (const auto& app : supported_xgp_apps) {
        std::filesystem::path package = root / path_from_utf8(app.package);
        std::error_code ec;
        // status() follows links: a dangling link reports not_found.
        auto st = std::filesystem::status(package, ec);
        if (ec && st.type() != std::filesystem::file_type::not_found)
            throw io_error("examine", package, ec);
        if (std::filesystem::exists(st)) titles.emplace_back(app.title);
    }
    return titles;
}

}  // namespace sfe
