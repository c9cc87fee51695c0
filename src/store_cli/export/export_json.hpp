// The report of savefile-store export as one JSON document, for scripts:
//
//   {"dry_run": false, "status": 4,
//    "archives": [{"game": "Hades", "package": "...", "store_package": "...",
//                  "user": "Player One", "folder": "1A_2B",
//                  "outcome": "written" | "would_write" | "no_saves" | "unchanged",
//                  "path": ".../hades_Player One_2024-03-05_14_07_09.zip" or null,
//                  "entries": [{"name": "Profile", "bytes": 5}], "bytes": 5,
//                  "archive_bytes": 120 or null,
//                  "left_out": [{"kind": "missing_file", "container": "...", "file": "...",
//                                "entry": null, "data_files": [], "reason": "..."}],
//                  "unchanged": ".../hades_Player One_2024-03-04_13_00_00.zip" or null,
//                  "removed": [".../hades_Player One_2024-03-01_13_00_00.zip"]}],
//    "failures": [{"game": "Hades", "user": "26" or null, "error": "..."}],
//    "unmatched": {"games": [], "users": []}}
//
// Texts are UTF-8 and exact; every member is always there, null where it
// has no value. "unchanged" is the archive that --if-changed found holding
// the same saves (then also "path", with "outcome" "unchanged"); "removed"
// lists the older archives that --keep removed, or in a dry run would.
#pragma once

#include "store_cli/export/store_export.hpp"

#include <nlohmann/json.hpp>

namespace sfe {

nlohmann::ordered_json export_json(const ExportReport& report, int status);

}  // namespace sfe
