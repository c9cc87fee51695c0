/*
 * Turns a finished survey into one JSON document. listing_json walks the stores, user_json builds
 * the object of each user in them, and left_out_json, open to other callers too, shapes each
 * problem. The ordered type keeps members in the order written here, and a missing value becomes
 * null so that its member stays.
 */
#include "store_cli/list/listing_json.hpp"

#include "errors.hpp"
#include "store_cli/common/run_json.hpp"

namespace sfe {

namespace {

using json = nlohmann::ordered_json;

json text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

template <typename T> json optional_number(const std::optional<T>& n) { return n ? json(*n) : json(nullptr); }

// Containers, files and bytes are null together when there are no counts; `newest` can also be
// null on its own. `problems` may be filled even then, as the survey keeps what it found before a
// failure. A failed salvage search shows only as a null `salvage`, without its message.
json user_json(const UserSummary& u) {
    json problems = json::array();
    for (const LeftOut& l : u.left_out) problems.push_back(left_out_json(l));
    const std::optional<StoreCounts>& c = u.counts;
    return {{"label", u.label},
            {"folder", u.folder},
            {"store_package", optional_text(u.store_package)},
            {"containers", c ? json(c->containers) : json(nullptr)},
            {"files", c ? json(c->files) : json(nullptr)},
            {"bytes", c ? json(c->bytes) : json(nullptr)},
            {"newest", c && c->newest ? json(utc_time_text(*c->newest)) : json(nullptr)},
            {"entries", optional_number(u.entries)},
            {"entry_bytes", optional_number(u.entry_bytes)},
            {"problems", problems},
            {"salvage", u.salvage ? json{{"files", u.salvage->files}, {"bytes", u.salvage->bytes}} : json(nullptr)},
            {"error", optional_text(u.error)}};
}

}  // namespace

json left_out_json(const LeftOut& l) {
    return {{"kind", left_out_kind_name(l.kind)},
            {"container", text_or_null(l.container)},
            {"file", text_or_null(l.file)},
            {"entry", text_or_null(l.entry)},
            {"data_files", l.data_files},
            {"reason", l.reason}};
}

json listing_json(const StoreSelection& selection, const Survey& survey) {
    json list = json::array();
    for (const StoreSummary& s : survey.stores) {
        json users = json::array();
        for (const UserSummary& u : s.users) users.push_back(user_json(u));
        std::optional<std::string> package = s.package();
        // With no package there is nothing to look up: the title is then null and `catalogued`
        // false.
        const CatalogueEntry* row = package ? game_by_package(*package) : nullptr;
        list.push_back({{"package", optional_text(package)},
                        {"title", row ? json(std::string(row->title)) : json(nullptr)},
                        {"catalogued", row != nullptr},
                        {"store", path_text(s.store)},
                        {"backups", s.has_backups},
                        {"users", users},
                        {"error", optional_text(s.error)}});
    }
    // The way of selecting decides which of packages_root and store is null. `error` can stand
    // beside a filled list, since stores surveyed before a failure are kept.
    return {{"packages_root", selection.store ? json(nullptr) : json(path_text(selection.packages_root))},
            {"store", selection.store ? json(path_text(*selection.store)) : json(nullptr)},
            {"error", optional_text(survey.error)},
            {"stores", list},
            {"unmatched", {{"games", survey.unmatched_games}, {"users", survey.unmatched_users}}}};
}

}  // namespace sfe
