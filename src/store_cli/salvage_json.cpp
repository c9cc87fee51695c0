/*
 * Turns a finished salvage report into one JSON document. Each archive becomes an object in
 * archive_json, with two small helpers for optional texts and lists of notes, and salvage_json
 * hands the array to run_json with the run's status, failures and unmatched names. The JSON type
 * is the ordered one, so keys come out in the order written here, and an absent value is written
 * as null rather than dropped, so the archive objects share one set of keys.
 */
#include "store_cli/salvage_json.hpp"

#include "errors.hpp"
#include "store_cli/run_json.hpp"
#include "store_cli/store_survey.hpp"

namespace sfe {

namespace {

using json = nlohmann::ordered_json;

// An absent text becomes null while a present but empty one stays "", so a reader can tell them
// apart.
json salvage_optional_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

json notes_json(const std::vector<SalvageNote>& notes) {
    // Starting from an explicit array makes an empty list print as [], where a default json value
    // would print null.
    json out = json::array();
    for (const SalvageNote& n : notes) out.push_back({{"path", path_text(n.path)}, {"reason", n.reason}});
    return out;
}

json archive_json(const SalvageArchive& a) {
    json entries = json::array();
    for (const SalvagedEntry& e : a.entries)
        entries.push_back({{"name", e.name},
                           {"bytes", e.bytes},
                           {"modified", utc_time_text(e.modified)},
                           {"kind", leftover_kind_name(e.kind)},
                           {"data_file", path_text(e.data_file)}});
    return {{"game", a.game},
            {"package", salvage_optional_text(a.package)},
            {"store_package", salvage_optional_text(a.store_package)},
            {"user", a.user},
            {"folder", a.folder},
            {"outcome", salvage_outcome_name(a.outcome)},
            {"path", a.path.empty() ? json(nullptr) : json(path_text(a.path))},
            {"entries", entries},
            {"bytes", a.bytes},
            {"archive_bytes", a.archive_bytes ? json(*a.archive_bytes) : json(nullptr)},
            {"index_fault", salvage_optional_text(a.index_fault)},
            {"skipped", notes_json(a.skipped)},
            {"damaged", notes_json(a.damaged)}};
}

}  // namespace

json salvage_json(const SalvageReport& report, int status) {
    json archives = json::array();
    for (const SalvageArchive& a : report.archives) archives.push_back(archive_json(a));
    return run_json(report.dry_run, status, std::move(archives), report.failures, report.unmatched_games,
                    report.unmatched_users);
}

}  // namespace sfe
