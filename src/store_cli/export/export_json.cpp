/*
 * Turns an export report into one JSON document: archive_json() builds an object for each archive,
 * and export_json() hands the list, with the failures and unmatched names, to run_json(). The
 * ordered JSON type keeps members in the order they are written here, so moving a line changes the
 * output.
 */
#include "store_cli/export/export_json.hpp"

#include "errors.hpp"
#include "store_cli/common/run_json.hpp"
#include "store_cli/list/listing_json.hpp"

namespace sfe {

namespace {

using json = nlohmann::ordered_json;

const char* outcome_name(ExportedArchive::Outcome o) {
    switch (o) {
    case ExportedArchive::Outcome::written: return "written";
    case ExportedArchive::Outcome::would_write: return "would_write";
    case ExportedArchive::Outcome::no_saves: return "no_saves";
    case ExportedArchive::Outcome::unchanged: return "unchanged";
    }
    // Reached only by a value outside the cases above; with no default case, a compiler can warn
    // when a new outcome is not handled.
    return "unknown";
}

json archive_json(const ExportedArchive& a) {
    // Each list starts as an explicit array, so an empty one prints as [] and not null.
    json entries = json::array();
    for (const WrittenEntry& e : a.entries) entries.push_back({{"name", e.name}, {"bytes", e.bytes}});
    json left_out = json::array();
    for (const LeftOut& l : a.left_out) left_out.push_back(left_out_json(l));
    json removed = json::array();
    for (const std::filesystem::path& r : a.removed) removed.push_back(path_text(r));
    json kept = json::array();
    for (const KeptForLeftOut& k : a.kept) kept.push_back({{"path", path_text(k.path)}, {"holds", k.holds}});
    // Both branches of each choice are wrapped in json to give them one type. An archive_bytes of
    // 0 prints as 0; only an absent one is null.
    return {{"game", a.game},
            {"package", a.package ? json(*a.package) : json(nullptr)},
            {"store_package", a.store_package.empty() ? json(nullptr) : json(a.store_package)},
            {"user", a.user},
            {"folder", a.folder},
            {"outcome", outcome_name(a.outcome)},
            {"path", a.path.empty() ? json(nullptr) : json(path_text(a.path))},
            {"entries", entries},
            {"bytes", a.bytes},
            {"archive_bytes", a.archive_bytes ? json(*a.archive_bytes) : json(nullptr)},
            {"left_out", left_out},
            {"renamed", renamed_json(a.renamed)},
            {"unchanged", a.unchanged ? json(path_text(*a.unchanged)) : json(nullptr)},
            {"removed", removed},
            {"kept", kept}};
}

}  // namespace

// The status is taken as given, not worked out from the report.
json export_json(const ExportReport& report, int status) {
    json archives = json::array();
    for (const ExportedArchive& a : report.archives) archives.push_back(archive_json(a));
    return run_json(report.dry_run, status, std::move(archives), report.failures, report.unmatched_games,
                    report.unmatched_users);
}

}  // namespace sfe
