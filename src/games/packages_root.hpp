// The folder that holds every installed app package's data folder:
// %LOCALAPPDATA%\Packages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sfe {

// The root for a given value of LOCALAPPDATA (nullopt: the variable is unset,
// and the reference stays unexpanded, a relative path that normally does not
// exist). The value is UTF-8.
std::filesystem::path packages_root_for(const std::optional<std::string>& localappdata);

// The root for this process's environment, read once when first asked.
const std::filesystem::path& packages_root();

}  // namespace sfe
