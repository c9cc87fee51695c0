/*
 * Drives the extraction from the first line of the dialogue to the exit status. Under the packages
 * root it finds the games, then each game's user folders, and for each user reads the store, lays
 * out the saves and writes one archive. Problems met in a store reach the console through
 * callbacks that wait for Enter. A standard exception raised in a game's turn is reported there
 * and the loop moves on, while what escapes the loop is turned into a status by run_program.
 */
#include "run.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "games/catalogue.hpp"
#include "games/discovery.hpp"
#include "games/packages_root.hpp"
#include "platform/interrupt.hpp"
#include "progress_line.hpp"
#include "layouts/save_paths.hpp"
#include "save_archive.hpp"
#include "store/container_index.hpp"
#include "store/user_folders.hpp"
#include "platform/temp_dir.hpp"

#include <memory>

namespace sfe {

void print_sync_warning(Console& console, const std::string& title) {
    console.print("");
    console.prompt({"  !! " + title + " !!",
                    "     Xbox cloud save syncing might not be complete, try again later.",
                    "     Extracted saves for this game might be corrupted!",
                    "     Press enter to skip and continue."});
}

// The title names what the problem's kind makes relevant: file "a" missing from container "b"
// gives: Missing file "a" inside container "b".
std::string sync_warning_title(const StoreProblem& p) {
    switch (p.kind) {
    case StoreProblem::Kind::MissingContainer:
        return "Missing container \"" + p.container + "\"";
    case StoreProblem::Kind::MissingFile:
        return "Missing file \"" + p.file + "\" inside container \"" + p.container + "\"";
    case StoreProblem::Kind::TwoFiles:
        return "Two files exist for container \"" + p.container + "\" file \"" + p.file + "\": " +
               p.first_data_file + " and " + p.second_data_file + ", can't choose one";
    }
    return {};
}

// The handler keeps a reference, so the console must outlive it. The same holds for
// backups_warning_to.
ProblemHandler sync_warnings_to(Console& console) {
    return [&console](const StoreProblem& p) { print_sync_warning(console, sync_warning_title(p)); };
}

std::function<void()> backups_warning_to(Console& console) {
    return [&console] {
        console.prompt({"  !! The save directory contains backups !!",
                        "     This script will currently skip backups made by the Xbox app.",
                        "     Press enter to continue."});
    };
}

namespace {

// An Error also shows its kind between "error: " and the message; other exceptions have only their
// message.
std::string error_report(const std::exception& e) {
    if (auto* err = dynamic_cast<const Error*>(&e))
        return std::string("error: ") + kind_name(err->kind()) + ": " + err->what();
    return std::string("error: ") + e.what();
}

// One user's turn: read the store, lay out the saves, write the archive.
void extract_user(Console& console, std::string_view title, const UserSaveFolder& user,
                  const ArchiveOptions& archive_options) {
    UserContainers store = read_user_containers(user.path, sync_warnings_to(console));
    // Handed to get_save_paths as a working folder, it has to last until the archive is written,
    // since entries can refer to files in it.
    TempDir temp_dir;
    std::vector<SaveEntry> save_paths =
        get_save_paths(store.store_pkg_name, std::move(store.containers), temp_dir.path());
    if (save_paths.empty()) return;
    console.print("  Save files for user " + user.xbox_username_or_id + ":");
    for (const SaveEntry& e : save_paths) console.print("  - " + e.display_name());
    // A console shows how far a long write has got, on a line erased again
    // before anything else is printed.
    ProgressLine progress([&](std::string_view text) { console.draw(text); }, std::chrono::steady_clock::now,
                          [&] { return console.width(); });
    // A copy, because the caller's options serve every user, while the progress line lives only
    // until this call returns.
    ArchiveOptions options = archive_options;
    // Output that is no console gets no redrawn line, and a progress display the caller supplied
    // is kept.
    if (console.is_console() && !options.progress) options.progress = &progress;
    std::string archive = write_save_archive(title, user.xbox_username_or_id, save_paths, options);
    temp_dir.remove();
    console.print("");
    console.print("  Save files written to \"" + archive + "\"");
}

void extract_game(Console& console, const std::filesystem::path& root, const CatalogueEntry& game,
                  const ArchiveOptions& archive_options) {
    UserFolders found = find_user_containers(root, game.package, backups_warning_to(console));
    if (found.users.empty()) {
        console.print("  No containers for the game, maybe the game is not installed anymore");
        console.print("");
        return;
    }
    // An exception for one user leaves this loop, so the game's later users are not reached; run
    // reports it under the game's title.
    for (const UserSaveFolder& user : found.users) extract_user(console, game.title, user, archive_options);
}

}  // namespace

int run(Console& console, const std::filesystem::path& root, const ArchiveOptions& archive_options) {
    console.print("Xbox Game Pass for PC savefile extractor");
    console.print("========================================");
    // Outside the per-game try: a failure to discover games ends the run.
    std::vector<const CatalogueEntry*> games = discover_games(root);
    if (games.empty()) {
        console.print("No supported games installed");
        return 1;
    }
    console.print("Installed supported games:");
    for (const CatalogueEntry* game : games) {
        console.print("- " + std::string(game->title));
        // One try per game, so that a damaged store does not keep the other games from being
        // extracted.
        try {
            extract_game(console, root, *game, archive_options);
        } catch (const std::exception& e) {
            console.print("  Failed to extract saves:");
            console.report_error(error_report(e));
            console.print("");
        }
    }
    console.print("");
    console.prompt({"Press enter to quit"});
    // Failures already reported for single games do not change the status.
    return 0;
}

int run_program() {
    install_interrupt_handler();
    // Declared outside the try so that the handlers below can still report through it.
    std::unique_ptr<Console> console = make_standard_console();
    try {
        return run(*console, packages_root());
    } catch (const Interrupted& e) {
        console->report_error(std::string("error: Interrupted: ") + e.what());
        stop_handled();
        return e.status();
    } catch (const std::exception& e) {
        console->report_error(error_report(e));
        // A read that a stop request cut short fails before the run notices
        // the request.
        if (std::optional<StopRequest> stop = stop_requested()) {
            // The stop request then decides the status in place of the read's failure.
            stop_handled();
            return stop_status(*stop);
        }
        // Differs from the 1 that run yields when no supported game is installed.
        return 2;
    }
}

}  // namespace sfe
