// The report of savefile-store salvage as one JSON document, for scripts:
//
//   {"dry_run": false, "status": 0,
//    "archives": [{"game": "Hades" (or the package family name, or "store \"...\""),
//                  "package": "SupergiantGamesLLC.Hades_q53c1yqmx7pha" or null,
//                  "store_package": "SupergiantGamesLLC.Hades_q53c1yqmx7pha" or null,
//                  "user": "Player One", "folder": "1A_2B",
//                  "outcome": "written" | "would_write" | "nothing_found" | "nothing_readable"
//                             | "failed",
//                  "path": ".../hades_Player One_salvage_2024-03-05_14_07_09.zip" or null,
//                  "entries": [{"name": "Hades/v2/Profile1.sav", "bytes": 39000,
//                               "modified": "2023-10-10T12:00:00Z",
//                               "kind": "older_list" | "unlisted" | "lost_container" | "two_files",
//                               "data_file": ".../1A_2B/0A1B.../5C2D..."}],
//                  "bytes": 39000, "archive_bytes": 39180 or null,
//                  "index_fault": null or "...",
//                  "skipped": [{"path": ".../1A_2B/0A1B.../desktop.ini", "reason": "..."}],
//                  "damaged": [{"path": ".../1A_2B/0A1B.../container.2", "reason": "..."}]}],
//    "failures": [{"game": "Hades" or null, "user": "26" or null, "error": "..."}],
//    "unmatched": {"games": [], "users": []}}
//
// One archive record per user folder read (or tried: "failed", with the
// failure under "failures"), with or without an archive.
// "package" is the package the archive is named after (null when nothing
// names one and the store folder's name does), "store_package" the one the
// user's index names (null when the index cannot be read). Entries are in
// archive order, newest first; "modified" is the data file's time in UTC.
// Texts are UTF-8 and exact; every member is always there, null where it
// has no value.
#pragma once

#include "store_cli/salvage/store_salvage.hpp"

#include <nlohmann/json.hpp>

namespace sfe {

nlohmann::ordered_json salvage_json(const SalvageReport& report, int status);

}  // namespace sfe
