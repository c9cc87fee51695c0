/*
 * Turns the surveyed stores into one JSON document, built from the inside out: problems go into
 * users, users into stores, stores into the root object. The values are ordered_json, so the
 * members are written in the order in which they are listed here. An optional text without a value
 * becomes null and keeps its member, so a script need not test whether the member is there.
 */
#include "store_cli/listing_json.hpp"

#include "errors.hpp"
#include "store_cli/store_problem_text.hpp"

namespace sfe {

namespace {

using json = nlohmann::ordered_json;

json optional_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

json problem_json(const StoreProblem& p) {
    json data_files = json::array();
    // For other kinds the array stays empty and is not null, so that a reader can loop over it
    // unasked.
    if (p.kind == StoreProblem::Kind::TwoFiles) data_files = {p.first_data_file, p.second_data_file};
    return {{"kind", problem_kind_name(p.kind)},
            {"container", p.container},
            {"file", p.kind == StoreProblem::Kind::MissingContainer ? json(nullptr) : json(p.file)},
            {"data_files", data_files}};
}

json user_json(const UserSummary& u) {
    json problems = json::array();
    for (const StoreProblem& p : u.problems) problems.push_back(problem_json(p));
    return {{"label", u.label},
            {"folder", u.folder},
            {"store_package", u.error ? json(nullptr) : json(u.store_package)},
            {"containers", u.containers},
            {"files", u.files},
            {"bytes", u.bytes},
            {"newest", u.newest ? json(utc_time_text(*u.newest)) : json(nullptr)},
            {"problems", problems},
            {"error", optional_text(u.error)}};
}

}  // namespace

json listing_json(const std::filesystem::path& root, const std::vector<StoreSummary>& stores) {
    json list = json::array();
    for (const StoreSummary& s : stores) {
        json users = json::array();
        for (const UserSummary& u : s.users) users.push_back(user_json(u));
        // A null title and a false `catalogued` go together: both follow from a missing catalogue
        // row.
        list.push_back({{"package", s.game.package},
                        {"title", s.game.row ? json(std::string(s.game.row->title)) : json(nullptr)},
                        {"catalogued", s.game.row != nullptr},
                        {"store", path_text(s.store)},
                        {"backups", s.has_backups},
                        {"users", users},
                        {"error", optional_text(s.error)}});
    }
    return {{"packages_root", path_text(root)}, {"stores", list}};
}

}  // namespace sfe
