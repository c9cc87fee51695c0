#include "store_cli/place/place_command.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "games/steam_version.hpp"
#include "platform/environment.hpp"
#include "platform/file_ops.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/common/archive_record.hpp"
#include "store_cli/common/exit_status.hpp"
#include "store_cli/common/messages.hpp"
#include "store_cli/place/place_backup.hpp"
#include "store_cli/place/place_files.hpp"
#include "store_cli/place/place_journal.hpp"
#include "store_cli/place/place_json.hpp"
#include "store_cli/place/place_record.hpp"
#include "store_cli/place/place_report.hpp"
#include "store_cli/place/place_source.hpp"
#include "store_cli/place/place_undo.hpp"
#include "store_cli/list/store_survey.hpp"
#include "terminal_text.hpp"
#include "text.hpp"

#include <charconv>
#include <ctime>
#include <set>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// What a folder holds now: its regular files, below it too (links not
// followed), and the newest one's time.
void count_contents(PlaceFolder& f) {
    std::error_code ec;
    fs::recursive_directory_iterator it(f.folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
        ++f.files;
        if (std::optional<platform::ModificationTime> t = platform::modification_time(it->path()))
            if (!f.newest || t->seconds > *f.newest) f.newest = t->seconds;
    }
}

// Whether `inner` is `outer` or below it (links resolved where they are).
bool is_within(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
    auto i = a.begin();
    for (auto o = b.begin(); o != b.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == a.end() || *i != *o) return false;
    }
    return true;
}

// Whether a folder is in a Steam account's folder of saves (userdata),
// which Steam Cloud uploads.
bool is_in_steam_userdata(const fs::path& folder) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    for (const fs::path& part : a) {
        std::string name = path_text(part);
        for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name == "userdata") return true;
    }
    return false;
}

PlaceFolder place_folder(const steam::SaveFolderCandidate& c) {
    PlaceFolder f{c.folder, c.account, c.persona, c.steam_cloud, 0, std::nullopt};
    count_contents(f);
    return f;
}

class Place {
public:
    Place(const PlaceRequest& request, Console& console, ArchiveOptions options, const PlaceMachine& machine)
        : request_(request), console_(console), messages_(console, request.common.quiet),
          options_(std::move(options)), machine_(machine) {
        report_.dry_run = request.dry_run;
        options_.folder = request.backup_dir;
    }

    int run() {
        int status = status_failed;
        try {
            status = decide_and_place();
        } catch (const std::exception& e) {
            if (report_.outcome == PlaceReport::Outcome::placed) {
                // Every file is placed: what failed after that (the output,
                // a closed pipe) changes nothing in the folder.
                status = finished_status();
                try {
                    messages_.warning(std::string("the saves are placed, but: ") + terminal_safe(e.what()));
                } catch (const std::exception&) {
                }
            } else {
                fail(e.what());
            }
        }
        if (report_.error && status == status_done) status = status_failed;
        if (request_.common.json) {
            try {
                console_.print(place_json(report_, status).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
            } catch (const std::exception& e) {
                if (report_.outcome != PlaceReport::Outcome::placed) throw;
            }
        }
        return status;
    }

private:
    int fail(const std::string& why, int status = status_failed) {
        messages_.error(terminal_safe(why));
        report_.error = why;
        return status;
    }

    void print(const std::string& line) {
        if (request_.common.json) return;
        if (report_.outcome != PlaceReport::Outcome::placed) {
            console_.print(line);
            return;
        }
        try {
            console_.print(line);
        } catch (const std::exception& e) {
            // Once every file is placed, an output that fails is a warning.
            if (!output_failed_) messages_.warning(std::string("the saves are placed, but the output failed: ") + e.what());
            output_failed_ = true;
        }
    }

    std::string where() const { return report_.game + ", user " + report_.user; }

    std::optional<PlaceSource> find_saves(int& status) {
        if (request_.from) {
            std::optional<std::string> game;
            if (!request_.common.from.games.empty()) game = request_.common.from.games.front();
            report_.from_archive = true;
            report_.source = *request_.from;
            return saves_from_archive(*request_.from, game);
        }
        StoreSources found = saves_from_store(request_.common.from);
        report_.failures = found.failures;
        report_.unmatched_games = found.unmatched_games;
        report_.unmatched_users = found.unmatched_users;
        for (const RunFailure& f : found.failures) messages_.failure(f);
        messages_.unmatched(found.unmatched_games, found.unmatched_users,
                            path_text(selection_source(request_.common.from)));
        if (found.matches.size() > 1) {
            report_.matches = found.matches;
            status = fail("more than one game and user match; choose one with --game and --user", usage_error_status);
            for (const SourceMatch& m : found.matches)
                print("  " + terminal_safe(m.game) + ", user " + terminal_safe(m.user) + " (" +
                      terminal_safe(path_text(m.folder)) + ")");
            return std::nullopt;
        }
        if (!found.source) {
            if (!found.failures.empty()) status = status_failed;
            else status = fail("no game and user to place from \"" + path_text(selection_source(request_.common.from)) +
                                   "\"", status_nothing);
            return std::nullopt;
        }
        report_.source = found.source->path;
        return std::move(found.source);
    }

    // --into, or the one existing save folder of the Steam version.
    std::optional<PlaceFolder> find_destination(const PlaceSource& saves, int& status) {
        if (request_.into) {
            PlaceFolder f{*request_.into, {}, {}, false, 0, std::nullopt};
            count_contents(f);
            return f;
        }
        if (!saves.row || !saves.row->steam) {
            status = fail(saves.game + ": " + (saves.row ? "where its Steam version keeps its saves is not known"
                                                         : "the game is not in the catalogue") +
                              "; name the folder with --into DIR",
                          usage_error_status);
            return std::nullopt;
        }
        steam::SteamOptions options{request_.steam, request_.steam_user};
        steam::SaveFolderSearch search = machine_.find_folders(*saves.row->steam, options);
        for (const std::string& w : search.warnings) messages_.warning(terminal_safe(w));
        if (search.candidates.empty()) {
            std::string looked;
            for (const fs::path& p : search.looked_in) looked += "\n  " + terminal_safe(path_text(p));
            std::string account = request_.steam_user ? " for the Steam account " + *request_.steam_user : "";
            status = fail(saves.game + ": the Steam version has no save folder" + account +
                          " on this computer yet: it makes its folder when it first runs. Start the Steam version "
                          "of the game once, quit it, and run this again (or name the folder with --into DIR)." +
                          (looked.empty() ? "" : " Looked for:" + looked));
            return std::nullopt;
        }
        if (search.candidates.size() > 1) {
            for (const steam::SaveFolderCandidate& c : search.candidates) report_.candidates.push_back(place_folder(c));
            status = fail(saves.game + ": the Steam version has " + std::to_string(search.candidates.size()) +
                              " save folders here; choose one with --steam-user ID (or --into DIR)",
                          usage_error_status);
            for (const PlaceFolder& c : report_.candidates) print(folder_line(c));
            return std::nullopt;
        }
        return place_folder(search.candidates.front());
    }

    static std::string folder_line(const PlaceFolder& c) {
        std::string line = "  " + terminal_safe(path_text(c.folder));
        if (!c.account.empty()) line += "  account " + terminal_safe(c.account);
        if (!c.persona.empty()) line += " (" + terminal_safe(c.persona) + ")";
        line += ": " + std::to_string(c.files) + (c.files == 1 ? " file" : " files");
        if (c.newest) line += ", newest " + utc_time_text(*c.newest);
        if (c.steam_cloud) line += ", Steam Cloud's folder";
        return line;
    }

    void show_plan(const PlacePlan& plan) {
        const PlaceFolder& d = *report_.destination;
        std::string head = terminal_safe(where()) + ": into " + terminal_safe(path_text(d.folder));
        if (!d.account.empty()) head += " (Steam account " + terminal_safe(d.account) +
                                        (d.persona.empty() ? "" : ", " + terminal_safe(d.persona)) + ")";
        print(head);
        for (const PlannedFile& f : plan.files) {
            const std::string entry = terminal_safe(f.entry);
            switch (f.action) {
            case PlannedFile::Action::replace:
                print("  replace " + terminal_safe(path_text(f.destination)) + " (" + std::to_string(f.bytes) +
                      " bytes; now " + std::to_string(f.replaced_bytes) + " bytes)");
                break;
            case PlannedFile::Action::add:
                print("  add     " + terminal_safe(path_text(f.destination)) + " (" + std::to_string(f.bytes) +
                      " bytes)");
                break;
            case PlannedFile::Action::same:
                print("  same    " + terminal_safe(path_text(f.destination)) + " (" + std::to_string(f.bytes) +
                      " bytes; it holds the save already)");
                break;
            case PlannedFile::Action::never_placed:
                print("  never placed: " + entry + " (" + f.reason + ")");
                break;
            case PlannedFile::Action::refused:
                print("  refused: " + entry + " (" + terminal_safe(f.reason) + ")");
                break;
            }
            for (const std::string& note : f.notes) print("          note: " + terminal_safe(note));
        }
        if (!report_.note.empty()) print("  note: " + report_.note);
    }

    int decide_and_place() {
        int status = status_failed;
        std::optional<PlaceSource> saves = find_saves(status);
        if (!saves) return status;
        report_.game = saves->game;
        report_.package = saves->package;
        report_.user = saves->user;
        report_.left_out = saves->left_out;
        for (const LeftOut& l : saves->left_out)
            messages_.warning(where() + ": " + terminal_safe(left_out_text(l)) + "; left out");
        const SteamVersion* steam = saves->row ? saves->row->steam : nullptr;
        if (steam && !steam->refusal.empty()) {
            report_.refusal = std::string(steam->refusal);
            return fail(saves->game + " is not placed: " + std::string(steam->refusal) +
                        ". Keep the archive; nothing was written");
        }
        if (steam) report_.note = std::string(steam->note);
        std::optional<PlaceFolder> destination = find_destination(*saves, status);
        if (!destination) return status;
        report_.destination = destination;

        // One placing at a time into a folder, from the plan to the last
        // write; and none while an earlier one is unfinished.
        PlaceJournal journal(machine_.placings, destination->folder);
        if (!request_.dry_run) journal.lock(request_.wait_lock, options_.clock());
        if (std::optional<fs::path> earlier = journal.unfinished()) {
            report_.unfinished = earlier;
            return fail(where() + ": an earlier placing into \"" + path_text(destination->folder) +
                        "\" did not finish (it was stopped or killed), so the folder may hold some of its files. Put "
                        "the folder back with\n  savefile-store place --undo \"" + path_text(*earlier) +
                        "\"\nand then place again; nothing was written");
        }

        std::span<const std::string_view> never = steam ? steam->never_placed : std::span<const std::string_view>();
        report_.plan = plan_placement(destination->folder, saves->items, never);
        PlacePlan& plan = *report_.plan;
        std::vector<SaveMeasure> measures;
        if (!plan.refused()) {
            // A file that holds the save's bytes already is left as it is:
            // neither backed up nor written.
            measures = measure_saves(plan, saves->open);
            for (std::size_t i = 0; i < plan.files.size(); ++i)
                if (measures[i].same) plan.files[i].action = PlannedFile::Action::same;
        }
        show_plan(plan);
        for (const PlannedFile& f : plan.files)
            if (f.action == PlannedFile::Action::never_placed)
                messages_.note(where() + ": " + terminal_safe(f.entry) + " is left out: " + f.reason);
        if (plan.refused()) {
            return fail(where() + ": " + std::to_string(plan.count(PlannedFile::Action::refused)) +
                        " of the saves cannot be placed safely (see the plan); nothing was written");
        }
        const std::size_t to_place = plan.count(PlannedFile::Action::add) + plan.count(PlannedFile::Action::replace);
        if (to_place == 0 && plan.count(PlannedFile::Action::same) > 0) {
            print(where() + ": the saves are already in place; nothing was written");
            report_.outcome = request_.dry_run ? PlaceReport::Outcome::would_place : PlaceReport::Outcome::in_place;
            return finished_status();
        }
        if (to_place == 0) return fail(where() + ": no saves to place", status_nothing);
        const std::size_t replaced = plan.count(PlannedFile::Action::replace);
        const std::string base = place_backup_base(saves->archive_title, saves->user, timestamp(options_.clock()));
        const bool steam_running = machine_.steam_running();

        // The backup never goes where Steam Cloud uploads it or the game
        // reads it: not into the destination, nor into Steam's userdata.
        if (is_within(options_.folder.empty() ? fs::path(".") : options_.folder, destination->folder) ||
            is_in_steam_userdata(options_.folder.empty() ? fs::path(".") : options_.folder)) {
            const fs::path instead = machine_.placings.parent_path() / "backups";
            messages_.note("the backup archive does not go into \"" +
                           terminal_safe(path_text(options_.folder.empty() ? fs::current_path() : options_.folder)) +
                           "\", which is in the save folder or Steam's userdata (Steam Cloud would upload it); it "
                           "goes into \"" + terminal_safe(path_text(instead)) + "\"");
            if (!request_.dry_run) platform::create_folders(instead);
            options_.folder = instead;
        }

        if (request_.dry_run) {
            if (replaced > 0)
                print("dry run: nothing written; the " + std::to_string(replaced) + (replaced == 1 ? " file" : " files") +
                      " replaced would first go into the backup archive " +
                      terminal_safe(path_text(options_.folder / path_from_utf8(base + ".zip"))));
            else
                print("dry run: nothing written; no file would be replaced, so no backup archive is needed");
            if (steam_running) messages_.warning("Steam is running: the real run refuses until Steam is quit");
            report_.outcome = PlaceReport::Outcome::would_place;
            return finished_status();
        }
        if (steam_running)
            return fail("Steam is running: Steam Cloud can put its own copy over the files placed, or upload them "
                        "over the copy in the cloud. Quit Steam completely (Steam > Exit, not only its window), "
                        "then run this again; nothing was written");

        // The backup archive, with the record of what this placing does in
        // it, read back whole; then the journal says a placing of it began:
        // both before the first change in the folder.
        const std::string record = place_record_comment(make_record(plan, measures, *destination));
        report_.backup = write_place_backup(plan, base, options_, record);
        const PlaceBackup* backup = &*report_.backup;
        report_.backup->path = fs::absolute(backup->path);
        if (replaced > 0)
            print("backup of the " + std::to_string(replaced) + (replaced == 1 ? " file" : " files") +
                  " replaced: " + terminal_safe(path_text(backup->path)));
        else
            print("no file is replaced; the record that undoes this placing: " + terminal_safe(path_text(backup->path)));
        journal.begin(backup->path);

        PlaceFilesOptions files_options{backup, machine_.stop_after, machine_.pause_after, measures};
        PlaceOutcome outcome = place_files(plan, saves->open, files_options);
        report_.placed = outcome.placed;
        report_.not_restored = outcome.not_restored;
        if (outcome.done()) {
            report_.outcome = PlaceReport::Outcome::placed;
            try {
                journal.placed(backup->path);
            } catch (const std::exception& e) {
                messages_.warning("the saves are placed, but the journal of the placings \"" +
                                  terminal_safe(path_text(journal.path())) + "\" could not say so (" +
                                  terminal_safe(e.what()) + "); the next placing into this folder takes this one "
                                  "for unfinished until its line is removed from that file");
            }
            for (const fs::path& p : outcome.placed) print("placed " + terminal_safe(path_text(p)));
            if (destination->steam_cloud)
                print("This is Steam Cloud's folder: when Steam starts next, it shows a conflict between these files and "
                      "the cloud's; choose the local files (the ones just placed).");
            print("to undo this placing: savefile-store place --undo \"" + terminal_safe(path_text(backup->path)) + "\"");
            return finished_status();
        }
        // Undone whole: the journal forgets it. Not whole: it stays
        // unfinished, so that no other placing goes over it before
        // `place --undo`.
        if (outcome.not_restored.empty()) journal.undone(backup->path);
        return undone(outcome);
    }

    PlaceRecord make_record(const PlacePlan& plan, const std::vector<SaveMeasure>& measures,
                            const PlaceFolder& destination) const {
        PlaceRecord r = place_record_of(plan, measures);
        r.game = report_.game;
        r.package = report_.package.value_or("");
        r.user = report_.user;
        r.steam_account = destination.account;
        r.written = record_time(options_.clock());
        return r;
    }

    int undone(const PlaceOutcome& outcome) {
        const std::string what = outcome.stop ? std::string("stopped") : "failed: " + *outcome.failure;
        if (outcome.not_restored.empty()) {
            report_.outcome = PlaceReport::Outcome::undone;
            fail(where() + ": placing " + what + "; every file is as it was" +
                 (outcome.placed.empty() ? "" : " (the " + std::to_string(outcome.placed.size()) +
                                                     " placed were undone)"));
        } else {
            report_.outcome = PlaceReport::Outcome::not_undone;
            fail(where() + ": placing " + what + "; these could not be put back as they were:");
            for (const NotRestored& n : outcome.not_restored)
                messages_.error("  " + terminal_safe(path_text(n.path)) + ": " + terminal_safe(n.what));
            if (report_.backup)
                messages_.error("  when the folder can be written again: savefile-store place --undo \"" +
                                terminal_safe(path_text(report_.backup->path)) + "\"");
        }
        if (outcome.stop) stop_handled();
        if (!outcome.not_restored.empty()) return status_not_put_back;
        if (outcome.stop) return stop_status(*outcome.stop);
        return status_failed;
    }

    int finished_status() const {
        if (!report_.left_out.empty() || !report_.failures.empty() || !report_.unmatched_games.empty() ||
            !report_.unmatched_users.empty())
            return status_partial;
        return status_done;
    }

    const PlaceRequest& request_;
    Console& console_;
    Messages messages_;
    ArchiveOptions options_;
    const PlaceMachine& machine_;
    PlaceReport report_;
    bool output_failed_ = false;
};

}  // namespace

PlaceMachine this_machine() {
    PlaceMachine machine;
    machine.placings = default_placings_folder();
#ifdef SFE_TEST_HOOKS
    // Only in the builds the tests run: a released program has no such hook.
    for (auto [name, field] : {std::pair{"SFE_TEST_PLACE_STOP_AFTER", &machine.stop_after},
                               std::pair{"SFE_TEST_PLACE_PAUSE_AFTER", &machine.pause_after}}) {
        if (std::optional<std::string> n = platform::environment_variable(name)) {
            std::size_t value = 0;
            auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), value);
            if (ec == std::errc() && end == n->data() + n->size()) *field = value;
        }
    }
#endif
    return machine;
}

int place_saves(const PlaceRequest& request, Console& console, ArchiveOptions archive_options,
                const PlaceMachine& machine) {
    if (request.undo) return undo_placing(request, console, machine);
    return Place(request, console, std::move(archive_options), machine).run();
}

}  // namespace sfe
