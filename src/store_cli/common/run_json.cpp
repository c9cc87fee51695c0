/*
 * Builds the JSON pieces with nlohmann's ordered_json, which keeps keys in the order they are
 * inserted instead of sorting them.
 */
#include "store_cli/common/run_json.hpp"

namespace sfe {

using json = nlohmann::ordered_json;

json run_json(bool dry_run, int status, json archives, const std::vector<RunFailure>& failures,
              const std::vector<std::string>& unmatched_games, const std::vector<std::string>& unmatched_users) {
    // Made an array explicitly, so that a run without failures gives [] and not null.
    json failed = json::array();
    for (const RunFailure& f : failures)
        failed.push_back({{"game", f.game.empty() ? json(nullptr) : json(f.game)},
                          {"user", f.user ? json(*f.user) : json(nullptr)},
                          {"error", f.error}});
    // nlohmann takes a braced list as an object when each item is a pair that starts with a
    // string.
    return {{"dry_run", dry_run},
            {"status", status},
            {"archives", std::move(archives)},
            {"failures", std::move(failed)},
            {"unmatched", {{"games", unmatched_games}, {"users", unmatched_users}}}};
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    // Both branches are spelled out as JSON because the conditional needs one common type.
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json renamed_json(const std::vector<RenamedEntry>& renamed) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const RenamedEntry& r : renamed) out.push_back({{"from", r.from}, {"to", r.to}});
    return out;
}

}  // namespace sfe
