/*
 * Writes each wanted user's saves to an archive, by one of two routes: a single store folder, or
 * every package found under a root. Both routes end in export_user, which reads the user's index,
 * lays the files out and writes the archive. Failures are caught per user and per store and
 * remembered in failed_, so the walk goes on and the exit status still shows them. The filters
 * also record which requested names were met, so the warnings about the others have to wait until
 * the walk is over.
 */
#include "store_cli/store_export.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "layouts/save_paths.hpp"
#include "platform/temp_dir.hpp"
#include "store/container_index.hpp"
#include "store/user_folders.hpp"
#include "store_cli/store_game.hpp"
#include "store_cli/store_packages.hpp"
#include "store_cli/store_problem_text.hpp"
#include "store_cli/store_survey.hpp"
#include "text.hpp"

#include <algorithm>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// The state of one run. It keeps references to the request and the console, so both must outlive
// it.
class Export {
public:
    Export(const ExportRequest& request, Console& console, ArchiveOptions options)
        : request_(request), console_(console), options_(std::move(options)),
          game_named_(request.games.size()), user_named_(request.users.size()) {
        options_.folder = request.out;
    }

    int run() {
        if (request_.store) export_store_folder(*request_.store);
        else export_packages();
        // A flag still false here means the name matched nothing in the whole walk. With games A
        // and B requested and only A found, the flags are {true, false} and one warning names B;
        // the exit status is not changed by it.
        for (std::size_t i = 0; i < request_.games.size(); ++i)
            if (!game_named_[i]) warn("no store of a game named \"" + request_.games[i] + "\"");
        for (std::size_t i = 0; i < request_.users.size(); ++i)
            if (!user_named_[i]) warn("no user \"" + request_.users[i] + "\" in the games exported");
        // A failure outranks the count: three archives written and one user failed is still
        // status_failed. The next test is left for runs with neither a failure nor an archive.
        if (failed_) return status_failed;
        if (written_ == 0) {
            const fs::path& source = request_.store ? *request_.store : request_.packages_root;
            console_.report_error("nothing to export from \"" + path_text(source) + "\"");
            return status_nothing;
        }
        return status_done;
    }

private:
    void warn(const std::string& what) { console_.report_error("warning: " + what); }
    void fail(const std::string& where, const std::exception& e) {
        failed_ = true;
        console_.report_error("error: " + where + ": " + failure_text(e));
    }

    // An empty filter admits every game. Otherwise the loop does not stop at the first match,
    // because two requested names may mean the same game, say its title and its package, and an
    // unmarked one would be warned about in run.
    bool game_wanted(const StoreGame& game) {
        if (request_.games.empty()) return true;
        bool wanted = false;
        for (std::size_t i = 0; i < request_.games.size(); ++i)
            if (game.named_by(request_.games[i])) wanted = game_named_[i] = true;
        return wanted;
    }

    // Matches a user by label or by decimal id. The id is the folder name up to the first
    // underscore, converted from hex, so a folder A_1 answers to "10"; without an underscore the
    // whole name is tried. If the conversion yields nothing, only the label counts. As with games,
    // every match is marked.
    bool user_wanted(const UserSaveFolder& user) {
        if (request_.users.empty()) return true;
        std::string folder = path_text(user.path.filename());
        std::optional<std::string> id = hex_to_decimal(folder.substr(0, folder.find('_')));
        bool wanted = false;
        for (std::size_t i = 0; i < request_.users.size(); ++i)
            if (request_.users[i] == user.xbox_username_or_id || (id && request_.users[i] == *id))
                wanted = user_named_[i] = true;
        return wanted;
    }

    // Every store under the packages root: the game is the package whose
    // folder holds the store.
    void export_packages() {
        std::vector<std::string> packages;
        // The listing has its own handler because without it there is nothing to walk: the failure
        // is recorded, and run still goes on to its warnings and status.
        try {
            packages = store_packages(request_.packages_root);
        } catch (const std::exception& e) {
            fail("packages folder \"" + path_text(request_.packages_root) + "\"", e);
            return;
        }
        for (const std::string& package : packages) {
            StoreGame game = store_game(package);
            if (!game_wanted(game)) continue;
            try {
                UserFolders folders = find_user_containers(request_.packages_root, package);
                if (folders.has_backups) warn_backups(game.display_name());
                for (const UserSaveFolder& user : folders.users)
                    if (user_wanted(user)) export_user(&game, user);
            } catch (const std::exception& e) {
                fail(game.display_name(), e);
            }
        }
    }

    // One store folder: each user's index names the game.
    void export_store_folder(const fs::path& store) {
        try {
            UserFolders folders = find_user_folders_in(store, request_.gamertags_root);
            if (folders.has_backups) warn_backups("\"" + path_text(store) + "\"");
            // A null game makes export_user take the game from the index, so here the game filter
            // can only be applied after a user's index has been read.
            for (const UserSaveFolder& user : folders.users)
                if (user_wanted(user)) export_user(nullptr, user);
        } catch (const std::exception& e) {
            fail("store \"" + path_text(store) + "\"", e);
        }
    }

    void warn_backups(const std::string& where) {
        warn(where + ": the store holds backups made by the Xbox app; they are skipped");
    }

    // One user's turn. `game` is the store's package, or nothing when the
    // index is to name it.
    void export_user(const StoreGame* game, const UserSaveFolder& user) {
        std::string where = (game ? game->display_name() : "store") + ", user " + user.xbox_username_or_id;
        try {
            // Problems are collected rather than printed at once: for a lone store the game is
            // known only after the read, so the warnings can then carry its name, and a user of an
            // unwanted game gives none.
            std::vector<StoreProblem> problems;
            UserContainers store =
                read_user_containers(user.path, [&](const StoreProblem& p) { problems.push_back(p); });
            // Declared outside the if because game points into it for the rest of the turn.
            std::optional<StoreGame> from_index;
            if (!game) {
                from_index = store_game(store.store_pkg_name);
                if (!game_wanted(*from_index)) return;
                game = &*from_index;
                where = game->display_name() + ", user " + user.xbox_username_or_id;
            }
            // The sync of the store may not be complete: what it lacks or
            // cannot choose between is left out, and said so.
            for (const StoreProblem& p : problems)
                warn(where + ": " + problem_text(p) + "; left out (the Xbox app may not have finished syncing)");
            // As in an extraction, the index's package chooses the rule and
            // the store's folder names the archive: they differ only in a
            // store moved under another package's folder.
            const CatalogueEntry* rule = request_.raw ? nullptr : game_by_package(store.store_pkg_name);
            TempDir temp_dir;
            // Either branch moves store.containers away, so it must not be used after this. A null
            // rule, from a raw request or a package with no catalogue entry, selects the raw
            // layout with an empty suffix.
            std::vector<SaveEntry> entries =
                rule ? get_save_paths(rule->rule, rule->suffix, std::move(store.containers), temp_dir.path())
                     : get_save_paths(LayoutRule::Raw, "", std::move(store.containers), temp_dir.path());
            // Reported, but not a failure: neither written_ nor failed_ changes, so a run with
            // only such users ends as status_nothing.
            if (entries.empty()) {
                console_.report_error(where + ": no save files");
                return;
            }
            std::string name = write_save_archive(game->archive_title(), user.xbox_username_or_id, entries, options_);
            // The folder must last until the archive is written, since the entries may refer to
            // files in it. Counting and printing come last, so an exception before them leaves the
            // archive unannounced.
            temp_dir.remove();
            ++written_;
            console_.print(path_text(request_.out / path_from_utf8(name)));
        } catch (const std::exception& e) {
            fail(where, e);
        }
    }

    const ExportRequest& request_;
    Console& console_;
    ArchiveOptions options_;
    // One flag per name in the request, at the same index; once true it stays true.
    std::vector<bool> game_named_, user_named_;
    int written_ = 0;
    bool failed_ = false;
};

}  // namespace

int export_saves(const ExportRequest& request, Console& console, ArchiveOptions archive_options) {
    return Export(request, console, std::move(archive_options)).run();
}

}  // namespace sfe
