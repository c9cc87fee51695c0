// The JSON document of `savefile-store place --json`:
//
//   {"dry_run": false, "status": 0, "game": "Hades", "package": "...", "user": "Player One",
//    "source": {"kind": "store" or "archive", "path": "..."},
//    "refusal": null, "note": null,
//    "destination": {"folder": "...", "account": null, "persona": null, "steam_cloud": false,
//                    "files": 2, "newest": "2024-03-05T14:07:09Z"} or null,
//    "candidates": [same as destination ...], "matches": [{"game", "user", "folder"}],
//    "plan": [{"entry": "Profile1.sav", "action": "replace", "path": "...", "bytes": 5,
//              "replaced_bytes": 4, "reason": null, "notes": ["..."]}] or null,
//    "left_out": [...], "backup": {"path": "...", "entries": ["Profile1.sav"], "archive_bytes": 130} or null,
//    "outcome": "placed", "placed": ["..."], "not_restored": [{"path": "...", "what": "..."}],
//    "error": null, "failures": [...], "unmatched": {"games": [], "users": []}}
//
// `action` is add, replace, never_placed or refused; `outcome` not_placed,
// would_place, placed, undone or not_undone. `notes` tell what else the
// plan knows of a file: a replaced file that is read-only or has other
// names (hard links), a save whose name differs in case from the file it
// replaces.
#pragma once

#include "core/place/place_report.hpp"

#include <nlohmann/json.hpp>

namespace sfe {

nlohmann::ordered_json place_json(const PlaceReport& report, int status);

}  // namespace sfe
