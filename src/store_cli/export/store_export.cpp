#include "store_cli/export/store_export.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_ops.hpp"
#include "platform/temp_dir.hpp"
#include "platform/text_encoding.hpp"
#include "store_cli/common/archive_history.hpp"
#include "store_cli/common/archive_names.hpp"
#include "store_cli/common/entry_checksums.hpp"
#include "store_cli/common/entry_names.hpp"
#include "store_cli/common/error_progress.hpp"
#include "store_cli/common/messages.hpp"
#include "store_cli/common/published_archive.hpp"
#include "store_cli/common/store_game.hpp"
#include "store_cli/common/store_selection.hpp"
#include "store_cli/export/export_json.hpp"
#include "terminal_text.hpp"
#include "text.hpp"
#include "zip/entry_name.hpp"
#include "zip/zip_check.hpp"
#include "zip/zip_reader.hpp"

#include <map>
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
    Export(const ExportRequest& request, Console& console, ArchiveOptions options)
        : request_(request), console_(console), messages_(console, request.common.quiet),
          options_(std::move(options)),
          progress_(console) {
        options_.folder = request.out;
        report_.dry_run = request.dry_run;
        progress_.watch(options_);
    }

    int run() {
        if (!request_.dry_run && !request_.out.empty()) platform::create_folders(request_.out);
        Filters filters(request_.common.from.games, request_.common.from.users);
        try {
            for_each_store(request_.common.from, filters, [&](FoundStore& found) { export_store(found, filters); });
        } catch (const Error& e) {
            // The packages folder itself cannot be listed.
            fail({{}, std::nullopt, e.what()});
        }
        // Older archives go only once every archive of the run is written:
        // a run that is stopped removes nothing.
        if (request_.keep > 0) remove_old_archives();
        report_.unmatched_games = filters.unmatched_games();
        report_.unmatched_users = filters.unmatched_users();
        messages_.unmatched(report_.unmatched_games, report_.unmatched_users, source());
        const int status = export_status(report_);
        if (request_.common.json) {
            console_.print(export_json(report_, status)
                               .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        } else if (status == status_nothing && report_.failures.empty()) {
            messages_.warning("nothing to export from \"" + source() + "\"");
        }
        return status;
    }

private:
    std::string source() const { return path_text(selection_source(request_.common.from)); }

    void fail(ExportFailure failure) {
        messages_.failure(failure);
        report_.failures.push_back(std::move(failure));
    }

    void export_store(FoundStore& found, Filters& filters) {
        const std::string game = store_display_name(found);
        if (found.error) {
            fail({game, std::nullopt, *found.error});
            return;
        }
        if (found.has_backups)
            messages_.warning(game + ": the store holds backups made by the Xbox app; they are skipped");
        for (const UserSaveFolder& user : found.users) export_user(found, user, filters);
    }

    // One user's turn: the plan, then the archive (or what a dry run shows).
    void export_user(const FoundStore& found, const UserSaveFolder& user, Filters& filters) {
        ExportedArchive archive;
        archive.game = store_display_name(found);
        archive.user = user.xbox_username_or_id;
        archive.folder = path_text(user.path.filename());
        UserPlan plan;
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
            }
            archive.package = game->package;
            archive.left_out = std::exchange(plan.left_out, {});
            for (const LeftOut& l : archive.left_out) warn_left_out(archive, l);
            archive.renamed = std::exchange(plan.renamed, {});
            for (const RenamedEntry& r : archive.renamed) messages_.warning(where(archive) + ": " + renamed_entry_text(r));
            if (plan.entries.empty()) {
                messages_.warning(where(archive) + ": no save files to export");
                report_.archives.push_back(std::move(archive));
                return;
            }
            const std::string base =
                store_archive_base(game->archive_title(), user.xbox_username_or_id, timestamp(options_.clock()));
            const std::string owner = archive_owner_prefix(game->archive_title(), user.xbox_username_or_id);
            claim_owner(archive, owner, *game, user);
            if (request_.dry_run) plan_archive(archive, plan, base, owner);
            else if (!request_.if_changed || !find_unchanged(archive, plan, owner)) write_archive(archive, plan, base);
            if (request_.keep > 0 && archive.outcome != ExportedArchive::Outcome::no_saves)
                to_prune_.push_back({report_.archives.size(), owner});
        } catch (const std::exception& e) {
            // What was found missing before the failure may be its cause.
            for (const LeftOut& l : plan.left_out) warn_left_out(archive, l);
            fail({archive.game, archive.user, e.what()});
            return;
        }
        report_.archives.push_back(std::move(archive));
        const ExportedArchive& done = report_.archives.back();
        if (done.unchanged) messages_.note(where(done) + ": unchanged since " + path_text(*done.unchanged));
        if (request_.common.json) return;
        // After the user's turn, outside it: standard output that cannot be
        // written ends the run rather than failing this one user.
        if (request_.dry_run) show_plan(done);
        else if (done.outcome == ExportedArchive::Outcome::written) console_.print(path_text(done.path));
    }

    // What a dry run shows: the entries as the writer would find them, and
    // the archive that would be written or (--if-changed) is unchanged.
    void plan_archive(ExportedArchive& archive, UserPlan& plan, const std::string& base, const std::string& owner) {
        std::vector<std::uint64_t> sizes = take_checked_entries(archive, plan);
        if (plan.entries.empty()) return;
        if (request_.if_changed)
            if (std::optional<Unchanged> same = unchanged_since(archive, plan, &sizes, owner)) {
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
        if (plan.entries.empty()) messages_.warning(where(archive) + ": no save files to export");
        return sizes;
    }

    // --if-changed in a real run: whether the newest archive holds the
    // saves, each save's file opened once where it does. A save that cannot
    // be opened is left out as the writer would leave it out, and what
    // remains is compared. True when nothing is to be written.
    bool find_unchanged(ExportedArchive& archive, UserPlan& plan, const std::string& owner) {
        bool unopened = false;
        std::optional<Unchanged> same = unchanged_since(archive, plan, nullptr, owner, &unopened);
        if (unopened) {
            std::vector<std::uint64_t> sizes = take_checked_entries(archive, plan);
            if (plan.entries.empty()) return true;
            same = unchanged_since(archive, plan, &sizes, owner);
        }
        if (!same) return false;
        set_unchanged(archive, plan, *same);
        return true;
    }

    // The archive's names are the store's, in order, with some missing.
    static bool lacks_only_some(const std::vector<ArchivedEntry>& archived, const StoreEntries& store) {
        if (archived.size() >= store.size()) return false;
        std::size_t k = 0;
        for (std::size_t i = 0; i < store.size() && k < archived.size(); ++i)
            if (store.name(i) == archived[k].name) ++k;
        return k == archived.size();
    }

    // The newest archive when it holds the saves, and its entries' sizes,
    // which are then the saves'.
    struct Unchanged {
        fs::path path;
        std::vector<std::uint64_t> sizes;
    };

    void set_unchanged(ExportedArchive& archive, const UserPlan& plan, const Unchanged& same) {
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            archive.entries.push_back({normalise_entry_name(plan.entries[i].joined_name()), same.sizes.at(i)});
            archive.bytes += same.sizes[i];
        }
        archive.path = same.path;
        archive.unchanged = same.path;
        archive.archive_bytes = platform::regular_file_size(same.path);
        archive.outcome = ExportedArchive::Outcome::unchanged;
    }

    // The newest archive of the game and user in --out when it holds what
    // would be written now: the same entries in the same order, with the
    // same sizes and CRC-32s, and it reads whole without a fault. Anything
    // less, or an archive that cannot be read, and a new one is written.
    // `sizes` are the entries' where they were found already; without them
    // an entry that cannot be opened sets `unopened` (and compares as
    // different).
    std::optional<Unchanged> unchanged_since(const ExportedArchive& archive, const UserPlan& plan,
                                            const std::vector<std::uint64_t>* sizes, const std::string& owner,
                                            bool* unopened = nullptr) {
        std::vector<HistoryArchive> history;
        try {
            history = archive_history(request_.out, owner);
        } catch (const Error& e) {
            messages_.warning(where(archive) + ": cannot look for an earlier archive: " + e.what() +
                              "; writing a new one");
            return std::nullopt;
        }
        if (history.empty()) return std::nullopt;
        const fs::path& newest = history.back().path;
        auto unreadable = [&](const std::string& why) {
            messages_.warning(where(archive) + ": the newest archive \"" + path_text(newest) +
                              "\" cannot be compared: " + why + "; writing a new one");
        };
        std::vector<ArchivedEntry> archived;
        try {
            archived = archived_entries(read_zip_directory(newest).entries);
        } catch (const Error& e) {
            unreadable(e.what());
            return std::nullopt;
        }
        StoreEntries store(plan.entries, sizes);
        if (!sizes && unopened && lacks_only_some(archived, store)) {
            // The store has entries the archive lacks, and nothing else
            // differs in the names: they may be saves that cannot be opened,
            // which the writer left out. Found first, they are left out of
            // the comparison too.
            *unopened = true;
            return std::nullopt;
        }
        try {
            if (!compare_entries(archived, store, CompareDepth::first_difference).same) return std::nullopt;
        } catch (const Error&) {
            // A save that cannot be opened or read now: the writer leaves
            // it out or fails, and says which.
            if (unopened) *unopened = true;
            return std::nullopt;
        }
        // The directory says the same: the archive must also be one that
        // reads back whole, or it is no backup to stand in for a new one.
        try {
            ZipCheck check = check_zip(newest);
            if (!check.good()) {
                unreadable("it is damaged (" + check.problems.front().what + ")");
                return std::nullopt;
            }
        } catch (const Error& e) {
            unreadable(e.what());
            return std::nullopt;
        }
        Unchanged same{newest, {}};
        for (const ArchivedEntry& e : archived) same.sizes.push_back(e.bytes);
        return same;
    }

    void write_archive(ExportedArchive& archive, const UserPlan& plan, const std::string& base) {
        ArchiveOptions options = options_;
        options.on_unreadable = [&](const SaveEntry& e, const std::exception& failure) {
            archive.left_out.push_back(unreadable_entry(e, failure));
            warn_left_out(archive, archive.left_out.back());
        };
        PublishedArchive published = publish_archive(base, plan.entries, options);
        if (published.path.empty()) {
            messages_.warning(where(archive) + ": no save files could be read; no archive written");
            return;
        }
        archive.path = published.path;
        archive.entries = std::move(published.entries);
        for (const WrittenEntry& e : archive.entries) archive.bytes += e.bytes;
        archive.archive_bytes = published.bytes;
        archive.outcome = ExportedArchive::Outcome::written;
    }

    void show_plan(const ExportedArchive& a) {
        if (a.outcome == ExportedArchive::Outcome::unchanged) {
            console_.print(path_text(a.path) + "  (dry run: unchanged, nothing would be written)");
            return;
        }
        if (a.outcome != ExportedArchive::Outcome::would_write) return;
        console_.print(path_text(a.path) + "  (dry run: " + counted(a.entries.size(), "entry", "entries") + ", " +
                       counted(a.bytes, "byte", "bytes") + ")");
        for (const WrittenEntry& e : a.entries)
            console_.print("  " + terminal_safe(e.name) + " (" + counted(e.bytes, "byte", "bytes") + ")");
        for (const LeftOut& l : a.left_out) console_.print("  left out: " + terminal_safe(left_out_text(l)));
    }

    static std::string where(const ExportedArchive& a) { return a.game + ", user " + a.user; }

    void warn_left_out(const ExportedArchive& a, const LeftOut& l) {
        const bool sync = l.kind == LeftOut::Kind::MissingContainer || l.kind == LeftOut::Kind::MissingFile ||
                          l.kind == LeftOut::Kind::TwoFiles;
        messages_.warning(where(a) + ": " + left_out_text(l) + "; left out" +
                          (sync ? " (the Xbox app may not have finished syncing)" : ""));
    }

    // Two games and users whose archives have the same names: two packages
    // whose names give the same prefix. --keep cannot tell their archives
    // apart, so it removes none of them; each is said once.
    void claim_owner(const ExportedArchive& archive, const std::string& owner, const StoreGame& game,
                     const UserSaveFolder& user) {
        const std::string who = game.package + "\n" + path_text(user.path);
        auto [at, first] = owners_.emplace(owner, Owner{who, where(archive), false});
        if (first || at->second.who == who || at->second.shared) return;
        at->second.shared = true;
        if (request_.keep > 0)
            messages_.warning(where(archive) + ": its archives have the same names as those of " +
                              at->second.where + "; --keep removes none of them");
    }

    // --keep: for each game and user whose archive was written or found
    // unchanged (or would be, in a dry run), the oldest of their archives
    // in --out beyond the number kept.
    void remove_old_archives() {
        for (const Pruned& p : to_prune_) {
            ExportedArchive& archive = report_.archives[p.archive];
            if (owners_.at(p.owner).shared) continue;
            std::vector<HistoryArchive> history;
            try {
                history = archive_history(request_.out, p.owner);
            } catch (const Error& e) {
                messages_.warning(where(archive) + ": cannot list the older archives: " + e.what() +
                                  "; none removed");
                continue;
            }
            for (const HistoryArchive& old : archives_to_remove(history, archive.path, request_.keep)) {
                if (!request_.dry_run) {
                    std::error_code ec;
                    if (!platform::remove_file(old.path, ec)) {
                        messages_.warning(where(archive) + ": cannot remove the older archive \"" +
                                          path_text(old.path) + "\": " + platform::system_message(ec));
                        continue;
                    }
                }
                archive.removed.push_back(old.path);
                if (!request_.common.json)
                    console_.print((request_.dry_run ? "would remove " : "removed ") + path_text(old.path));
            }
        }
    }

    struct Owner {
        std::string who;    // the package and user folder
        std::string where;  // as messages name them
        bool shared;        // another game or user's archives have the same names
    };
    struct Pruned {
        std::size_t archive;  // in report_.archives
        std::string owner;
    };

    std::map<std::string, Owner> owners_;
    std::set<fs::path> planned_;  // the archives a dry run would write
    std::vector<Pruned> to_prune_;

    const ExportRequest& request_;
    Console& console_;
    Messages messages_;
    ArchiveOptions options_;
    ErrorProgress progress_;
    ExportReport report_;
};

}  // namespace

int export_saves(const ExportRequest& request, Console& console, ArchiveOptions archive_options) {
    return Export(request, console, std::move(archive_options)).run();
}

}  // namespace sfe
