// Which packages under a packages root hold a save store, catalogued or not.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

struct PackageStore {
    std::string package;  // the package family name: its folder's name
    // Why the package could not be examined (access denied, a link whose
    // target is missing); it may or may not hold a store.
    std::optional<std::string> error;
};

// The packages whose folder under `root` holds a save store (SystemAppData/
// wgs, a folder; links followed), and those that could not be examined, by
// name. One bad package never hides the others. A root that does not exist
// holds none; one that cannot be listed raises an IoError.
std::vector<PackageStore> store_packages(const std::filesystem::path& root);

}  // namespace sfe
