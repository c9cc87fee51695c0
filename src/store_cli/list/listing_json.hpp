// The listing of savefile-store as one JSON document, for scripts:
//
//   {"packages_root": "..." or null, "store": null or ".../wgs", "error": null,
//    "stores": [
//     {"package": "..." or null, "title": "Hades" or null, "catalogued": true,
//      "store": ".../wgs", "backups": false, "error": null,
//      "users": [{"label": "Player One", "folder": "1A_2B", "store_package": "...",
//                 "containers": 2, "files": 3, "bytes": 1234,
//                 "newest": "2024-03-05T14:07:09Z" or null,
//                 "entries": 3, "entry_bytes": 1234, "error": null,
//                 "problems": [{"kind": "missing_file", "container": "...", "file": "...",
//                               "entry": null, "data_files": [], "reason": "..."}],
//                 "salvage": {"files": 2, "bytes": 4096} or null}]}],
//    "unmatched": {"games": [], "users": []}}
//
// "salvage" counts what savefile-store salvage would write: the files that
// the index no longer names (null when the user folder or its index cannot
// be read; it is read apart from the rest, so a missing index still gives
// counts). Texts are UTF-8 and exact; every member is always there, null
// where it has no value, also a count that could not be read.
#pragma once

#include "store_cli/list/store_survey.hpp"

#include <nlohmann/json.hpp>

namespace sfe {

nlohmann::ordered_json listing_json(const StoreSelection& selection, const Survey& survey);

// One thing left out, as listing and export documents show it.
nlohmann::ordered_json left_out_json(const LeftOut& left_out);

}  // namespace sfe
