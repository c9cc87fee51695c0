/*
 * Carries out `place`: takes one user's saves from an archive or a store, finds the folder they go
 * into, plans the change, backs up what it replaces and writes the files. Place::run wraps
 * decide_and_place, whose steps fill report_ as they go; the JSON output is made from that report.
 * The order of lock, plan, backup archive, journal entry and writing is what lets a placing that
 * was cut short be undone. A dry run takes the same way and turns off before the archive is
 * written.
 */
#include "store_cli/place/place_command.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "games/steam_version.hpp"
#include "platform/environment.hpp"
#include "platform/file_kind.hpp"
#include "platform/held_folder.hpp"
#include "platform/long_path.hpp"
#include "platform/file_ops.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/common/archive_record.hpp"
#include "store_cli/common/exit_status.hpp"
#include "store_cli/common/messages.hpp"
#include "core/place/place_backup.hpp"
#include "core/place/place_files.hpp"
#include "core/place/place_journal.hpp"
#include "store_cli/place/place_json.hpp"
#include "core/place/place_record.hpp"
#include "core/place/place_report.hpp"
#include "core/place/place_source.hpp"
#include "store_cli/place/place_undo.hpp"
#include "store_cli/list/store_survey.hpp"
#include "steam/account_id.hpp"
#include "steam/libraries.hpp"
#include "steam/steam_folder.hpp"
#include "steam/system_folders.hpp"
#include "terminal_text.hpp"
#include "text.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <set>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// What a folder holds now: its regular files, below it too (links not
// followed), and the newest one's time. Through the long-path form, as
// every look at a folder: a save folder deep in a Proton prefix or an
// install folder passes Windows' 260 characters.
void count_contents(PlaceFolder& f) {
    std::error_code ec;
    fs::recursive_directory_iterator it(platform::native_path(f.folder), fs::directory_options::skip_permission_denied,
                                        ec);
    // The error-code forms keep an unreadable or vanished folder from throwing: the count then
    // ends with what was found so far, and a folder that does not exist has 0 files and no newest
    // time.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        // is_regular_file looks through a link at its target, so a link to a file would pass it;
        // the second test is what leaves links out.
        if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
        ++f.files;
        // A file whose time cannot be read is still counted, but has no say in the newest time.
        if (std::optional<platform::ModificationTime> t = platform::modification_time(it->path()))
            if (!f.newest || t->seconds > *f.newest) f.newest = t->seconds;
    }
}

// Whether `inner` is `outer` or below it (links resolved where they are).
bool is_within(const fs::path& inner, const fs::path& outer) {
    // Compares name by name and not as text, so that /games/saves2 is not taken to be below
    // /games/saves. Two equal paths count as within.
    const auto below = [](const fs::path& a, const fs::path& b) {
        if (b.empty()) return false;  // nothing could be resolved
        auto i = a.begin();
        for (auto o = b.begin(); o != b.end(); ++o, ++i) {
            if (o->empty()) continue;  // a trailing separator
            if (i == a.end() || *i != *o) return false;
        }
        return true;
    };
    // As shown, each name is spelt as on disk: Windows' registry spells
    // Steam's folder in lower case.
    if (below(platform::shown_path(inner), platform::shown_path(outer))) return true;
    // The second attempt resolves links. weakly_canonical accepts a path whose last parts do not
    // exist yet, as a backup folder still to be made may not. An error while resolving gives
    // false.
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
    if (ec) return false;
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
    return !ec && below(a, b);
}

// Whether a folder is in a Steam account's folder of saves (userdata),
// which Steam Cloud uploads.
bool is_in_steam_userdata(const fs::path& folder) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    // Only a whole name in the path counts, so a folder called my-userdata does not match. The
    // path was resolved first, so that a link leading into userdata is seen as well.
    for (const fs::path& part : a) {
        std::string name = path_text(part);
        // Folds A to Z only, byte by byte: UserData matches too, and the bytes of other UTF-8
        // letters stay as they are.
        for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name == "userdata") return true;
    }
    return false;
}

// The file count starts at 0 and the newest time at nothing; count_contents adds to them, so it
// must run just once for each PlaceFolder.
PlaceFolder place_folder(const steam::SaveFolderCandidate& c) {
    PlaceFolder f{c.folder, c.account, c.persona, c.steam_cloud, 0, std::nullopt};
    count_contents(f);
    return f;
}

// One run of the command for one request. run() is meant to be called once, since the report and
// output_failed_ carry over. The request, the console and the machine are held by reference and
// must outlive the object; the archive options are its own copy, because the backup folder in them
// may change on the way.
class Place {
public:
    Place(const PlaceRequest& request, Console& console, ArchiveOptions options, const PlaceMachine& machine)
        : request_(request), console_(console), messages_(console, request.common.quiet),
          options_(std::move(options)), machine_(machine) {
        report_.dry_run = request.dry_run;
        // The request's backup folder takes the place of the one in the caller's options. An empty
        // path stands for the current folder in the checks further on.
        options_.folder = request.backup_dir;
    }

    const PlaceReport& report() const { return report_; }

    // What an exception means depends on report_.outcome at that moment: before `placed` it is the
    // failure of the run, after it no more than a warning, and the status is worked out from the
    // report. The JSON document is printed last, when report and status are settled.
    int run() {
        int status = status_failed;
        try {
            status = decide_and_place();
        } catch (const std::exception& e) {
            if (report_.outcome == PlaceReport::Outcome::placed) {
                // Every file is placed: what failed after that (the output,
                // a closed pipe) changes nothing in the folder.
                status = finished_status();
                // The warning may fail for the same reason as the output did; swallowing that
                // keeps the status of a finished placing.
                try {
                    messages_.warning(std::string("the saves are placed, but: ") + terminal_safe(e.what()));
                } catch (const std::exception&) {
                }
            } else {
                fail(e.what());
            }
        }
        // A report with an error does not go out with a status of success, whichever step recorded
        // the error. Other statuses are kept as they are.
        if (report_.error && status == status_done) status = status_failed;
        if (request_.common.json) {
            try {
                // File names may hold bytes that are not UTF-8. With the `replace` handler they
                // become a replacement character; the library's default would throw here.
                console_.print(place_json(report_, status).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
            } catch (const std::exception& e) {
                // Once the files are placed, the returned status tells the result even if the
                // document cannot be printed. Before that, the exception goes on to the caller.
                if (report_.outcome != PlaceReport::Outcome::placed) throw;
            }
        }
        return status;
    }

private:
    // The message is the program's own text with the untrusted parts (names
    // from a store, an archive or Steam's files) made harmless where they
    // were put in; the lines under it (`details`) are its own lines.
    int fail(const std::string& why, int status = status_failed, const std::vector<std::string>& details = {}) {
        // Says the error, records it for the JSON document and hands the status back, so that a
        // caller can write `return fail(...)`. Only `why` is recorded; `details` go to the
        // messages alone.
        messages_.error(why, details);
        report_.error = why;
        return status;
    }

    // With --json these lines are dropped, so that they do not mix with the one document that
    // run() prints. Until the outcome is `placed`, a console that fails ends the run by its
    // exception; afterwards the exception is caught here.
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
            // One warning is enough: the lines that follow are likely to fail in the same way.
            output_failed_ = true;
        }
    }

    // Usable once decide_and_place has copied the game and user into the report. The text is raw,
    // so callers pass it through terminal_safe before it is shown.
    std::string where() const { return report_.game + ", user " + report_.user; }

    // Gives the one source of saves, or nothing; then the reason has been said and `status` holds
    // the exit status to return. An archive given with --from is read alone, and the stores are
    // not searched.
    std::optional<PlaceSource> find_saves(int& status) {
        if (request_.from) {
            std::optional<std::string> game;
            // For an archive only the first game name given is used.
            if (!request_.common.from.games.empty()) game = request_.common.from.games.front();
            report_.from_archive = true;
            report_.source = *request_.from;
            try {
                // A dry run reads the saves' bytes only here: it checks them
                // whole, as the real run checks each as it places it.
                return saves_from_archive(*request_.from, game,
                                          request_.dry_run ? StoredData::checked : StoredData::left_to_reader);
            } catch (const NotPlaceableArchive& e) {
                // The wrong archive given: the command line names it.
                status = fail(e.what(), usage_error_status);
                return std::nullopt;
            }
        }
        StoreSources found = saves_from_store(request_.common.from);
        report_.failures = found.failures;
        report_.unmatched_games = found.unmatched_games;
        report_.unmatched_users = found.unmatched_users;
        // A store that failed does not end the search, for the wanted saves may be in another one.
        // If they are, finished_status turns the failure into status_partial.
        for (const RunFailure& f : found.failures) messages_.failure(f);
        messages_.unmatched(found.unmatched_games, found.unmatched_users,
                            display_path(selection_source(request_.common.from)));
        // Placing replaces files, so the choice between several matches is left to the user: they
        // go into the report and are printed below the error.
        if (found.matches.size() > 1) {
            report_.matches = found.matches;
            status = fail("more than one game and user match; choose one with --game and --user", usage_error_status);
            for (const SourceMatch& m : found.matches)
                print("  " + terminal_safe(m.game) + ", user " + terminal_safe(m.user) + " (" +
                      terminal_safe(display_path(m.folder)) + ")");
            return std::nullopt;
        }
        if (!found.source) {
            // The failures said above already explain why there is no source, so no second error
            // is added. Only a search without failures that found nothing ends with
            // status_nothing.
            if (!found.failures.empty()) status = status_failed;
            else status = fail("no game and user to place from \"" +
                                   terminal_safe(display_path(selection_source(request_.common.from))) + "\"",
                               status_nothing);
            return std::nullopt;
        }
        report_.source = found.source->path;
        return std::move(found.source);
    }

    // --into, or the one existing save folder of the Steam version.
    std::optional<PlaceFolder> find_destination(const PlaceSource& saves, int& status) {
        // --into is taken before the catalogue is asked, so it also works for a game that has no
        // row there or whose Steam folders are not known.
        if (request_.into) return into_folder(*request_.into, status);
        if (!saves.row || !saves.row->steam) {
            // The order of the cases matters: a row without Steam details comes first, then an
            // archive for which no --game was given, and what remains is a game that the catalogue
            // does not have. Each asks something different of the user.
            std::string why;
            if (saves.row) why = "where its Steam version keeps its saves is not known; name the folder with --into DIR";
            else if (saves.from_archive && request_.common.from.games.empty())
                why = "the archive's name does not tell which game it holds: give --game NAME (or name the folder "
                      "with --into DIR)";
            else why = "the game is not in the catalogue; name the folder with --into DIR";
            status = fail(terminal_safe(saves.game) + ": " + why, usage_error_status);
            return std::nullopt;
        }
        steam::SteamOptions options{request_.steam, request_.steam_user};
        steam::SaveFolderSearch search = machine_.find_folders(*saves.row->steam, options);
        for (const std::string& w : search.warnings) messages_.warning(terminal_safe(w));
        const std::string game = terminal_safe(saves.game);
        if (search.steam_user_problem) {
            // Lists the accounts that could have been meant, each with its number, its Steam id
            // and, where there is one, its name.
            std::vector<std::string> accounts;
            for (const steam::SteamAccount& a : search.accounts)
                accounts.push_back(std::to_string(a.id) + " (Steam id " + steam::steam_id64_text(a.id) + ")" +
                                   (a.persona.empty() ? "" : " " + terminal_safe(a.persona)));
            if (accounts.empty()) accounts.push_back("(none: no account has used Steam here yet)");
            status = fail(terminal_safe(*search.steam_user_problem) + ". The Steam accounts here:", usage_error_status,
                          accounts);
            return std::nullopt;
        }
        if (search.candidates.empty()) {
            std::vector<std::string> looked;
            for (const fs::path& p : search.looked_in) looked.push_back(terminal_safe(display_path(p)));
            // With warnings the folder may well exist where the search could not look, so the
            // advice further down, to start the game once, would mislead. The warnings themselves
            // have been said already.
            if (!search.warnings.empty()) {
                status = fail(game + ": no save folder of the Steam version was found, for the reasons warned of "
                                     "above; mend them, or name the folder with --into DIR." +
                                  (looked.empty() ? "" : " Looked for:"),
                              status_failed, looked);
                return std::nullopt;
            }
            std::string account = request_.steam_user ? " for the Steam account " + *request_.steam_user : "";
            status = fail(game + ": the Steam version has no save folder" + account +
                              " on this computer yet: it makes its folder when it first runs. Start the Steam version "
                              "of the game once, quit it, and run this again (or name the folder with --into DIR)." +
                              (looked.empty() ? "" : " Looked for:"),
                          status_failed, looked);
            return std::nullopt;
        }
        if (search.candidates.size() > 1) {
            // The candidates go into the report before the error is said; the lines printed after
            // it are made from there, with file counts and newest times to choose by.
            for (const steam::SaveFolderCandidate& c : search.candidates) report_.candidates.push_back(place_folder(c));
            status = fail(game + ": the Steam version has " + std::to_string(search.candidates.size()) +
                              " save folders here; " + choice_advice(search.candidates),
                          usage_error_status);
            for (const PlaceFolder& c : report_.candidates) print(folder_line(c));
            return std::nullopt;
        }
        return place_folder(search.candidates.front());
    }

    // --into DIR: the folder itself, never a link to one, whatever the
    // trailing separator ("DIR/" and "DIR" name one folder).
    std::optional<PlaceFolder> into_folder(fs::path into, int& status) {
        while (into.has_relative_path() && !into.has_filename()) into = into.parent_path();
        // Tested only after the trailing separators are gone: on POSIX systems a path that ends in
        // one leads to the link's target, and the link would go unnoticed.
        if (platform::is_link(into)) {
            std::error_code ec;
            fs::path target = fs::read_symlink(platform::native_path(into), ec);
            // A relative target counts from the folder that holds the link: /a/link pointing to
            // saves means /a/saves.
            if (!ec && target.is_relative()) target = into.parent_path() / target;
            status = fail("--into \"" + display_path(into) + "\" is a link to another folder; links are not followed "
                              "into: name the folder itself" +
                              (ec ? std::string() : ", --into \"" + display_path(target) + "\""),
                          usage_error_status);
            return std::nullopt;
        }
        // No account is known for a folder given by hand and it is not marked as Steam Cloud's, so
        // the advice about a cloud conflict is not printed after placing.
        PlaceFolder f{into, {}, {}, false, 0, std::nullopt};
        count_contents(f);
        return f;
    }

    // What can choose between the folders: --steam-user where each is
    // another account's, --into where they are not accounts at all (a game's
    // install folder and its XDG folder, a prefix left in a second library).
    static std::string choice_advice(const std::vector<steam::SaveFolderCandidate>& candidates) {
        std::set<std::string> accounts;
        for (const steam::SaveFolderCandidate& c : candidates) {
            if (c.account.empty()) return "they are not the folders of different Steam accounts: choose one with "
                                          "--into DIR (they are listed below)";
            accounts.insert(c.account);
        }
        // --steam-user can decide only when each folder has an account of its own. Three folders
        // of the accounts A, A and B make a set of two, which is less than three, so --into is
        // advised.
        if (accounts.size() == candidates.size()) return "choose one with --steam-user ID (or --into DIR)";
        return "choose one with --into DIR (they are listed below; --steam-user cannot tell them apart)";
    }

    // A folder /saves without an account and with one undated file gives "  /saves: 1 file".
    // Account, name, newest time and the Steam Cloud remark are added only where they are known.
    static std::string folder_line(const PlaceFolder& c) {
        std::string line = "  " + terminal_safe(display_path(c.folder));
        if (!c.account.empty()) line += "  account " + terminal_safe(c.account);
        if (!c.persona.empty()) line += " (" + terminal_safe(c.persona) + ")";
        line += ": " + std::to_string(c.files) + (c.files == 1 ? " file" : " files");
        if (c.newest) line += ", newest " + utc_time_text(*c.newest);
        if (c.steam_cloud) line += ", Steam Cloud's folder";
        return line;
    }

    // Reads report_.destination unchecked, so that must be set first. It runs before a refused
    // plan ends the run, because the error then points to the reasons printed here.
    void show_plan(const PlacePlan& plan) {
        const PlaceFolder& d = *report_.destination;
        std::string head = terminal_safe(where()) + ": into " + terminal_safe(display_path(d.folder));
        if (!d.account.empty()) head += " (Steam account " + terminal_safe(d.account) +
                                        (d.persona.empty() ? "" : ", " + terminal_safe(d.persona)) + ")";
        print(head);
        // The files added and replaced: the first ones of a long list (the
        // ones never placed or refused are always shown: they need reading).
        std::size_t listed = 0, more = 0;
        for (const PlannedFile& f : plan.files) {
            const std::string entry = terminal_safe(f.entry);
            const bool placed = f.action == PlannedFile::Action::replace || f.action == PlannedFile::Action::add;
            if (placed && !request_.verbose && listed == place_listed_files) {
                // Past the limit a file is only counted, and its notes are skipped with it. Were
                // the limit 2, five added files would give two lines and "and 3 more files to add
                // or replace".
                ++more;
                continue;
            }
            if (placed) ++listed;
            switch (f.action) {
            case PlannedFile::Action::replace:
                print("  replace " + terminal_safe(display_path(f.destination)) + " (" + std::to_string(f.bytes) +
                      " bytes; now " + std::to_string(f.replaced_bytes) + " bytes)");
                break;
            case PlannedFile::Action::add:
                print("  add     " + terminal_safe(display_path(f.destination)) + " (" + std::to_string(f.bytes) +
                      " bytes)");
                break;
            case PlannedFile::Action::same:
                print("  same    " + terminal_safe(display_path(f.destination)) + " (" + std::to_string(f.bytes) +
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
        if (more > 0)
            print("  and " + counted(more, "more file", "more files") +
                  " to add or replace (--verbose lists every one)");
        if (!report_.note.empty()) print("  note: " + report_.note);
    }

    // The steps in their order. When find_saves or find_destination gives nothing, it has said why
    // and set `status`, so that is returned without another message. The destination is written to
    // only by place_files, near the end.
    int decide_and_place() {
        int status = status_failed;
        std::optional<PlaceSource> saves = find_saves(status);
        if (!saves) return status;
        report_.game = saves->game;
        report_.package = saves->package;
        report_.user = saves->user;
        report_.left_out = saves->left_out;
        for (const LeftOut& l : saves->left_out)
            messages_.warning(terminal_safe(where()) + ": " + terminal_safe(left_out_text(l)) + "; left out");
        // Stays null for a game without a catalogue row or without Steam details; the refusal, the
        // note and the list of files never placed then all fall away.
        const SteamVersion* steam = saves->row ? saves->row->steam : nullptr;
        // Comes before a folder is looked for, so naming one with --into does not lift the
        // refusal.
        if (steam && !steam->refusal.empty()) {
            report_.refusal = std::string(steam->refusal);
            return fail(terminal_safe(saves->game) + " is not placed: " + std::string(steam->refusal) +
                        (saves->from_archive ? ". Keep the archive; nothing was written" : "; nothing was written"));
        }
        if (steam) report_.note = std::string(steam->note);
        std::optional<PlaceFolder> destination = find_destination(*saves, status);
        if (!destination) return status;
        report_.destination = destination;
        // The Steam version's advice is about Steam and its cloud: nothing
        // of it reaches a folder Steam does not manage.
        if (!steam_manages(destination->folder)) report_.note.clear();

        // One placing at a time into a folder, from the plan to the last
        // write; and none while an earlier one is unfinished.
        PlaceJournal journal(machine_.placings, destination->folder);
        // A dry run takes no lock, as it writes nothing into the folder. It still looks for an
        // unfinished placing below, since that would stop the real run.
        if (!request_.dry_run) journal.lock(request_.wait_lock, options_.clock());
        // In a real run this must follow the lock: otherwise another placing could begin between
        // this look and the writing.
        if (std::optional<fs::path> earlier = journal.unfinished()) {
            report_.unfinished = earlier;
            return fail(terminal_safe(where()) + ": an earlier placing into \"" +
                            terminal_safe(display_path(destination->folder)) +
                            "\" did not finish (it was stopped or killed), so the folder may hold some of its files. "
                            "Put the folder back with this, then place again; nothing was written:",
                        status_failed,
                        {"savefile-store place --undo \"" + terminal_safe(display_path(*earlier)) + "\""});
        }

        // Without Steam details the list is empty, and no file is held back by it.
        std::span<const std::string_view> never = steam ? steam->never_placed : std::span<const std::string_view>();
        report_.plan = plan_placement(destination->folder, saves->items, never);
        PlacePlan& plan = *report_.plan;
        // Stays empty for a refused plan, which returns before the measures are needed.
        std::vector<SaveMeasure> measures;
        if (!plan.refused()) {
            // A file that holds the save's bytes already is left as it is:
            // neither backed up nor written.
            measures = measure_saves(plan, saves->open);
            // measures[i] belongs to plan.files[i]. The record and place_files receive both and
            // depend on that pairing, so the plan's files must not be reordered or removed after
            // this.
            for (std::size_t i = 0; i < plan.files.size(); ++i)
                if (measures[i].same) plan.files[i].action = PlannedFile::Action::same;
        }
        show_plan(plan);
        for (const PlannedFile& f : plan.files)
            if (f.action == PlannedFile::Action::never_placed)
                messages_.note(terminal_safe(where()) + ": " + terminal_safe(f.entry) + " is left out: " + f.reason);
        if (plan.refused()) {
            return fail(terminal_safe(where()) + ": " + std::to_string(plan.count(PlannedFile::Action::refused)) +
                        " of the saves cannot be placed safely (see the plan); nothing was written");
        }
        // Counted after the files already in place were marked `same`: of five files with three
        // the same, two are left to place.
        const std::size_t to_place = plan.count(PlannedFile::Action::add) + plan.count(PlannedFile::Action::replace);
        // Nothing to write is a success when at least one file already holds its save. If there is
        // not even that, no save could be placed at all, and the run ends with status_nothing.
        if (to_place == 0 && plan.count(PlannedFile::Action::same) > 0) {
            print(terminal_safe(where()) + ": the saves are already in place; nothing was written");
            report_.outcome = request_.dry_run ? PlaceReport::Outcome::would_place : PlaceReport::Outcome::in_place;
            return finished_status();
        }
        if (to_place == 0) return fail(terminal_safe(where()) + ": no saves to place", status_nothing);
        const std::size_t replaced = plan.count(PlannedFile::Action::replace);
        // The archive's name before its .zip. The time in it is that of this run, so the name that
        // a dry run shows is not the one a later real run will use.
        const std::string base = place_backup_base(saves->archive_title, saves->user, timestamp(options_.clock()));
        // Steam can only get in the way of a folder it manages.
        const bool steam_running = steam_manages(destination->folder) && machine_.steam_running();

        // The backup never goes where Steam Cloud uploads it or the game
        // reads it: not into the destination, nor into Steam's userdata.
        if (is_within(options_.folder.empty() ? fs::path(".") : options_.folder, destination->folder) ||
            is_in_steam_userdata(options_.folder.empty() ? fs::path(".") : options_.folder)) {
            // The replacement lies beside the placings folder: placings in /data/app/placings
            // would send the backup to /data/app/backups.
            const fs::path instead = machine_.placings.parent_path() / "backups";
            messages_.note("the backup archive does not go into \"" +
                           terminal_safe(display_path(options_.folder.empty() ? fs::current_path() : options_.folder)) +
                           "\", which is in the save folder or Steam's userdata (Steam Cloud would upload it); it "
                           "goes into \"" + terminal_safe(display_path(instead)) + "\"");
            // Only a real run makes the folder. A dry run goes on with the path alone, so that its
            // checks and the archive name it prints are about the folder that would be used.
            if (!request_.dry_run) platform::create_folders(instead);
            options_.folder = instead;
        }

        if (request_.dry_run) {
            // Every real placing writes its archive first: the replaced
            // files and the record that undoes it.
            report_.would_back_up = fs::absolute(options_.folder / path_from_utf8(base + ".zip"));
            if (replaced > 0)
                print("dry run: nothing written; the " + counted(replaced, "file", "files") +
                      " replaced would first go into the backup archive " +
                      terminal_safe(display_path(*report_.would_back_up)));
            else
                print("dry run: nothing written; no file would be replaced; the record that undoes the placing "
                      "would go into " + terminal_safe(display_path(*report_.would_back_up)));
            // The status the real run would end with now: a script checks
            // with a dry run first.
            if (steam_running)
                return fail("dry run: the real run would refuse now: Steam is running. Quit Steam completely "
                            "(Steam > Exit, not only its window) before placing");
            // Only the dry run needs this forecast. A real run meets the same troubles while it
            // writes, and there the failure is handled as it happens.
            if (std::optional<std::string> why = cannot_write(plan, destination->folder))
                return fail("dry run: the real run would fail now: " + *why);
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
        // This has a catch of its own because no file in the folder has been touched yet: the
        // message can say so, which the general handler in run() cannot.
        try {
            report_.backup = write_place_backup(plan, base, options_, record);
        } catch (const std::exception& e) {
            return fail(terminal_safe(e.what()) + "; the backup archive of the placing could not be written, so "
                                                  "nothing was placed: every file is as it was");
        }
        // Points into report_.backup and is handed on to place_files, so the report's backup must
        // not be reset or replaced until that has returned.
        const PlaceBackup* backup = &*report_.backup;
        // The path goes into the journal and into the undo command shown to the user, and must
        // still hold when that is run from another working folder.
        report_.backup->path = fs::absolute(backup->path);
        if (replaced > 0)
            print("backup of the " + counted(replaced, "file", "files") +
                  " replaced: " + terminal_safe(display_path(backup->path)));
        else
            print("no file is replaced; the record that undoes this placing: " +
                  terminal_safe(display_path(backup->path)));
        // From here on, a run that is killed leaves a beginning without an end in the journal. The
        // next placing finds it through unfinished() and takes the path for its --undo advice from
        // it.
        journal.begin(backup->path);

        // The measures go along so that the placing works with what the plan was made from.
        // stop_after and pause_after are the machine's; this_machine sets them from the
        // environment only when the test hooks are built in.
        PlaceFilesOptions files_options{backup, machine_.stop_after, machine_.pause_after, measures};
        // There are three ends to tell apart: all files placed; stopped or failed with every file
        // put back; and stopped or failed with some files in not_restored. Each has its own
        // outcome in the report.
        PlaceOutcome outcome = place_files(plan, saves->open, files_options);
        report_.placed = outcome.placed;
        report_.not_restored = outcome.not_restored;
        // The list moves to `undone` only if everything was put back. Otherwise `placed` keeps
        // what place_files reported, and not_restored names the files that could not be put back.
        if (!outcome.done() && outcome.not_restored.empty()) {
            // Undone: none of them is placed any more.
            report_.undone = std::move(report_.placed);
            report_.placed.clear();
        }
        if (outcome.done()) {
            // Must be set before anything that can throw: run() and print() go by it when they
            // treat a later error as a mere warning. Set any later, a closed pipe would make a
            // finished placing look like a failure.
            report_.outcome = PlaceReport::Outcome::placed;
            try {
                journal.placed(backup->path);
            } catch (const std::exception& e) {
                messages_.warning("the saves are placed, but the journal of the placings \"" +
                                  terminal_safe(display_path(journal.path())) + "\" could not say so (" +
                                  terminal_safe(e.what()) + "); the next placing into this folder takes this one "
                                  "for unfinished until its line is removed from that file");
            }
            const std::size_t shown =
                request_.verbose ? outcome.placed.size() : std::min(outcome.placed.size(), place_listed_files);
            for (std::size_t i = 0; i < shown; ++i) print("placed " + terminal_safe(display_path(outcome.placed[i])));
            if (shown < outcome.placed.size())
                print("and " + counted(outcome.placed.size() - shown, "more file", "more files") + " placed (" +
                      counted(outcome.placed.size(), "file", "files") + " in all; --verbose lists every one)");
            if (destination->steam_cloud)
                print("This is Steam Cloud's folder: when Steam starts next, it shows a conflict between these files and "
                      "the cloud's; choose the local files (the ones just placed).");
            print("to undo this placing: savefile-store place --undo \"" + terminal_safe(display_path(backup->path)) + "\"");
            return finished_status();
        }
        // Undone whole: the journal forgets it. Not whole: it stays
        // unfinished, so that no other placing goes over it before
        // `place --undo`.
        if (outcome.not_restored.empty()) journal.undone(backup->path);
        return undone(outcome);
    }

    // Why the real run could not write what the plan says now, if it could
    // not: a folder it may not write in (a read-only file is no hindrance:
    // the placing writes beside it and renames), or a disk with too little
    // room for the saves and the backup archive.
    std::optional<std::string> cannot_write(const PlacePlan& plan, const fs::path& folder) const {
        std::error_code ec;
        // A test that itself fails proves nothing, so with an error in ec the dry run goes on and
        // does not foretell a failure. The backup folder is treated alike, and so is a disk whose
        // free room cannot be told.
        if (!machine_.may_write_in(folder, ec) && !ec)
            return "\"" + terminal_safe(display_path(folder)) + "\" cannot be written (read-only, or not this "
                   "user's): the saves could not be placed there";
        const fs::path backup_folder = options_.folder.empty() ? fs::path(".") : options_.folder;
        if (!machine_.may_write_in(backup_folder, ec) && !ec)
            return "the backup archive's folder \"" + terminal_safe(display_path(backup_folder)) +
                   "\" cannot be written; name another with --backup-dir DIR";
        // Each replaced file adds its present size, 256 bytes and the length of its entry name.
        // One file of 1000 bytes with a name of 10 bytes, to be replaced by 1200 bytes, makes
        // saves = 1200 and backup = 1024 + 1000 + 256 + 10 = 2290.
        std::uint64_t saves = 0, backup = 1024;  // the record, and the archive's own headers ...
        for (const PlannedFile& f : plan.files) {
            // The old file's size is not taken off, because the new file is written beside it and
            // both exist until the rename.
            if (f.action == PlannedFile::Action::add || f.action == PlannedFile::Action::replace) saves += f.bytes;
            if (f.action == PlannedFile::Action::replace) backup += f.replaced_bytes + 256 + f.entry.size();
        }
        const std::optional<platform::DiskRoom> there = machine_.disk_room(folder);
        const std::optional<platform::DiskRoom> backup_room = machine_.disk_room(backup_folder);
        // One disk when both say the same at the same moment.
        const bool one_disk = there && backup_room && there->capacity == backup_room->capacity &&
                              there->available == backup_room->available;
        const auto too_little = [](const fs::path& where, std::uint64_t available, std::uint64_t needed,
                                   const std::string& what) {
            return "the disk that holds \"" + terminal_safe(display_path(where)) + "\" has " +
                   counted(available, "byte", "bytes") + " free, and " + what + " " +
                   counted(needed, "byte", "bytes") + "; make room there";
        };
        // On one disk both needs draw on the same room. With 3000 bytes free, 1200 for the saves
        // and 2290 for the archive would each fit alone, but not their sum of 3490.
        if (one_disk && there->available < saves + backup)
            return too_little(folder, there->available, saves + backup, "the saves and the backup archive need");
        if (there && there->available < saves) return too_little(folder, there->available, saves, "the saves need");
        // Asked only for a second disk; on a shared one the sum above has covered the archive.
        if (!one_disk && backup_room && backup_room->available < backup)
            return too_little(backup_folder, backup_room->available, backup, "the backup archive needs") +
                   " or name another folder with --backup-dir DIR";
        return std::nullopt;
    }

    // Whether Steam manages the folder: found through Steam, or --into a
    // folder within Steam's own or one of its libraries.
    bool steam_manages(const fs::path& folder) const {
        // A true answer has two effects: the catalogue's note on Steam stays in the report, and a
        // running Steam stops the placing.
        if (!request_.into) return true;
        // A machine that has no such function counts as one without Steam folders, so a folder
        // given with --into is then not managed by Steam.
        if (!machine_.steam_folders) return false;
        for (const fs::path& f : machine_.steam_folders())
            if (is_within(folder, f)) return true;
        return false;
    }

    // The game, package and user come from the report, which must be filled by then. A package
    // that is not known becomes an empty text, and so does the account of a folder given with
    // --into.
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
        // The failure is read unchecked, so an outcome without a stop must carry one.
        // decide_and_place calls this only for an outcome that is not done.
        std::string what = outcome.stop ? std::string("stopped") : "failed: " + *outcome.failure;
        // A save the game (or Steam) holds open: which to close.
        if (const std::size_t at = what.find(platform::file_in_use_text); !outcome.stop && at != std::string::npos)
            what.insert(at + std::string_view(platform::file_in_use_text).size(),
                        " (close the game and Steam, then run place again)");
        // Must be tested before the plain case, which would otherwise claim that every file is as
        // it was.
        if (outcome.not_restored.empty() && !outcome.unlinked.empty()) {
            // The bytes are back, but a file's other names (hard links)
            // cannot be given back: never "as it was" for those.
            report_.outcome = PlaceReport::Outcome::undone;
            std::vector<std::string> lines;
            for (const fs::path& p : outcome.unlinked) lines.push_back(terminal_safe(display_path(p)));
            fail(terminal_safe(where()) + ": placing " + what + "; every file holds what it held, but these had other "
                 "names (hard links), which no longer share them:", status_failed, lines);
        } else if (outcome.not_restored.empty()) {
            report_.outcome = PlaceReport::Outcome::undone;
            // outcome.placed still has its files here: it was copied into the report, and only the
            // report's copy was moved to `undone`.
            fail(terminal_safe(where()) + ": placing " + what + "; every file is as it was" +
                 (outcome.placed.empty() ? ""
                                         : " (the " + counted(outcome.placed.size(), "file", "files") + " placed " +
                                               (outcome.placed.size() == 1 ? "was" : "were") + " undone)"));
        } else {
            report_.outcome = PlaceReport::Outcome::not_undone;
            std::vector<std::string> lines;
            for (const NotRestored& n : outcome.not_restored)
                lines.push_back(terminal_safe(display_path(n.path)) + ": " + terminal_safe(n.what));
            if (report_.backup)
                lines.push_back("when the folder can be written again: savefile-store place --undo \"" +
                                terminal_safe(display_path(report_.backup->path)) + "\"");
            fail(terminal_safe(where()) + ": placing " + what + "; these could not be put back as they were:",
                 status_not_put_back, lines);
        }
        if (outcome.stop) stop_handled();
        // Files not put back outweigh a stop: a run that was stopped and also left such files ends
        // with status_not_put_back, because someone has to act on it.
        if (!outcome.not_restored.empty()) return status_not_put_back;
        if (outcome.stop) return stop_status(*outcome.stop);
        return status_failed;
    }

    // A run that did its work is still only partial if a save was left out, a store failed, or a
    // game or user asked for matched nothing. It looks at the report alone, so run() can call it
    // after a late exception too.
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
    // Filled step by step, so that a run which ends early still reports what it had found. Its
    // outcome also steers print() and run().
    PlaceReport report_;
    bool output_failed_ = false;
};

}  // namespace

// The machine as the command finds it: the default folder for the journal, and a way to ask for
// Steam's folders. A caller can pass a PlaceMachine with other values to place_saves.
PlaceMachine this_machine() {
    PlaceMachine machine;
    machine.placings = default_placings_folder();
    // The folders are looked up when this is called and not now, so a run that has no need of them
    // skips the search. Where Steam is not found the list is empty, and no folder given with
    // --into counts as Steam's.
    machine.steam_folders = [] {
        std::vector<fs::path> looked;
        std::optional<fs::path> steam = steam::find_steam_folder(steam::this_system(), std::nullopt, looked);
        std::vector<std::string> warnings;  // said by the search for the save folders, where it matters
        return steam ? steam::steam_libraries(*steam, warnings) : std::vector<fs::path>();
    };
#ifdef SFE_TEST_HOOKS
    // Only in the builds the tests run: a released program has no such hook.
    for (auto [name, field] : {std::pair{"SFE_TEST_PLACE_STOP_AFTER", &machine.stop_after},
                               std::pair{"SFE_TEST_PLACE_PAUSE_AFTER", &machine.pause_after}}) {
        if (std::optional<std::string> n = platform::environment_variable(name)) {
            std::size_t value = 0;
            auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), value);
            // Taken only when the whole text is a number: 12 is, but 12x and an empty text are
            // not, and they leave the field as it was.
            if (ec == std::errc() && end == n->data() + n->size()) *field = value;
        }
    }
#endif
    return machine;
}

int place_saves(const PlaceRequest& request, Console& console, ArchiveOptions archive_options,
                const PlaceMachine& machine) {
    // Undoing has a path of its own and needs neither a plan nor the archive options, so no Place
    // is made for it.
    if (request.undo) return undo_placing(request, console, machine);
    return Place(request, console, std::move(archive_options), machine).run();
}

// For a caller that wants the report as well as the status. It goes straight to Place and does not
// look at request.undo. The report is copied after run() has filled it; if run() throws, the
// caller's `report` keeps what it held.
int place_saves(const PlaceRequest& request, Console& console, ArchiveOptions archive_options,
                const PlaceMachine& machine, PlaceReport& report) {
    Place place(request, console, std::move(archive_options), machine);
    const int status = place.run();
    report = place.report();
    return status;
}

}  // namespace sfe
