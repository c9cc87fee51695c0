#include "store_cli/export/store_export.hpp"

#include "console.hpp"
#include "core/job_events.hpp"
#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_ops.hpp"
#include "platform/interrupt.hpp"
#include "platform/temp_dir.hpp"
#include "platform/text_encoding.hpp"
#include "store_cli/common/archive_history.hpp"
#include "store_cli/common/archive_names.hpp"
#include "store_cli/common/archive_record.hpp"
#include "store_cli/common/entry_checksums.hpp"
#include "store_cli/common/entry_names.hpp"
#include "store_cli/common/console_job_events.hpp"
#include "store_cli/common/messages.hpp"
#include "store_cli/common/output_lock.hpp"
#include "store_cli/common/published_archive.hpp"
#include "store_cli/common/store_game.hpp"
#include "store_cli/common/store_selection.hpp"
#include "store_cli/export/backup_history.hpp"
#include "store_cli/export/export_json.hpp"
#include "store_cli/export/unchanged_archive.hpp"
#include "terminal_text.hpp"
#include "text.hpp"
#include "zip/entry_name.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace sfe {

namespace fs = std::filesystem;

int export_status(const ExportReport& report) {
    if (!report.failures.empty()) return status_failed;
    bool any = false, left_out = false;
    for (const ExportedArchive& a : report.archives) {
        any = any || a.outcome != ExportedArchive::Outcome::no_saves;
        left_out = left_out || !a.left_out.empty();
    }
    if (!any) return status_nothing;
    if (left_out || !report.unmatched_games.empty() || !report.unmatched_users.empty()) return status_partial;
    return status_done;
}

namespace {

class Export {
public:
    Export(const ExportRequest& request, JobEvents& events, ArchiveOptions options)
        : request_(request), events_(events), options_(std::move(options)), progress_(events),
          histories_(request.out, [clock = options_.clock] { return record_time(clock()); }) {
        options_.folder = request.out;
        report_.dry_run = request.dry_run;
        if (!options_.progress) options_.progress = &progress_;
    }

    ExportReport run() {
        if (!request_.dry_run && !take_output_folder()) return finish(nullptr);
        Filters filters(request_.common.from.games, request_.common.from.users);
        try {
            for_each_store(request_.common.from, filters, [&](FoundStore& found) { export_store(found, filters); });
        } catch (const Error& e) {
            // The packages folder itself cannot be listed.
            fail({{}, std::nullopt, e.what()});
            keep_blocked_ = true;
        }
        // Older archives go only once every archive of the run is written:
        // a run that is stopped removes nothing.
        if (request_.keep > 0) remove_old_archives();
        return finish(&filters);
    }

private:
    std::string source() const { return display_path(selection_source(request_.common.from)); }

    // Before anything is written into --out: the folder made, opened as the
    // flush of its entries will open it (a folder that can be written but
    // not opened fails here, not after an archive was put in it), and
    // locked for this run. False when the run cannot go on.
    bool take_output_folder() {
        try {
            if (!request_.out.empty()) platform::create_folders(request_.out);
            platform::sync_folder(request_.out.empty() ? fs::path(".") : request_.out);
            lock_ = lock_output_folder(request_.out, request_.wait_lock, options_.clock());
            return true;
        } catch (const Error& e) {
            fail({{}, std::nullopt, e.what()});
            return false;
        }
    }

    ExportReport finish(Filters* filters) {
        if (filters) {
            report_.unmatched_games = filters->unmatched_games();
            report_.unmatched_users = filters->unmatched_users();
            for (const std::string& w : unmatched_warnings(report_.unmatched_games, report_.unmatched_users, source()))
                events_.warning(w);
        }
        // The JSON document is the command line's, once the report is back.
        if (!request_.common.json && export_status(report_) == status_nothing && report_.failures.empty())
            events_.warning("nothing to export from \"" + source() + "\"");
        return std::move(report_);
    }

    void fail(ExportFailure failure) {
        events_.failure(failure_text(failure));
        report_.failures.push_back(std::move(failure));
    }

    // A game or user that failed: --keep removes nothing of any game and
    // user whose archives have the same names, and nothing at all when
    // those names cannot be told.
    void fail_owner(ExportFailure failure, const std::optional<std::string>& owner) {
        if (owner) failed_owners_.insert(*owner);
        else keep_blocked_ = true;
        fail(std::move(failure));
    }

    void export_store(FoundStore& found, Filters& filters) {
        const std::string game = store_display_name(found);
        if (found.error) {
            // A store that cannot be read fails every user of it: whose
            // names its archives have is not known.
            fail_owner({game, std::nullopt, *found.error}, std::nullopt);
            return;
        }
        if (found.has_backups)
            events_.warning(game + ": the store holds backups made by the Xbox app; they are skipped");
        for (const UserSaveFolder& user : found.users) export_user(found, user, filters);
    }

    // One user's turn: the plan, then the archive (or what a dry run shows).
    void export_user(const FoundStore& found, const UserSaveFolder& user, Filters& filters) {
        check_stop(events_);
        ExportedArchive archive;
        archive.game = store_display_name(found);
        archive.user = user.xbox_username_or_id;
        archive.folder = path_text(user.path.filename());
        UserPlan plan;
        std::optional<std::string> owner;
        if (found.game) owner = archive_owner_prefix(found.game->archive_title(), user.xbox_username_or_id);
        try {
            // A rule may write small files to lay out the saves; they live
            // until the archive is written.
            TempDir temp_dir;
            plan_user(user.path, request_.raw, temp_dir.path(), plan);
            archive.store_package = plan.store_package;
            std::optional<StoreGame> game = found.game;
            if (!game) {
                // A store given by folder: the user's index names the game.
                game = store_game(plan.store_package);
                if (!filters.wants(*game)) return;
                archive.game = game->display_name();
                owner = archive_owner_prefix(game->archive_title(), user.xbox_username_or_id);
            }
            archive.package = game->package;
            archive.left_out = std::exchange(plan.left_out, {});
            for (const LeftOut& l : archive.left_out) warn_left_out(archive, l);
            archive.renamed = std::exchange(plan.renamed, {});
            for (const RenamedEntry& r : archive.renamed) events_.warning(where(archive) + ": " + renamed_entry_text(r));
            const Backup backup{*owner, game->package, archive.folder};
            if (plan.entries.empty()) {
                none_written(archive, *owner);
                return;
            }
            const std::tm now = options_.clock();
            const std::string base = store_archive_base(game->archive_title(), user.xbox_username_or_id, timestamp(now));
            if (request_.dry_run) plan_archive(archive, plan, base, backup);
            else if (!request_.if_changed || !find_unchanged(archive, plan, backup))
                write_archive(archive, plan, base, ArchiveRecord{game->package, archive.folder, archive.user, record_time(now), request_.raw});
            if (archive.outcome == ExportedArchive::Outcome::no_saves) {
                none_written(archive, *owner);
                return;
            }
            if (request_.keep > 0) to_prune_.push_back({report_.archives.size(), backup});
        } catch (const std::exception& e) {
            // What was found missing before the failure may be its cause.
            for (const LeftOut& l : plan.left_out) warn_left_out(archive, l);
            fail_owner({archive.game, archive.user, e.what()}, owner);
            return;
        }
        report_.archives.push_back(std::move(archive));
        const ExportedArchive& done = report_.archives.back();
        if (done.unchanged) events_.note(where(done) + ": unchanged since " + display_path(*done.unchanged));
        if (request_.common.json) return;
        // After the user's turn, outside it: standard output that cannot be
        // written ends the run rather than failing this one user.
        if (request_.dry_run) show_plan(done);
        else if (done.outcome == ExportedArchive::Outcome::written) events_.file_done(done.path);
    }

    // A user with nothing to archive. A store that lists no saves is
    // nothing to do; one that lists saves of which none could be written
    // (all left out: an unfinished sync, files that cannot be read) is a
    // backup missed, and fails the user, so that a scheduled task never
    // reads it as "no store here".
    void none_written(ExportedArchive& archive, const std::string& owner) {
        const std::size_t missed = archive.left_out.size();
        if (missed == 0) {
            events_.warning(where(archive) + ": no save files to export");
        } else {
            fail_owner({archive.game, archive.user,
                        "none of the saves its store lists could be " +
                            std::string(request_.dry_run ? "read" : "written") + " (" + std::to_string(missed) +
                            " left out); no archive " + (request_.dry_run ? "would be" : "was") + " written"},
                       owner);
        }
        report_.archives.push_back(std::move(archive));
    }

    // Whose history an archive is part of.
    struct Backup {
        std::string owner;    // the prefix of its archives' names
        std::string package;  // as the archives' records name it
        std::string folder;   // the user folder's name
    };

    // What a dry run shows: the entries as the writer would find them, and
    // the archive that would be written or (--if-changed) is unchanged.
    void plan_archive(ExportedArchive& archive, UserPlan& plan, const std::string& base, const Backup& backup) {
        std::vector<std::uint64_t> sizes = take_checked_entries(archive, plan);
        if (plan.entries.empty()) return;
        if (request_.if_changed)
            if (std::optional<UnchangedArchive> same = unchanged_since(archive, plan, &sizes, backup).same) {
                set_unchanged(archive, plan, *same);
                return;
            }
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            archive.entries.push_back({normalise_entry_name(plan.entries[i].joined_name()), sizes[i]});
            archive.bytes += sizes[i];
        }
        archive.path = next_free_archive_path(request_.out, base, planned_);
        planned_.insert(archive.path);
        archive.outcome = ExportedArchive::Outcome::would_write;
    }

    // The entries' sizes, found by opening each as the writer will; those
    // that cannot be opened are left out, and said, as the writer would.
    std::vector<std::uint64_t> take_checked_entries(ExportedArchive& archive, UserPlan& plan) {
        // The plan's own left-outs were taken over already; what the check
        // finds comes after them, as the writer would find it.
        std::vector<std::uint64_t> sizes = check_entries(plan);
        for (LeftOut& l : plan.left_out) {
            warn_left_out(archive, l);
            archive.left_out.push_back(std::move(l));
        }
        plan.left_out.clear();
        return sizes;
    }

    // --if-changed in a real run: whether the newest archive holds the
    // saves, each save's file opened once where it does. A save that cannot
    // be opened is left out as the writer would leave it out, and what
    // remains is compared. True when nothing is to be written.
    bool find_unchanged(ExportedArchive& archive, UserPlan& plan, const Backup& backup) {
        UnchangedCheck check = unchanged_since(archive, plan, nullptr, backup);
        if (check.unopened) {
            std::vector<std::uint64_t> sizes = take_checked_entries(archive, plan);
            if (plan.entries.empty()) return true;
            check = unchanged_since(archive, plan, &sizes, backup);
        }
        if (!check.same) return false;
        set_unchanged(archive, plan, *check.same);
        return true;
    }

    void set_unchanged(ExportedArchive& archive, const UserPlan& plan, const UnchangedArchive& same) {
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            archive.entries.push_back({normalise_entry_name(plan.entries[i].joined_name()), same.sizes.at(i)});
            archive.bytes += same.sizes[i];
        }
        archive.path = same.path;
        archive.unchanged = same.path;
        archive.archive_bytes = platform::regular_file_size(same.path);
        archive.outcome = ExportedArchive::Outcome::unchanged;
    }

    // The game and user's history, what is wrong in it said once a run.
    std::optional<std::vector<BackupArchive>> history(const ExportedArchive& archive, const Backup& backup,
                                                      const std::string& failing,
                                                      StoredData depth = StoredData::checked) {
        std::vector<RefusedArchive> refused;
        std::vector<BackupArchive> found;
        try {
            found = histories_.history(backup.owner, backup.package, backup.folder, &refused, depth);
        } catch (const Error& e) {
            events_.warning(where(archive) + ": " + failing + ": " + e.what());
            return std::nullopt;
        }
        for (const RefusedArchive& r : refused)
            if (said_.insert(r.path).second)
                events_.warning(where(archive) + ": \"" + display_path(r.path) +
                                  "\" is no backup to compare with or remove: " + r.why);
        for (const BackupArchive& a : found)
            if (a.future && said_.insert(a.path).second)
                events_.warning(where(archive) + ": \"" + display_path(a.path) + "\" was written at " + a.record.written +
                                  ", after this run's time (a clock that was ahead?); it counts as the oldest "
                                  "archive of this game and user");
        return found;
    }

    // The newest archive of the game and user in --out when it holds what
    // would be written now and reads back whole. The newest is read once:
    // its headers are checked with the history's, and its data is checked
    // against its CRC-32s as it is compared with the saves. Only when that
    // cannot tell (the saves differ, or a CRC-32 does not hold) is it read
    // whole again, so that a damaged one is found and never counted.
    UnchangedCheck unchanged_since(const ExportedArchive& archive, const UserPlan& plan,
                                   const std::vector<std::uint64_t>* sizes, const Backup& backup) {
        const std::string failing = "cannot look for an earlier archive; writing a new one";
        std::optional<std::vector<BackupArchive>> found = history(archive, backup, failing, StoredData::left_to_reader);
        if (!found || found->empty()) return {};
        if (!histories_.read_whole(found->back().path)) {
            UnchangedCheck check = compare_with_archive(found->back(), plan, sizes, true);
            if (check.read_whole) {
                histories_.found_whole(found->back().path);
                return check;
            }
            found = history(archive, backup, failing);
            if (!found || found->empty()) return {};
        }
        UnchangedCheck check = compare_with_archive(found->back(), plan, sizes, false);
        if (check.unreadable)
            events_.warning(where(archive) + ": the newest archive \"" + display_path(found->back().path) +
                              "\" cannot be compared: " + *check.unreadable + "; writing a new one");
        return check;
    }

    void write_archive(ExportedArchive& archive, const UserPlan& plan, const std::string& base,
                       const ArchiveRecord& record) {
        ArchiveOptions options = options_;
        options.comment = archive_record_comment(record);
        options.on_unreadable = [&](const SaveEntry& e, const std::exception& failure) {
            archive.left_out.push_back(unreadable_entry(e, failure));
            warn_left_out(archive, archive.left_out.back());
        };
        PublishedArchive published = publish_archive(base, plan.entries, options);
        if (published.path.empty()) return;
        archive.path = published.path;
        archive.entries = std::move(published.entries);
        for (const WrittenEntry& e : archive.entries) archive.bytes += e.bytes;
        archive.archive_bytes = published.bytes;
        archive.outcome = ExportedArchive::Outcome::written;
    }

    void show_plan(const ExportedArchive& a) {
        if (a.outcome == ExportedArchive::Outcome::unchanged) {
            events_.result_line(display_path(a.path) + "  (dry run: unchanged, nothing would be written)");
            return;
        }
        if (a.outcome != ExportedArchive::Outcome::would_write) return;
        events_.result_line(display_path(a.path) + "  (dry run: " + counted(a.entries.size(), "entry", "entries") + ", " +
                       counted(a.bytes, "byte", "bytes") + ")");
        for (const WrittenEntry& e : a.entries)
            events_.result_line("  " + terminal_safe(e.name) + " (" + counted(e.bytes, "byte", "bytes") + ")");
        for (const LeftOut& l : a.left_out) events_.result_line("  left out: " + terminal_safe(left_out_text(l)));
    }

    // "A", "A and B", "A, B and C", each made harmless for a terminal.
    static std::string names_text(const std::vector<std::string>& names) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) text += i + 1 == names.size() ? " and " : ", ";
            text += terminal_safe(names[i]);
        }
        return text;
    }

    static std::string where(const ExportedArchive& a) { return a.game + ", user " + a.user; }

    void warn_left_out(const ExportedArchive& a, const LeftOut& l) {
        const bool sync = l.kind == LeftOut::Kind::MissingContainer || l.kind == LeftOut::Kind::MissingFile ||
                          l.kind == LeftOut::Kind::TwoFiles;
        events_.warning(where(a) + ": " + left_out_text(l) + "; left out" +
                          (sync ? " (the Xbox app may not have finished syncing)" : ""));
    }

    // --keep: for each game and user whose archive was written or found
    // unchanged (or would be, in a dry run), the oldest archives of their
    // history in --out beyond the number kept, but for the newest archive
    // holding each save this run left out (archives_holding_left_out):
    // that one stays, and is said, until a later archive holds the save
    // again or the store no longer lists it. Nothing for one whose names
    // a failed game or user shares; nothing for one whose archive is gone
    // from --out; a stop request ends the removals before the next one.
    void remove_old_archives() {
        if (keep_blocked_) {
            if (!to_prune_.empty())
                events_.warning("a game or user failed whose archives' names are not known; --keep removes nothing");
            return;
        }
        for (const Pruned& p : to_prune_) {
            ExportedArchive& archive = report_.archives[p.archive];
            if (failed_owners_.count(p.backup.owner)) {
                events_.warning(where(archive) + ": a game or user with archives of the same names failed; "
                                                   "--keep removes none of them");
                continue;
            }
            std::optional<std::vector<BackupArchive>> found =
                history(archive, p.backup, "cannot list the older archives; none removed");
            if (!found) continue;
            const bool current_there = std::any_of(found->begin(), found->end(),
                                                   [&](const BackupArchive& a) { return a.path == archive.path; });
            if (!request_.dry_run && !current_there) {
                events_.warning(where(archive) + ": its archive \"" + display_path(archive.path) +
                                  "\" is no longer in the output folder as written; --keep removes none of the others");
                continue;
            }
            std::vector<HistoryArchive> named;
            for (const BackupArchive& a : *found) named.push_back({a.path, a.stamp});
            std::vector<std::string> current_entries;
            for (const WrittenEntry& e : archive.entries) current_entries.push_back(e.name);
            const std::vector<KeptForLeftOut> holding =
                archives_holding_left_out(*found, archive.path, current_entries, archive.left_out);
            for (const HistoryArchive& old : archives_to_remove(named, archive.path, request_.keep)) {
                check_interrupt();
                auto last_copy = std::find_if(holding.begin(), holding.end(),
                                              [&](const KeptForLeftOut& k) { return k.path == old.path; });
                if (last_copy != holding.end()) {
                    archive.kept.push_back(*last_copy);
                    if (!request_.common.json)
                        events_.result_line((request_.dry_run ? "would keep " : "kept ") + display_path(old.path) +
                                            ": it holds " + names_text(last_copy->holds) + ", which this run left out");
                    continue;
                }
                if (!request_.dry_run) {
                    std::error_code ec;
                    if (!platform::remove_file(old.path, ec)) {
                        events_.warning(where(archive) + ": cannot remove the older archive \"" +
                                          display_path(old.path) + "\": " + platform::system_message(ec));
                        continue;
                    }
                }
                archive.removed.push_back(old.path);
                if (!request_.common.json)
                    events_.result_line((request_.dry_run ? "would remove " : "removed ") + display_path(old.path));
            }
        }
    }

    struct Pruned {
        std::size_t archive;  // in report_.archives
        Backup backup;
    };

    std::set<std::string> failed_owners_;  // the name prefixes of games and users that failed
    bool keep_blocked_ = false;            // a failure whose names are not known
    std::set<fs::path> planned_;  // the archives a dry run would write
    std::set<fs::path> said_;     // archives warned about already
    std::vector<Pruned> to_prune_;

    const ExportRequest& request_;
    JobEvents& events_;
    ArchiveOptions options_;
    StoppableProgress progress_;
    BackupHistories histories_;
    ExportReport report_;
    std::unique_ptr<platform::FileLock> lock_;  // held until the run ends
};

}  // namespace

ExportReport run_export(const ExportRequest& request, JobEvents& events, ArchiveOptions archive_options) {
    return Export(request, events, std::move(archive_options)).run();
}

int export_saves(const ExportRequest& request, Console& console, ArchiveOptions archive_options) {
    ConsoleJobEvents events(console, request.common.quiet);
    const ExportReport report = run_export(request, events, std::move(archive_options));
    const int status = export_status(report);
    if (request.common.json)
        console.print(export_json(report, status).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return status;
}

}  // namespace sfe
