/*
 * Summarises save stores in three levels: survey_packages walks the packages, survey_package finds
 * one package's users, and survey_user reads a user's index and opens the data files to count and
 * measure them. An exception in the lower two becomes text in that summary's error field, so one
 * unreadable user or store still leaves the others listed. A failure to list the root itself
 * passes to the caller.
 */
#include "store_cli/store_survey.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "store/user_folders.hpp"
#include "store_cli/store_packages.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace sfe {

namespace fs = std::filesystem;

std::string failure_text(const std::exception& e) {
    // The cast yields null for an exception that is not the program's own Error; such a one has no
    // kind, so its message stands alone.
    if (auto* err = dynamic_cast<const Error*>(&e)) return std::string(kind_name(err->kind())) + ": " + err->what();
    return e.what();
}

std::string utc_time_text(std::int64_t s) {
    using namespace std::chrono;
    sys_seconds t{seconds{s}};
    // floor rounds towards the past, so the time of day is never negative, even before 1970: -1
    // gives day -1 plus 86399 seconds, which prints as 1969-12-31T23:59:59Z.
    sys_days day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss hms{t - day};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    return buf;
}

UserSummary survey_user(const std::string& label, const fs::path& user_folder) {
    UserSummary user;
    user.label = label;
    user.folder = path_text(user_folder.filename());
    // What was gathered before an exception is kept, so the counts beside an error may be partial.
    try {
        UserContainers store =
            read_user_containers(user_folder, [&](const StoreProblem& p) { user.problems.push_back(p); });
        user.store_package = std::move(store.store_pkg_name);
        for (const Container& c : store.containers) {
            ++user.containers;
            for (const ContainerFile& f : c.files) {
                // A record that names one data file is taken as it is by the
                // reader; whether that file is there shows only here.
                std::unique_ptr<InputFile> data = InputFile::open_regular(f.path.full_path());
                if (!data) {
                    user.problems.push_back({StoreProblem::Kind::MissingFile, c.name, f.name, {}, {}});
                    continue;
                }
                ++user.files;
                user.bytes += data->size();
                // The first file sets newest whatever its time, so a time before 1970 is not lost
                // against a starting zero.
                if (!user.newest || data->modified() > *user.newest) user.newest = data->modified();
            }
        }
    } catch (const std::exception& e) {
        user.error = failure_text(e);
    }
    return user;
}

StoreSummary survey_package(const fs::path& root, const std::string& package) {
    // Filled by position, so this must follow the order of the fields in StoreSummary.
    StoreSummary summary{store_game(package), save_store_path(root, package), false, {}, std::nullopt};
    try {
        UserFolders folders = find_user_containers(root, package);
        summary.has_backups = folders.has_backups;
        for (const UserSaveFolder& u : folders.users)
            summary.users.push_back(survey_user(u.xbox_username_or_id, u.path));
        // The same order on every system, whatever order the folder lists.
        std::sort(summary.users.begin(), summary.users.end(),
                  [](const UserSummary& a, const UserSummary& b) { return a.folder < b.folder; });
    } catch (const std::exception& e) {
        summary.error = failure_text(e);
    }
    return summary;
}

std::vector<StoreSummary> survey_packages(const fs::path& root) {
    std::vector<StoreSummary> stores;
    for (const std::string& package : store_packages(root)) stores.push_back(survey_package(root, package));
    return stores;
}

}  // namespace sfe
