#include "store_cli/place/place_command.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "games/steam_version.hpp"
#include "platform/environment.hpp"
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
#include "terminal_text.hpp"
#include "text.hpp"

#include <charconv>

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
    int fail(const std::string& why, int status = status_failed) {
        messages_.error(terminal_safe(why));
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

        std::span<const std::string_view> never = steam ? steam->never_placed : std::span<const std::string_view>();
        report_.plan = plan_placement(destination->folder, saves->items, never);
        const PlacePlan& plan = *report_.plan;
        show_plan(plan);
        for (const PlannedFile& f : plan.files)
            if (f.action == PlannedFile::Action::never_placed)
                messages_.note(where() + ": " + terminal_safe(f.entry) + " is left out: " + f.reason);
        if (plan.refused()) {
            return fail(where() + ": " + std::to_string(plan.count(PlannedFile::Action::refused)) +
                        " of the saves cannot be placed safely (see the plan); nothing was written");
        }
        const std::size_t to_place = plan.count(PlannedFile::Action::add) + plan.count(PlannedFile::Action::replace);
        if (to_place == 0) return fail(where() + ": no saves to place", status_nothing);
        const std::size_t replaced = plan.count(PlannedFile::Action::replace);
        const std::string base = place_backup_base(saves->archive_title, saves->user, timestamp(options_.clock()));
        const bool steam_running = machine_.steam_running();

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

        const PlaceBackup* backup = nullptr;
        if (replaced > 0) {
            report_.backup = write_place_backup(plan, base, options_);
            backup = &*report_.backup;
            print("backup of the " + std::to_string(replaced) + (replaced == 1 ? " file" : " files") +
                  " replaced: " + terminal_safe(path_text(backup->path)));
        } else {
            messages_.note(where() + ": no file is replaced, so no backup archive is needed");
        }

        PlaceFilesOptions files_options{backup, machine_.stop_after};
        PlaceOutcome outcome = place_files(plan, saves->open, files_options);
        report_.placed = outcome.placed;
        report_.not_restored = outcome.not_restored;
        if (outcome.done()) {
            report_.outcome = PlaceReport::Outcome::placed;
            for (const fs::path& p : outcome.placed) print("placed " + terminal_safe(path_text(p)));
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
            fail(where() + ": placing " + what + "; every file is as it was" +
                 (outcome.placed.empty() ? "" : " (the " + std::to_string(outcome.placed.size()) +
                                                     " placed were undone)"));
        } else {
            report_.outcome = PlaceReport::Outcome::not_undone;
            fail(where() + ": placing " + what + "; these could not be put back as they were:");
            for (const NotRestored& n : outcome.not_restored)
                messages_.error("  " + terminal_safe(path_text(n.path)) + ": " + terminal_safe(n.what));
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
