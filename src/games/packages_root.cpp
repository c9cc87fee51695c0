#include "games/packages_root.hpp"

#include "platform/environment.hpp"
#include "platform/system.hpp"
#include "text.hpp"

namespace sfe {

std::filesystem::path packages_root_for(const std::optional<std::string>& localappdata) {
    // An unset variable is left unexpanded, as Windows does with
    // "%LOCALAPPDATA%\Packages": one relative folder name.
    if (!localappdata) return path_from_utf8("%LOCALAPPDATA%\\Packages");
    // The value followed by a separator and "Packages"; a value that already
    // ends in a separator gives the same root. An empty value gives the folder
    // at the root of the current drive.
    std::string value = *localappdata;
    auto is_separator = [](char c) { return c == '/' || (platform::windows && c == '\\'); };
    while (!value.empty() && is_separator(value.back())) value.pop_back();
    return path_from_utf8(value + platform::path_separator + "Packages");
}

const std::filesystem::path& packages_root() {
    static const std::filesystem::path root = packages_root_for(platform::environment_variable("LOCALAPPDATA"));
    return root;
}

}  // namespace sfe
