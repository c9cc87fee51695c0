#include "core/verify/verify_work.hpp"

#include "errors.hpp"
#include "platform/temp_dir.hpp"
#include "store_cli/common/archive_history.hpp"
#include "store_cli/common/exit_status.hpp"
#include "store_cli/common/messages.hpp"
#include "text.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/zip_check.hpp"

#include <algorithm>

namespace sfe {

namespace fs = std::filesystem;

const VerifyProblemEntry* VerifiedArchive::problem_entry(std::size_t index) const {
    for (const VerifyProblemEntry& e : problem_entries)
        if (e.index == index) return &e;
    return nullptr;
}

int verify_status(const VerifyReport& report) {
    bool different = !report.unmatched_games.empty() || !report.unmatched_users.empty();
    if (!report.failures.empty()) return status_failed;
    for (const VerifiedArchive& a : report.archives) {
        if (a.damaged()) return status_failed;
        if (a.store && !a.store->same()) different = true;
    }
    return different ? status_partial : status_done;
}

namespace {

class VerifyRun {
public:
    VerifyRun(const VerifyWork& work, JobEvents& events) : work_(work), events_(events) {
        report_.against_store = work.against_store;
    }

    VerifyReport run() {
        ArchiveProgress* progress = events_.archive_progress();
        if (progress) progress->start(work_.archives.size());
        for (std::size_t i = 0; i < work_.archives.size(); ++i) {
            check_stop(events_);
            check(work_.archives[i]);
            if (progress) progress->update(i + 1, path_text(work_.archives[i].filename()));
        }
        if (progress) progress->finish();
        if (work_.against_store) compare_with_store();
        return std::move(report_);
    }

private:
    void check(const fs::path& path) {
        VerifiedArchive a;
        a.path = path;
        if (std::find(work_.unmatched.begin(), work_.unmatched.end(), path) != work_.unmatched.end()) {
            a.error = std::string(unmatched_pattern_text);
            entries_.emplace_back();
            readable_.push_back(false);
            if (work_.against_store) a.store.emplace();
            report_.archives.push_back(std::move(a));
            return;
        }
        try {
            ZipCheck c = check_zip(path);
            a.entries = c.entries.size();
            for (ZipProblem& p : c.problems) a.problems.push_back({p.entry, p.offset, std::move(p.what)});
            for (const ZipProblemEntry& e : c.problem_entries)
                a.problem_entries.push_back({e.entry, c.entries[e.entry].name, e.problems});
            a.problem_count = c.problem_count;
            a.unlisted_problems = c.unlisted();
            // A directory that could not be read leaves nothing to compare.
            readable_.push_back(!(a.entries == 0 && a.problem_count == 1 && !a.problems[0].entry));
            // The directory is held only for the comparison with the store.
            if (work_.against_store) entries_.push_back(std::move(c.entries));
            else entries_.emplace_back();
        } catch (const Error& e) {
            a.error = e.what();
            entries_.emplace_back();
            readable_.push_back(false);
        }
        if (work_.against_store) a.store.emplace();
        report_.archives.push_back(std::move(a));
    }

    // Each game and user of the selection whose archive names any archive
    // given has: their saves as export would write them, compared with each
    // such archive.
    void compare_with_store() {
        Filters filters(work_.store.games, work_.store.users);
        try {
            for_each_store(work_.store, filters, [&](FoundStore& found) {
                if (found.error) {
                    fail({store_display_name(found), std::nullopt, *found.error});
                    return;
                }
                for (const UserSaveFolder& user : found.users) compare_user(found, user, filters);
            });
        } catch (const Error& e) {
            fail({{}, std::nullopt, e.what()});
        }
        report_.unmatched_games = filters.unmatched_games();
        report_.unmatched_users = filters.unmatched_users();
        for (const std::string& g : report_.unmatched_games) events_.warning("no game matches --game \"" + g + "\"");
        for (const std::string& u : report_.unmatched_users) events_.warning("no user matches --user \"" + u + "\"");
        for (const VerifiedArchive& a : report_.archives)
            if (a.store && !a.store->matched)
                events_.warning("\"" + display_path(a.path) + "\" was not compared with the store: no game and user in \"" +
                                display_path(selection_source(work_.store)) + "\" has archives of its name");
    }

    // The archives given whose names are of this game and user, not yet
    // matched to another.
    std::vector<std::size_t> archives_of(const std::string& owner) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < report_.archives.size(); ++i)
            if (!report_.archives[i].store->matched &&
                archive_stamp(path_text(report_.archives[i].path.filename()), owner))
                found.push_back(i);
        return found;
    }

    void compare_user(const FoundStore& found, const UserSaveFolder& user, Filters& filters) {
        check_stop(events_);
        const std::string label = user.xbox_username_or_id;
        std::string game_name = store_display_name(found);
        // A package's game is known before its index is read: a user with
        // no archive given is not read at all.
        if (found.game && archives_of(archive_owner_prefix(found.game->archive_title(), label)).empty()) return;
        try {
            TempDir temp_dir;
            UserPlan plan;
            plan_user(user.path, work_.raw, temp_dir.path(), plan);
            std::optional<StoreGame> game = found.game;
            if (!game) {
                game = store_game(plan.store_package);
                if (!filters.wants(*game)) return;
                game_name = game->display_name();
            }
            std::vector<std::size_t> mine = archives_of(archive_owner_prefix(game->archive_title(), label));
            if (mine.empty()) return;
            std::vector<std::uint64_t> sizes = check_entries(plan);
            StoreEntries store(plan.entries, &sizes);
            for (std::size_t i : mine) {
                StoreComparison& c = *report_.archives[i].store;
                c.matched = true;
                c.game = game_name;
                c.package = game->package;
                c.user = label;
                c.folder = path_text(user.path.filename());
                c.left_out = plan.left_out;
                if (!readable_[i]) continue;
                c.comparison = compare_entries(archived_entries(entries_[i]), store, CompareDepth::whole);
                if (c.comparison.same) compare_bytes(report_.archives[i].path, entries_[i], store, c.comparison);
                c.compared = true;
            }
        } catch (const std::exception& e) {
            fail({game_name, label, e.what()});
        }
    }

    // The same names, sizes and CRC-32s: the bytes decide, since a CRC-32
    // can be made to match. Entry k of the archive is entry k of the store
    // here (the same names in the same order). Only stored entries, whose
    // data are the save's bytes as they are (ours are all stored); an entry
    // that another writer compressed is judged by its size and CRC-32.
    static void compare_bytes(const std::filesystem::path& path, const std::vector<ZipEntryInfo>& entries,
                              StoreEntries& store, EntryComparison& comparison) {
        FileZipInput in(path);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (entries[k].method != 0) continue;
            if (store.same_bytes(k, in, entry_data_offset(in, entries[k]))) continue;
            comparison.entries[k].state = EntryComparison::State::changed;
            comparison.same = false;
        }
    }

    void fail(VerifyFailure failure) {
        events_.failure(failure_text(failure));
        report_.failures.push_back(std::move(failure));
    }

    const VerifyWork& work_;
    JobEvents& events_;
    VerifyReport report_;
    // Per archive: its central directory's entries, and whether it could be
    // read.
    std::vector<std::vector<ZipEntryInfo>> entries_;
    std::vector<bool> readable_;
};

}  // namespace

VerifyReport run_verify(const VerifyWork& work, JobEvents& events) { return VerifyRun(work, events).run(); }

}  // namespace sfe
