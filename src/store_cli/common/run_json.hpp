// The frame that export's and salvage's JSON documents share:
//
//   {"dry_run": false, "status": 4, "archives": [...],
//    "failures": [{"game": "Hades" or null, "user": "26" or null, "error": "..."}],
//    "unmatched": {"games": [], "users": []}}
//
// Each command fills "archives" with its own records; both put in them
// "renamed": [{"from": "Dup/f", "to": "Dup/f~2"}], the entries whose name
// met an earlier entry's and got a suffix.
#pragma once

#include "store_cli/common/entry_names.hpp"
#include "store_cli/common/run_failure.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sfe {

nlohmann::ordered_json run_json(bool dry_run, int status, nlohmann::ordered_json archives,
                                const std::vector<RunFailure>& failures,
                                const std::vector<std::string>& unmatched_games,
                                const std::vector<std::string>& unmatched_users);

// The text, or null.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text);

nlohmann::ordered_json renamed_json(const std::vector<RenamedEntry>& renamed);

}  // namespace sfe
