#include "store_cli/place/place_command.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "games/steam_version.hpp"
#include "platform/environment.hpp"
#include "platform/file_kind.hpp"
#include "platform/long_path.hpp"
#include "platform/file_ops.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/common/exit_status.hpp"
#include "store_cli/common/messages.hpp"
#include "store_cli/place/place_backup.hpp"
#include "store_cli/place/place_files.hpp"
#include "store_cli/place/place_json.hpp"
#include "store_cli/place/place_report.hpp"
#include "store_cli/place/place_source.hpp"
#include "store_cli/list/store_survey.hpp"
#include "steam/account_id.hpp"
#include "terminal_text.hpp"
#include "text.hpp"

#include <algorithm>
#include <charconv>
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
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
        ++f.files;
        if (std::optional<platform::ModificationTime> t = platform::modification_time(it->path()))
            if (!f.newest || t->seconds > *f.newest) f.newest = t->seconds;
    }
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
            fail(e.what());
        }
        if (report_.error && status == status_done) status = status_failed;
        if (request_.common.json)
            console_.print(place_json(report_, status).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        return status;
    }

private:
    // The message is the program's own text with the untrusted parts (names
    // from a store, an archive or Steam's files) made harmless where they
    // were put in; the lines under it (`details`) are its own lines.
    int fail(const std::string& why, int status = status_failed, const std::vector<std::string>& details = {}) {
        messages_.error(why, details);
        report_.error = why;
        return status;
    }

    void print(const std::string& line) {
        if (!request_.common.json) console_.print(line);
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
                            display_path(selection_source(request_.common.from)));
        if (found.matches.size() > 1) {
            report_.matches = found.matches;
            status = fail("more than one game and user match; choose one with --game and --user", usage_error_status);
            for (const SourceMatch& m : found.matches)
                print("  " + terminal_safe(m.game) + ", user " + terminal_safe(m.user) + " (" +
                      terminal_safe(display_path(m.folder)) + ")");
            return std::nullopt;
        }
        if (!found.source) {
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
        if (request_.into) return into_folder(*request_.into, status);
        if (!saves.row || !saves.row->steam) {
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
        if (platform::is_link(into)) {
            std::error_code ec;
            fs::path target = fs::read_symlink(platform::native_path(into), ec);
            if (!ec && target.is_relative()) target = into.parent_path() / target;
            status = fail("--into \"" + display_path(into) + "\" is a link to another folder; links are not followed "
                              "into: name the folder itself" +
                              (ec ? std::string() : ", --into \"" + display_path(target) + "\""),
                          usage_error_status);
            return std::nullopt;
        }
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
        if (accounts.size() == candidates.size()) return "choose one with --steam-user ID (or --into DIR)";
        return "choose one with --into DIR (they are listed below; --steam-user cannot tell them apart)";
    }

    static std::string folder_line(const PlaceFolder& c) {
        std::string line = "  " + terminal_safe(display_path(c.folder));
        if (!c.account.empty()) line += "  account " + terminal_safe(c.account);
        if (!c.persona.empty()) line += " (" + terminal_safe(c.persona) + ")";
        line += ": " + std::to_string(c.files) + (c.files == 1 ? " file" : " files");
        if (c.newest) line += ", newest " + utc_time_text(*c.newest);
        if (c.steam_cloud) line += ", Steam Cloud's folder";
        return line;
    }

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
            case PlannedFile::Action::never_placed:
                print("  never placed: " + entry + " (" + f.reason + ")");
                break;
            case PlannedFile::Action::refused:
                print("  refused: " + entry + " (" + terminal_safe(f.reason) + ")");
                break;
            }
        }
        if (more > 0)
            print("  and " + counted(more, "more file", "more files") +
                  " to add or replace (--verbose lists every one)");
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
            messages_.warning(terminal_safe(where()) + ": " + terminal_safe(left_out_text(l)) + "; left out");
        const SteamVersion* steam = saves->row ? saves->row->steam : nullptr;
        if (steam && !steam->refusal.empty()) {
            report_.refusal = std::string(steam->refusal);
            return fail(terminal_safe(saves->game) + " is not placed: " + std::string(steam->refusal) +
                        (saves->from_archive ? ". Keep the archive; nothing was written" : "; nothing was written"));
        }
        if (steam) report_.note = std::string(steam->note);
        std::optional<PlaceFolder> destination = find_destination(*saves, status);
        if (!destination) return status;
        report_.destination = destination;

        std::span<const std::string_view> never = steam ? steam->never_placed : std::span<const std::string_view>();
        report_.plan = plan_placement(destination->folder, saves->items, never);
        const PlacePlan& plan = *report_.plan;
        show_plan(plan);
        for (const PlannedFile& f : plan.files)
            if (f.action == PlannedFile::Action::never_placed)
                messages_.note(terminal_safe(where()) + ": " + terminal_safe(f.entry) + " is left out: " + f.reason);
        if (plan.refused()) {
            return fail(terminal_safe(where()) + ": " + std::to_string(plan.count(PlannedFile::Action::refused)) +
                        " of the saves cannot be placed safely (see the plan); nothing was written");
        }
        const std::size_t to_place = plan.count(PlannedFile::Action::add) + plan.count(PlannedFile::Action::replace);
        if (to_place == 0) return fail(terminal_safe(where()) + ": no saves to place", status_nothing);
        const std::size_t replaced = plan.count(PlannedFile::Action::replace);
        const std::string base = place_backup_base(saves->archive_title, saves->user, timestamp(options_.clock()));
        const bool steam_running = machine_.steam_running();

        if (request_.dry_run) {
            if (replaced > 0) {
                report_.would_back_up = options_.folder / path_from_utf8(base + ".zip");
                print("dry run: nothing written; the " + counted(replaced, "file", "files") +
                      " replaced would first go into the backup archive " +
                      terminal_safe(display_path(*report_.would_back_up)));
            } else {
                print("dry run: nothing written; no file would be replaced, so no backup archive is needed");
            }
            // The status the real run would end with now: a script checks
            // with a dry run first.
            if (steam_running)
                return fail("dry run: the real run would refuse now: Steam is running. Quit Steam completely "
                            "(Steam > Exit, not only its window) before placing");
            report_.outcome = PlaceReport::Outcome::would_place;
            return finished_status();
        }
        if (steam_running)
            return fail("Steam is running: Steam Cloud can put its own copy over the files placed, or upload them "
                        "over the copy in the cloud. Quit Steam completely (Steam > Exit, not only its window), "
                        "then run this again; nothing was written");

        const PlaceBackup* backup = nullptr;
        if (replaced > 0) {
            try {
                report_.backup = write_place_backup(plan, base, options_);
            } catch (const std::exception& e) {
                return fail(std::string(e.what()) + "; the backup archive of the files to be replaced could not be "
                                                    "written, so nothing was placed: every file is as it was");
            }
            backup = &*report_.backup;
            print("backup of the " + counted(replaced, "file", "files") +
                  " replaced: " + terminal_safe(display_path(backup->path)));
        } else {
            messages_.note(terminal_safe(where()) + ": no file is replaced, so no backup archive is needed");
        }

        PlaceFilesOptions files_options{backup, machine_.stop_after};
        PlaceOutcome outcome = place_files(plan, saves->open, files_options);
        report_.placed = outcome.placed;
        report_.not_restored = outcome.not_restored;
        if (!outcome.done() && outcome.not_restored.empty()) {
            // Undone: none of them is placed any more.
            report_.undone = std::move(report_.placed);
            report_.placed.clear();
        }
        if (outcome.done()) {
            report_.outcome = PlaceReport::Outcome::placed;
            const std::size_t shown =
                request_.verbose ? outcome.placed.size() : std::min(outcome.placed.size(), place_listed_files);
            for (std::size_t i = 0; i < shown; ++i) print("placed " + terminal_safe(display_path(outcome.placed[i])));
            if (shown < outcome.placed.size())
                print("and " + counted(outcome.placed.size() - shown, "more file", "more files") + " placed (" +
                      counted(outcome.placed.size(), "file", "files") + " in all; --verbose lists every one)");
            if (destination->steam_cloud)
                print("This is Steam Cloud's folder: when Steam starts next, it shows a conflict between these files and "
                      "the cloud's; choose the local files (the ones just placed).");
            return finished_status();
        }
        return undone(outcome);
    }

    int undone(const PlaceOutcome& outcome) {
        const std::string what = outcome.stop ? std::string("stopped") : "failed: " + *outcome.failure;
        if (outcome.not_restored.empty()) {
            report_.outcome = PlaceReport::Outcome::undone;
            fail(terminal_safe(where()) + ": placing " + what + "; every file is as it was" +
                 (outcome.placed.empty() ? ""
                                         : " (the " + counted(outcome.placed.size(), "file", "files") + " placed " +
                                               (outcome.placed.size() == 1 ? "was" : "were") + " undone)"));
        } else {
            report_.outcome = PlaceReport::Outcome::not_undone;
            std::vector<std::string> lines;
            for (const NotRestored& n : outcome.not_restored)
                lines.push_back(terminal_safe(display_path(n.path)) + ": " + terminal_safe(n.what));
            fail(terminal_safe(where()) + ": placing " + what + "; these could not be put back as they were:",
                 status_failed, lines);
        }
        if (outcome.stop) {
            stop_handled();
            return stop_status(*outcome.stop);
        }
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
};

}  // namespace

PlaceMachine this_machine() {
    PlaceMachine machine;
    if (std::optional<std::string> n = platform::environment_variable("SFE_TEST_PLACE_STOP_AFTER")) {
        std::size_t value = 0;
        auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), value);
        if (ec == std::errc() && end == n->data() + n->size()) machine.stop_after = value;
    }
    return machine;
}

int place_saves(const PlaceRequest& request, Console& console, ArchiveOptions archive_options,
                const PlaceMachine& machine) {
    return Place(request, console, std::move(archive_options), machine).run();
}

}  // namespace sfe
