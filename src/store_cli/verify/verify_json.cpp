/*
 * Turns a finished verify report into one JSON document. verify_json walks the archives and the
 * failures, archive_json builds one archive, and store_json is reached just where an archive
 * carries a store comparison. The ordered JSON type keeps members in the order written here. A
 * missing value becomes null instead of dropping its key, so a script can rely on the same members
 * being there.
 */
#include "store_cli/verify/verify_json.hpp"

#include "errors.hpp"
#include "store_cli/list/listing_json.hpp"

namespace sfe {

namespace {

using json = nlohmann::ordered_json;

// The test is on the optional, not on its value: a CRC or size of 0 is written as 0, and an empty
// optional as null.
template <typename T>
json or_null(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

// The flag decides, not the text: a present but empty string is written as "" and not as null.
json text_or_null(bool present, const std::string& text) { return present ? json(text) : json(nullptr); }

json store_json(const StoreComparison& s) {
    // An explicit array, because a default json value is null: with no entries the member must
    // still read [].
    json entries = json::array();
    for (const EntryComparison::Entry& e : s.comparison.entries)
        entries.push_back({{"name", e.name},
                           {"state", entry_state_name(e.state)},
                           {"archive_bytes", or_null(e.archive_bytes)},
                           {"archive_crc", or_null(e.archive_crc)},
                           {"store_bytes", or_null(e.store_bytes)},
                           {"store_crc", or_null(e.store_crc)}});
    json left_out = json::array();
    for (const LeftOut& l : s.left_out) left_out.push_back(left_out_json(l));
    // The names are null unless matched; package can be null even then, as it is an optional
    // itself. same_order is forced to false when nothing was compared.
    return {{"matched", s.matched},
            {"game", text_or_null(s.matched, s.game)},
            {"package", s.matched ? or_null(s.package) : json(nullptr)},
            {"user", text_or_null(s.matched, s.user)},
            {"folder", text_or_null(s.matched, s.folder)},
            {"compared", s.compared},
            {"same", s.same()},
            {"same_order", s.compared && s.comparison.same_order},
            {"entries", entries},
            {"left_out", left_out}};
}

json archive_json(const VerifiedArchive& a) {
    json problems = json::array();
    for (const VerifyProblem& p : a.problems)
        problems.push_back({{"entry", or_null(p.entry)}, {"offset", p.offset}, {"what", p.what}});
    json problem_entries = json::array();
    for (const VerifyProblemEntry& e : a.problem_entries)
        problem_entries.push_back({{"index", e.index}, {"name", e.name}, {"problems", e.problems}});
    // readable and error come from the same optional, so they cannot disagree.
    return {{"path", path_text(a.path)},
            {"readable", !a.error},
            {"error", or_null(a.error)},
            {"good", !a.damaged()},
            {"entries", a.entries},
            {"problem_count", a.problem_count},
            {"problems", problems},
            {"problem_entries", problem_entries},
            {"unlisted_problems", a.unlisted_problems},
            {"store", a.store ? store_json(*a.store) : json(nullptr)}};
}

}  // namespace

// The status is written as the caller passes it; it is not worked out from the report here.
json verify_json(const VerifyReport& report, int status) {
    json archives = json::array();
    for (const VerifiedArchive& a : report.archives) archives.push_back(archive_json(a));
    json failures = json::array();
    for (const VerifyFailure& f : report.failures)
        failures.push_back({{"game", text_or_null(!f.game.empty(), f.game)},
                            {"user", or_null(f.user)},
                            {"error", f.error}});
    return {{"against_store", report.against_store},
            {"status", status},
            {"archives", archives},
            {"failures", failures},
            {"unmatched", {{"games", report.unmatched_games}, {"users", report.unmatched_users}}}};
}

}  // namespace sfe
