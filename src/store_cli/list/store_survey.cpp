#include "store_cli/list/store_survey.hpp"

#include "errors.hpp"
#include "platform/interrupt.hpp"
#include "platform/temp_dir.hpp"
#include "store/leftovers.hpp"
#include "zip/entry_name.hpp"

#include <chrono>
#include <cstdio>

namespace sfe {

namespace fs = std::filesystem;

std::string utc_time_text(std::int64_t s) {
    using namespace std::chrono;
    sys_seconds t{seconds{s}};
    sys_days day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss hms{t - day};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    return buf;
}

std::optional<std::string> StoreSummary::package() const {
    if (game) return game->package;
    std::optional<std::string> named;
    for (const UserSummary& u : users) {
        if (!u.store_package) continue;
        if (named && *named != *u.store_package) return std::nullopt;
        named = u.store_package;
    }
    return named;
}

UserSummary survey_user(const UserSaveFolder& folder) {
    UserSummary user;
    user.label = folder.xbox_username_or_id;
    user.folder = path_text(folder.path.filename());
    UserPlan plan;
    try {
        // A rule may write small files to lay out the saves (a container's
        // name, for one game): in a folder of its own, gone afterwards.
        TempDir temp_dir;
        StoreCounts counts;
        plan_user(folder.path, false, temp_dir.path(), plan, &counts);
        std::vector<std::uint64_t> sizes = check_entries(plan);
        user.store_package = plan.store_package;
        user.counts = counts;
        user.entries = plan.entries.size();
        std::uint64_t bytes = 0;
        for (std::uint64_t s : sizes) bytes += s;
        for (std::size_t i = 0; i < plan.entries.size() && i < sizes.size(); ++i)
            user.saves.push_back({normalise_entry_name(plan.entries[i].joined_name()), sizes[i]});
        user.entry_bytes = bytes;
    } catch (const Error& e) {
        user.error = e.what();
    }
    // Also what was found before a failure: the sync problem may be its cause.
    user.left_out = std::move(plan.left_out);
    // Apart from the export's reading: where the index is gone, salvage
    // still finds what the folders hold.
    try {
        Leftovers leftovers = find_leftovers(folder.path);
        user.salvage = UserSummary::SalvageCounts{leftovers.files.size(), leftovers.bytes()};
    } catch (const Error& e) {
        user.salvage_error = e.what();
    }
    return user;
}

Survey survey_stores(const StoreSelection& selection) {
    Survey survey;
    Filters filters(selection.games, selection.users);
    try {
        for_each_store(selection, filters, [&](FoundStore& found) {
        StoreSummary summary{found.game, found.store, found.has_backups, {}, found.error};
        for (const UserSaveFolder& u : found.users) {
            check_interrupt();
            UserSummary user = survey_user(u);
            // A store given by folder: each user's index names the game.
            if (!found.game && user.store_package && !filters.wants(store_game(*user.store_package))) continue;
            summary.users.push_back(std::move(user));
        }
        if (!found.game && !selection.games.empty() && summary.users.empty() && !summary.error) return;
        survey.stores.push_back(std::move(summary));
        });
    } catch (const Error& e) {
        survey.error = e.what();
    }
    survey.unmatched_games = filters.unmatched_games();
    survey.unmatched_users = filters.unmatched_users();
    return survey;
}

}  // namespace sfe
