// Which packages under a packages root hold a save store, catalogued or not.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sfe {

// The package family names whose folder under `root` holds a save store
// (SystemAppData/wgs, a folder; links followed), sorted by name. A root that
// does not exist holds none; one that cannot be listed raises an IoError.
std::vector<std::string> store_packages(const std::filesystem::path& root);

}  // namespace sfe
