// The report of savefile-store verify as one JSON document, for scripts:
//
//   {"against_store": true, "status": 4,
//    "archives": [{"path": "D:\\Saves\\hades_Player One_2024-03-05_14_07_09.zip",
//                  "readable": true, "error": null, "good": true, "entries": 2,
//                  "problem_count": 9,
//                  "problems": [{"entry": 0 or null, "offset": 1234, "what": "..."}],
//                  "problem_entries": [{"index": 0, "name": "Profile", "problems": 7}],
//                  "unlisted_problems": 2,
//                  "store": null or
//                           {"matched": true, "game": "Hades" or null, "package": "..." or null,
//                            "user": "Player One" or null, "folder": "1A_2B" or null,
//                            "compared": true, "same": false, "same_order": true,
//                            "entries": [{"name": "Profile", "state": "changed",
//                                         "archive_bytes": 5, "archive_crc": 2345678901,
//                                         "store_bytes": 6, "store_crc": null}],
//                            "left_out": [{"kind": "missing_file", ...}]}}],
//    "failures": [{"game": "Hades", "user": "26" or null, "error": "..."}],
//    "unmatched": {"games": [], "users": []}}
//
// "readable" is false (and "error" says why) when the archive could not be
// read at all; "good" is true when it was read whole without a problem.
// "problem_count" counts every problem found; "problems" shows the first
// ones, at most a few per entry and a few dozen per archive, each with the
// index of its entry in the central directory (null for one of no entry),
// and "problem_entries" names each entry they refer to once, with the
// number of problems it has in all. "unlisted_problems" counts the problems
// neither shown nor of an entry named there.
// "store" is null without --against-store; "matched" false when the archive's
// name is no game and user's of the selection (the other members are then
// null, false or empty). "state" is "same", "changed", "only_in_archive" or
// "only_in_store"; a CRC-32 is a number, null where it was not read (an
// entry on one side only, or whose sizes differ). Texts are UTF-8 and exact;
// every member is always there.
#pragma once

#include "store_cli/verify/verify_command.hpp"

#include <nlohmann/json.hpp>

namespace sfe {

nlohmann::ordered_json verify_json(const VerifyReport& report, int status);

}  // namespace sfe
