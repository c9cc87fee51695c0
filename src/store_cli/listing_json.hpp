// The listing of savefile-store as one JSON document, for scripts:
//
//   {"packages_root": "...", "stores": [
//     {"package": "...", "title": "Hades" or null, "catalogued": true,
//      "store": ".../wgs", "backups": false, "error": null,
//      "users": [{"label": "Player One", "folder": "1A_2B", "store_package": "...",
//                 "containers": 2, "files": 3, "bytes": 1234,
//                 "newest": "2024-03-05T14:07:09Z" or null, "error": null,
//                 "problems": [{"kind": "missing_file", "container": "...",
//                               "file": "...", "data_files": []}]}]}]}
//
// Texts are UTF-8; every member is always there, null where it has no value.
#pragma once

#include "store_cli/store_survey.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

namespace sfe {

nlohmann::ordered_json listing_json(const std::filesystem::path& packages_root, const std::vector<StoreSummary>& stores);

}  // namespace sfe
