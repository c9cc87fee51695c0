/*
 * Turns the report of a place run into one JSON document and hands it back; the report itself is
 * only read. Parts that a run may lack, such as the plan, the backup or the destination, become
 * null, while the lists stay arrays even when they are empty, so the same top-level keys are there
 * after every run. Small helpers give a folder and a plan their shape, and place_json joins their
 * results with the rest of the report.
 */
#include "store_cli/place/place_json.hpp"

#include "errors.hpp"
#include "store_cli/list/listing_json.hpp"
#include "store_cli/list/store_survey.hpp"

namespace sfe {

namespace {

using json = nlohmann::ordered_json;

// An empty string becomes null instead of "", so a reader has one test for a value that is not
// there.
json null_when_empty(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// Used for the destination and for each candidate, which keeps the two in the same shape. A folder
// with no newest time gets null.
json folder_json(const PlaceFolder& f) {
    return {{"folder", path_text(f.folder)},
            {"account", null_when_empty(f.account)},
            {"persona", null_when_empty(f.persona)},
            {"steam_cloud", f.steam_cloud},
            {"files", f.files},
            {"newest", f.newest ? json(utc_time_text(*f.newest)) : json(nullptr)}};
}

json plan_json(const PlacePlan& plan) {
    json files = json::array();
    // The path is null for an entry refused because of its name, as the plan gives it no
    // destination. replaced_bytes is a number for a replace alone: replacing an empty file gives
    // 0, adding a file gives null, and the two stay apart.
    for (const PlannedFile& f : plan.files)
        files.push_back({{"entry", f.entry},
                         {"action", action_name(f.action)},
                         {"path", f.destination.empty() ? json(nullptr) : json(path_text(f.destination))},
                         {"bytes", f.bytes},
                         {"replaced_bytes", f.action == PlannedFile::Action::replace ? json(f.replaced_bytes) : json(nullptr)},
                         {"reason", null_when_empty(f.reason)},
                         {"notes", f.notes}});
    return files;
}

}  // namespace

const char* place_outcome_name(PlaceReport::Outcome outcome) {
    // There is no default label, so a compiler that warns of unhandled enumerators can point at a
    // newly added outcome. A value outside the enumerators falls through to the return below.
    switch (outcome) {
    case PlaceReport::Outcome::not_placed: return "not_placed";
    case PlaceReport::Outcome::would_place: return "would_place";
    case PlaceReport::Outcome::placed: return "placed";
    case PlaceReport::Outcome::in_place: return "in_place";
    case PlaceReport::Outcome::undone: return "undone";
    case PlaceReport::Outcome::not_undone: return "not_undone";
    }
    return "unknown";
}

json place_json(const PlaceReport& r, int status) {
    json candidates = json::array();
    for (const PlaceFolder& c : r.candidates) candidates.push_back(folder_json(c));
    json matches = json::array();
    for (const SourceMatch& m : r.matches)
        matches.push_back({{"game", m.game}, {"user", m.user}, {"folder", path_text(m.folder)}});
    json left_out = json::array();
    for (const LeftOut& l : r.left_out) left_out.push_back(left_out_json(l));
    // Stays null unless the report has a backup; an empty object would look like a backup without
    // a path.
    json backup = nullptr;
    if (r.backup) {
        backup = {{"path", path_text(r.backup->path)},
                  {"entries", r.backup->entries},
                  {"archive_bytes", r.backup->bytes}};
    }
    json placed = json::array();
    for (const std::filesystem::path& p : r.placed) placed.push_back(path_text(p));
    json undone = json::array();
    for (const std::filesystem::path& p : r.undone) undone.push_back(path_text(p));
    json not_restored = json::array();
    for (const NotRestored& n : r.not_restored) not_restored.push_back({{"path", path_text(n.path)}, {"what", n.what}});
    json failures = json::array();
    for (const RunFailure& f : r.failures)
        failures.push_back({{"game", null_when_empty(f.game)},
                            {"user", f.user ? json(*f.user) : json(nullptr)},
                            {"error", f.error}});
    // The ordered json type keeps the keys as they are written here, so moving a line moves its
    // key in the output. The source is one object or null as a whole, decided by whether its path
    // is empty.
    return {{"dry_run", r.dry_run},
            {"status", status},
            {"game", null_when_empty(r.game)},
            {"package", r.package ? json(*r.package) : json(nullptr)},
            {"user", null_when_empty(r.user)},
            {"source", r.source.empty() ? json(nullptr)
                                        : json{{"kind", r.from_archive ? "archive" : "store"},
                                               {"path", path_text(r.source)}}},
            {"refusal", r.refusal ? json(*r.refusal) : json(nullptr)},
            {"note", null_when_empty(r.note)},
            {"destination", r.destination ? folder_json(*r.destination) : json(nullptr)},
            {"candidates", candidates},
            {"matches", matches},
            {"plan", r.plan ? plan_json(*r.plan) : json(nullptr)},
            {"left_out", left_out},
            {"backup", backup},
            {"unfinished", r.unfinished ? json(path_text(*r.unfinished)) : json(nullptr)},
            {"would_back_up", r.would_back_up ? json(path_text(*r.would_back_up)) : json(nullptr)},
            {"outcome", place_outcome_name(r.outcome)},
            {"placed", placed},
            {"undone", undone},
            {"not_restored", not_restored},
            {"error", r.error ? json(*r.error) : json(nullptr)},
            {"failures", failures},
            {"unmatched", {{"games", r.unmatched_games}, {"users", r.unmatched_users}}}};
}

}  // namespace sfe
