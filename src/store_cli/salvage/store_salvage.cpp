#include "store_cli/salvage/store_salvage.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "platform/file_ops.hpp"
#include "platform/interrupt.hpp"
#include "binary/byte_reader.hpp"
#include "store/container_index.hpp"
#include "store_cli/common/archive_names.hpp"
#include "store_cli/common/entry_names.hpp"
#include "store_cli/common/console_job_events.hpp"
#include "store_cli/common/messages.hpp"
#include "store_cli/common/output_lock.hpp"
#include "store_cli/common/published_archive.hpp"
#include "store_cli/common/store_game.hpp"
#include "store_cli/common/store_selection.hpp"
#include "store_cli/list/store_survey.hpp"
#include "store_cli/salvage/salvage_json.hpp"
#include "terminal_text.hpp"
#include "text.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace sfe {

namespace fs = std::filesystem;

int salvage_status(const SalvageReport& report) {
    if (!report.failures.empty()) return status_failed;
    bool any = false, skipped = false;
    for (const SalvageArchive& a : report.archives) {
        any = any || a.outcome == SalvageArchive::Outcome::written || a.outcome == SalvageArchive::Outcome::would_write;
        skipped = skipped || !a.skipped.empty();
    }
    if (!any) return status_nothing;
    if (skipped || !report.unmatched_games.empty() || !report.unmatched_users.empty()) return status_partial;
    return status_done;
}

const char* salvage_outcome_name(SalvageArchive::Outcome outcome) {
    switch (outcome) {
    case SalvageArchive::Outcome::written: return "written";
    case SalvageArchive::Outcome::would_write: return "would_write";
    case SalvageArchive::Outcome::nothing_found: return "nothing_found";
    case SalvageArchive::Outcome::nothing_readable: return "nothing_readable";
    case SalvageArchive::Outcome::failed: return "failed";
    }
    return "unknown";
}

std::string salvage_archive_base(std::string_view title, std::string_view label, std::string_view time) {
    return store_archive_base(title, label, "salvage_" + std::string(time));
}

namespace {

// The package that the user's index names, read from its header alone: the
// records after it may be what a sync left damaged. Nothing when the index
// is missing or its header cannot be read.
std::optional<std::string> index_package(const fs::path& user_folder) {
    try {
        ByteReader in(user_folder / "containers.index");
        std::string package = parse_index_header(in).store_pkg_name;
        if (!package.empty()) return package;
    } catch (const Error&) {
    }
    return std::nullopt;
}

bool same_ignoring_case(const std::string& a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A store folder as the path names it, without a trailing separator.
fs::path store_folder_named(const fs::path& store) {
    fs::path p = store.lexically_normal();
    if (p.filename().empty() && p.has_parent_path()) p = p.parent_path();
    return p;
}

// PACKAGE of a store folder given as .../PACKAGE/SystemAppData/wgs.
std::optional<std::string> package_of_store_folder(const fs::path& store) {
    fs::path p = store_folder_named(store);
    if (!same_ignoring_case(path_text(p.filename()), "wgs")) return std::nullopt;
    p = p.parent_path();
    if (!same_ignoring_case(path_text(p.filename()), "SystemAppData")) return std::nullopt;
    std::string package = path_text(p.parent_path().filename());
    if (package.empty() || package == "." || package == "..") return std::nullopt;
    return package;
}

// What an archive of a store that names no package is called after: the
// store folder's own name, as given.
std::string store_folder_title(const fs::path& store) {
    std::string name = path_text(store_folder_named(store).filename());
    if (name.empty() || name == "." || name == "..") return "store";
    return name;
}

// The archive's entries, in the scan's order (newest first): each name made
// safe component by component (entry_names.hpp) and distinct from the ones
// before it, never empty.
struct PlannedEntries {
    std::vector<SaveEntry> entries;
    std::vector<SalvagedEntry> records;  // one per entry, the same order
    std::vector<RenamedEntry> renamed;   // entries whose name met an earlier one's
};

PlannedEntries plan_entries(const Leftovers& found) {
    PlannedEntries plan;
    EntryNameSet names;
    for (const Leftover& f : found.files) {
        const fs::path data_file = f.source.full_path();
        std::vector<std::string> parts = safe_entry_path(f.entry_name);
        // A name of nothing but separators: the data file's own.
        if (parts.empty()) parts = safe_entry_path(f.container_folder + "/" + path_text(data_file.filename()));
        const std::string safe = join_entry_path(parts);
        std::string name = names.claim(parts);
        if (name != safe) plan.renamed.push_back({safe, name});
        plan.entries.push_back({std::move(parts), f.source});
        plan.records.push_back({std::move(name), f.size, f.modified, f.kind, data_file});
    }
    return plan;
}

class Salvage {
public:
    Salvage(const SalvageRequest& request, JobEvents& events, ArchiveOptions options)
        : request_(request), events_(events), options_(std::move(options)), progress_(events) {
        options_.folder = request.out;
        report_.dry_run = request.dry_run;
        if (!options_.progress) options_.progress = &progress_;
    }

    SalvageReport run() {
        Filters filters(request_.common.from.games, request_.common.from.users);
        try {
            for_each_store(request_.common.from, filters, [&](FoundStore& found) { salvage_store(found, filters); });
        } catch (const Error& e) {
            // The packages folder itself cannot be listed.
            fail({{}, std::nullopt, e.what()});
        }
        report_.unmatched_games = filters.unmatched_games();
        report_.unmatched_users = filters.unmatched_users();
        for (const std::string& w : unmatched_warnings(report_.unmatched_games, report_.unmatched_users, source()))
            events_.warning(w);
        if (salvage_status(report_) == status_nothing && report_.failures.empty()) say_nothing_found();
        return std::move(report_);
    }

private:
    std::string source() const { return display_path(selection_source(request_.common.from)); }

    void say_nothing_found() {
        const std::size_t users = report_.archives.size();
        if (users == 0) {
            events_.warning("nothing to salvage: no user's save folder was read in \"" + source() + "\"");
            return;
        }
        std::size_t skipped = 0;
        for (const SalvageArchive& a : report_.archives) skipped += a.skipped.size();
        events_.warning("nothing to salvage in \"" + source() + "\": " +
                          (users == 1 ? std::string("the user folder read holds")
                                      : "the " + std::to_string(users) + " user folders read hold") +
                          " no file that the index no longer names" +
                          (skipped ? " (" + std::to_string(skipped) + (skipped == 1 ? " entry" : " entries") +
                                         " left alone, named above)"
                                   : ""));
    }

    void fail(SalvageFailure failure) {
        events_.failure(failure_text(failure));
        report_.failures.push_back(std::move(failure));
    }

    void salvage_store(FoundStore& found, Filters& filters) {
        const std::string game = store_display_name(found);
        if (found.error) {
            fail({game, std::nullopt, *found.error});
            return;
        }
        if (found.has_backups)
            events_.warning(game + ": the store holds backups made by the Xbox app; salvage does not read them");
        for (const UserSaveFolder& user : found.users) salvage_user(found, user, filters);
    }

    // One user's turn: the scan, then the archive (or what a dry run shows).
    void salvage_user(const FoundStore& found, const UserSaveFolder& user, Filters& filters) {
        check_interrupt();
        check_stop(events_);
        SalvageArchive archive;
        archive.game = store_display_name(found);
        archive.user = user.xbox_username_or_id;
        archive.folder = path_text(user.path.filename());
        try {
            archive.store_package = index_package(user.path);
            std::optional<StoreGame> game = found.game;
            if (!game) {
                // A store given by folder: the user's index names the game,
                // or else the package folder the store lies in.
                std::optional<std::string> package = archive.store_package;
                if (!package) package = package_of_store_folder(found.store);
                if (package) game = store_game(*package);
                // A game nothing names is no game a --game filter asks for.
                if (game ? !filters.wants(*game) : !request_.common.from.games.empty()) return;
            }
            std::string title = store_folder_title(found.store);
            if (game) {
                archive.game = game->display_name();
                archive.package = game->package;
                title = game->archive_title();
            }
            Leftovers found_files = find_leftovers(user.path);
            take_notes(archive, user, found_files);
            if (found_files.files.empty()) {
                report_.archives.push_back(std::move(archive));
                return;
            }
            PlannedEntries plan = plan_entries(found_files);
            archive.renamed = plan.renamed;
            for (const RenamedEntry& r : archive.renamed) events_.warning(where(archive) + ": " + renamed_entry_text(r));
            const std::string base = salvage_archive_base(title, user.xbox_username_or_id, timestamp(options_.clock()));
            if (request_.dry_run) plan_archive(archive, plan, base);
            else write_archive(archive, plan, base);
            if (archive.outcome == SalvageArchive::Outcome::nothing_readable)
                fail({archive.game, archive.user,
                      (plan.records.size() == 1
                           ? std::string("the one file that the index no longer names could not be read")
                           : "none of the " + std::to_string(plan.records.size()) +
                                 " files that the index no longer names could be read") +
                          "; no archive " + (request_.dry_run ? "would be" : "was") + " written"});
        } catch (const std::exception& e) {
            // Kept with what was said of it (entries left alone), without
            // an archive.
            archive.outcome = SalvageArchive::Outcome::failed;
            archive.path.clear();
            archive.entries.clear();
            archive.bytes = 0;
            fail({archive.game, archive.user, e.what()});
            report_.archives.push_back(std::move(archive));
            return;
        }
        report_.archives.push_back(std::move(archive));
        const SalvageArchive& done = report_.archives.back();
        if (request_.common.json) return;
        // After the user's turn, outside it: standard output that cannot be
        // written ends the run rather than failing this one user.
        if (request_.dry_run) show_plan(done);
        else if (done.outcome == SalvageArchive::Outcome::written) events_.file_done(done.path);
    }

    // What the scan left alone and why, and what it could not read names
    // from, said and kept.
    void take_notes(SalvageArchive& archive, const UserSaveFolder& user, const Leftovers& found) {
        archive.index_fault = found.index_fault;
        if (found.index_fault)
            events_.warning(where(archive) + ": " + *found.index_fault +
                              "; every container folder it does not name is salvaged as lost-FOLDER");
        for (const DamagedList& d : found.damaged) {
            archive.damaged.push_back({user.path / d.relative, d.message});
            events_.warning(where(archive) + ": the file list \"" + display_path(user.path / d.relative) +
                              "\" is damaged and names nothing (a data file that only it names is salvaged as an "
                              "unnamed one): " + d.message);
        }
        for (const SkippedFile& s : found.skipped) skip(archive, user.path / s.relative, s.reason);
    }

    void skip(SalvageArchive& archive, const fs::path& path, const std::string& reason) {
        events_.warning(where(archive) + ": left out \"" + display_path(path) + "\": " + reason);
        archive.skipped.push_back({path, reason});
    }

    void plan_archive(SalvageArchive& archive, const PlannedEntries& plan, const std::string& base) {
        // Each file opened as the writer will open it: one it could not
        // read is skipped here as it would be there.
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            check_interrupt();
            check_stop(events_);
            SalvagedEntry entry = plan.records[i];
            try {
                entry.bytes = check_entry_source(plan.entries[i]);
            } catch (const Error& e) {
                skip(archive, entry.data_file, e.what());
                continue;
            }
            archive.bytes += entry.bytes;
            archive.entries.push_back(std::move(entry));
        }
        if (archive.entries.empty()) {
            archive.outcome = SalvageArchive::Outcome::nothing_readable;
            return;
        }
        archive.path = next_free_archive_path(request_.out, base, planned_);
        planned_.insert(archive.path);
        archive.outcome = SalvageArchive::Outcome::would_write;
    }

    void write_archive(SalvageArchive& archive, const PlannedEntries& plan, const std::string& base) {
        take_output_folder();
        std::vector<bool> unreadable(plan.entries.size());
        ArchiveOptions options = options_;
        options.on_unreadable = [&](const SaveEntry& e, const std::exception& failure) {
            const std::size_t i = static_cast<std::size_t>(&e - plan.entries.data());
            unreadable[i] = true;
            skip(archive, plan.records[i].data_file, failure.what());
        };
        PublishedArchive published = publish_archive(base, plan.entries, options);
        if (published.path.empty()) {
            archive.outcome = SalvageArchive::Outcome::nothing_readable;
            return;
        }
        // The entries written are those planned, in order, but for the ones
        // that could not be read.
        std::size_t written = 0;
        for (std::size_t i = 0; i < plan.records.size() && written < published.entries.size(); ++i) {
            if (unreadable[i]) continue;
            SalvagedEntry entry = plan.records[i];
            entry.name = published.entries[written].name;
            entry.bytes = published.entries[written].bytes;
            ++written;
            archive.bytes += entry.bytes;
            archive.entries.push_back(std::move(entry));
        }
        archive.path = published.path;
        archive.archive_bytes = published.bytes;
        archive.outcome = SalvageArchive::Outcome::written;
    }

    void show_plan(const SalvageArchive& a) {
        if (a.outcome != SalvageArchive::Outcome::would_write) return;
        events_.result_line(display_path(a.path) + "  (dry run: " + counted(a.entries.size(), "entry", "entries") + ", " +
                       counted(a.bytes, "byte", "bytes") + ")");
        for (const SalvagedEntry& e : a.entries)
            events_.result_line("  " + terminal_safe(e.name) + " (" + counted(e.bytes, "byte", "bytes") + ", " +
                           utc_time_text(e.modified) + ", " + leftover_kind_name(e.kind) + ")");
        for (const SalvageNote& s : a.skipped)
            events_.result_line("  left out: \"" + terminal_safe(display_path(s.path)) + "\": " + terminal_safe(s.reason));
        for (const SalvageNote& d : a.damaged)
            events_.result_line("  damaged file list: \"" + terminal_safe(display_path(d.path)) + "\": " +
                           terminal_safe(d.reason));
    }

    static std::string where(const SalvageArchive& a) { return a.game + ", user " + a.user; }

    // Before the first archive goes into --out: the folder made, opened as
    // the flush of its entries will open it, and locked until the run ends
    // (one writer per output folder). A folder that cannot be taken fails
    // every user that would write into it, with the same words.
    void take_output_folder() {
        if (lock_) return;
        if (folder_failure_) throw Error(ErrorKind::Io, *folder_failure_);
        try {
            if (!request_.out.empty()) platform::create_folders(request_.out);
            platform::sync_folder(request_.out.empty() ? fs::path(".") : request_.out);
            lock_ = lock_output_folder(request_.out, request_.wait_lock, options_.clock());
        } catch (const Error& e) {
            folder_failure_ = e.what();
            throw;
        }
    }

    const SalvageRequest& request_;
    JobEvents& events_;
    ArchiveOptions options_;
    StoppableProgress progress_;
    SalvageReport report_;
    std::unique_ptr<platform::FileLock> lock_;  // held until the run ends
    std::optional<std::string> folder_failure_;
    std::set<fs::path> planned_;  // the archives a dry run would write
};

}  // namespace

SalvageReport run_salvage(const SalvageRequest& request, JobEvents& events, ArchiveOptions archive_options) {
    return Salvage(request, events, std::move(archive_options)).run();
}

int salvage_saves(const SalvageRequest& request, Console& console, ArchiveOptions archive_options) {
    ConsoleJobEvents events(console, request.common.quiet);
    const SalvageReport report = run_salvage(request, events, std::move(archive_options));
    const int status = salvage_status(report);
    if (request.common.json)
        console.print(salvage_json(report, status).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return status;
}

}  // namespace sfe
