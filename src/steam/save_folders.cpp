/*
 * Finds a game's save folders by taking its folder forms one after another: a form's base gives
 * one or more roots, its path is split at the account placeholder, and the folders that exist
 * become candidates. One Search object does this and gathers candidates, places looked in and
 * warnings in a single result. Steam's folder, its libraries and the persona names are looked up
 * on first use and then kept. The choice of account is checked before the forms, as a bad one ends
 * the search.
 */
#include "steam/save_folders.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/folder_listing.hpp"
#include "platform/processes.hpp"
#include "platform/system.hpp"
#include "steam/account_id.hpp"
#include "steam/app_manifest.hpp"
#include "steam/libraries.hpp"
#include "steam/login_users.hpp"
#include "steam/steam_folder.hpp"
#include "steam/vdf.hpp"

#include <algorithm>
#include <map>

namespace sfe::steam {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view account_placeholder = "<account>";

// A form's path split at its account folder: the components before it and
// after it (all of them in `before` when it has none).
struct FormPath {
    std::vector<std::string_view> before, after;
    bool has_account = false;
};

// Empty parts are dropped and only the first placeholder splits the path: "a//<account>/b" gives
// before {a} and after {b}. The parts are views into `path`, so its text must outlive the result.
FormPath split_form(std::string_view path) {
    FormPath out;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;
        if (part == account_placeholder && !out.has_account) out.has_account = true;
        else (out.has_account ? out.after : out.before).push_back(part);
    }
    return out;
}

// Parts from split_form hold no "/", so on Linux none can be an absolute path that would replace
// the base.
fs::path joined(fs::path base, const std::vector<std::string_view>& parts) {
    for (std::string_view part : parts) base /= fs::path(std::string(part));
    return base;
}

// The folders of a Windows user in a Proton prefix: the names that Wine has
// given them in its versions, the newer first.
std::vector<std::string_view> prefix_names(SteamFolderBase base) {
    switch (base) {
    case SteamFolderBase::documents: return {"Documents", "My Documents"};
    case SteamFolderBase::roaming_app_data: return {"AppData/Roaming", "Application Data"};
    case SteamFolderBase::local_app_data: return {"AppData/Local", "Local Settings/Application Data"};
    case SteamFolderBase::local_low: return {"AppData/LocalLow"};
    case SteamFolderBase::saved_games: return {"Saved Games"};
    default: return {};
    }
}

// Serves one search: run moves the result out, so a second call would start from a moved-from one.
// The private methods add to out_ as they go, which makes the order of the calls the order of
// candidates and warnings.
class Search {
public:
    Search(const SteamVersion& game, const SteamOptions& options, const SystemFolders& system)
        : game_(game), options_(options), system_(system) {
        // Text that is no id leaves wanted_account_ empty, which steam_user_known reports before
        // the value is ever used as a filter.
        if (options_.steam_user) wanted_account_ = account_id_of(*options_.steam_user);
    }

    SaveFolderSearch run() {
        if (options_.steam_user && !steam_user_known()) return std::move(out_);
        // Forms are searched in the game's order, and since add keeps the first of two equal
        // folders, an earlier form decides the account and cloud flag shown.
        for (const SteamFolderForm& form : game_.folders) search_form(form);
        return std::move(out_);
    }

private:
    // Whether --steam-user names an account here; otherwise the problem and
    // the accounts there are.
    bool steam_user_known() {
        const std::string& given = *options_.steam_user;
        if (!wanted_account_) {
            out_.steam_user_problem = "--steam-user \"" + given +
                                      "\" is not a Steam account id: give the number of an account (its 32-bit "
                                      "account id or its 64-bit Steam id, digits only), not a name";
        } else if (steam()) {
            out_.accounts = accounts_here();
            for (const SteamAccount& a : out_.accounts)
                if (a.id == *wanted_account_) return true;
            out_.steam_user_problem = "--steam-user " + given + ": no Steam account with that id has used Steam in \"" +
                                      display_path(*steam()) + "\"";
        } else {
            return true;  // no Steam folder: nothing to hold it to
        }
        // Text that is no id gets here without the accounts having been read; without a Steam
        // folder the list stays empty.
        if (out_.accounts.empty() && steam()) out_.accounts = accounts_here();
        return false;
    }

    // The accounts with a folder in userdata, and those that signed in.
    std::vector<SteamAccount> accounts_here() {
        // The map merges both sources by id and yields the accounts in ascending order. The
        // callers check steam() first, as it is dereferenced here.
        std::map<std::uint32_t, SteamAccount> found;
        const fs::path userdata = *steam() / "userdata";
        if (is_folder(userdata)) {
            try {
                // Folder names in either id form lead to the same key, so an account with both is
                // listed once.
                for (const platform::FolderEntry& entry : platform::list_folder(userdata))
                    if (std::optional<std::uint32_t> id = account_id_of(path_text(entry.path.filename())))
                        if (entry.is_folder || entry.is_link) found[*id].id = *id;
            } catch (const Error& e) {
                warn(e.what());
            }
        }
        // Called only to fill personas_, which the next line dereferences; 0 is an id that
        // account_id_of never yields.
        persona(0);
        // Replaces the nameless entry made for a folder; an account with a folder but no known
        // name keeps an empty persona.
        for (const auto& [id, name] : *personas_) found[id] = {id, name};
        std::vector<SteamAccount> out;
        for (auto& [id, account] : found) out.push_back(std::move(account));
        return out;
    }

    // Drops a text already given, since several forms can come upon the same trouble.
    void warn(std::string text) {
        if (std::find(out_.warnings.begin(), out_.warnings.end(), text) == out_.warnings.end())
            out_.warnings.push_back(std::move(text));
    }

    // A place where a form may start, and how looked_in shows it.
    struct Root {
        fs::path path;
        bool exists = true;   // false: only for looked_in
        bool shown = true;    // false: an alternative name, not listed in looked_in
    };

    void search_form(const SteamFolderForm& form) {
        FormPath parts = split_form(form.path);
        for (const Root& root : roots(form.base)) {
            fs::path before = joined(root.path, parts.before);
            if (root.shown) {
                fs::path shown = before;
                // The placeholder stands in for the account, so that a form adds one line here
                // however many account folders there are.
                if (parts.has_account) shown = joined(shown / std::string(account_placeholder), parts.after);
                out_.looked_in.push_back(shown);
            }
            // Comes after the entry in looked_in: a root that does not exist is there just to be
            // shown.
            if (!root.exists) continue;
            bool cloud = form.base == SteamFolderBase::steam_userdata;
            if (!parts.has_account) {
                if (is_folder(before)) add({before, "", "", cloud});
                continue;
            }
            // `name` is the folder's name as found on disk, in either id form, while `id` is the
            // 32-bit number that the persona is looked up by.
            for (const auto& [id, name, account_folder, link] : account_folders(before)) {
                fs::path folder = joined(account_folder, parts.after);
                // Tested before the link, so that a linked account folder without this game's
                // saves causes no warning.
                if (!is_folder(folder)) continue;
                if (link)
                    warn("the account folder \"" + display_path(account_folder) +
                         "\" is a link to another folder: skipped, as links are never followed there; name the "
                         "save folder it leads to with --into DIR");
                else
                    add({folder, name, persona(id), cloud});
            }
        }
    }

    // Gives the starting places of a form in the order they are to be searched. An empty result
    // means that the base does not apply to this system or is not known, and the form then adds
    // nothing, not even to looked_in.
    std::vector<Root> roots(SteamFolderBase base) {
        std::vector<Root> out;
        auto one = [&](const fs::path& path) {
            // An empty path marks a system folder that is not known; joined to the form's parts it
            // would turn into a relative path.
            if (!path.empty()) out.push_back({path});
        };
        switch (base) {
        case SteamFolderBase::steam_userdata:
            if (steam()) one(*steam() / "userdata");
            return out;
        case SteamFolderBase::install:
            return install_roots();
        case SteamFolderBase::xdg_data_home:
        case SteamFolderBase::xdg_config_home:
            if (system_.windows) return out;
            one(base == SteamFolderBase::xdg_data_home ? system_.xdg_data_home : system_.xdg_config_home);
            // A native game run by the Flatpak of Steam has its own.
            if (!system_.home.empty())
                one(system_.home / ".var" / "app" / "com.valvesoftware.Steam" /
                    (base == SteamFolderBase::xdg_data_home ? "data" : "config"));
            return out;
        default:
            break;
        }
        if (system_.windows) {
            switch (base) {
            case SteamFolderBase::documents: one(system_.documents); break;
            case SteamFolderBase::roaming_app_data: one(system_.roaming_app_data); break;
            case SteamFolderBase::local_app_data: one(system_.local_app_data); break;
            case SteamFolderBase::local_low: one(system_.local_low); break;
            case SteamFolderBase::saved_games: one(system_.saved_games); break;
            default: break;
            }
            return out;
        }
        // Linux: the game's Proton prefix, which may lie in any library. A
        // prefix left in another library when the game moved is no second
        // folder: where a library's manifest holds the game, only its
        // prefix is looked in.
        std::vector<fs::path> holding;
        for (const fs::path& library : libraries())
            if (holds_manifest(library)) holding.push_back(library);
        // With no manifest in any library, all are searched, so a prefix that is still there
        // without its game is found.
        for (const fs::path& library : holding.empty() ? libraries() : holding) {
            fs::path user = library / "steamapps" / "compatdata" / std::to_string(game_.app_id) / "pfx" /
                            "drive_c" / "users" / "steamuser";
            bool first = true;
            for (std::string_view name : prefix_names(base)) {
                // Splitting the name makes "AppData/Roaming" two path components.
                fs::path path = joined(user, split_form(name).before);
                bool exists = is_folder(path);
                // The first name is kept even when missing, so that looked_in has a place to show;
                // later names count only when they exist. With just "My Documents" present,
                // "Documents" is listed but not searched.
                if (first || exists) out.push_back({path, exists, first || exists});
                first = false;
            }
        }
        return out;
    }

    // Looks only for the file and does not parse it, so a malformed manifest still marks the
    // library as the game's.
    bool holds_manifest(const fs::path& library) {
        std::error_code ec;
        return platform::file_kind(library / "steamapps" / ("appmanifest_" + std::to_string(game_.app_id) + ".acf"),
                                   ec) == platform::FileKind::regular;
    }

    // A manifest that cannot be used becomes a warning and the other libraries are still tried.
    // Whether the install folder itself exists is left to search_form.
    std::vector<Root> install_roots() {
        std::vector<Root> out;
        for (const fs::path& library : libraries()) {
            try {
                if (std::optional<fs::path> folder = install_folder(library, game_.app_id)) out.push_back({*folder});
            } catch (const Error& e) {
                out_.warnings.push_back(e.what());
            }
        }
        // With no install folder known, placeholder roots give looked_in something to show; exists
        // = false keeps them from being searched.
        if (out.empty())
            for (const fs::path& library : libraries())
                out.push_back({library / "steamapps" / "common" / "<install>", false});
        return out;
    }

    struct AccountFolder {
        std::uint32_t id;
        std::string name;
        fs::path path;
        bool link = false;  // never followed: said when the game's folder is behind it
    };

    // The account folders in `parent`, by account id; never a link.
    std::vector<AccountFolder> account_folders(const fs::path& parent) {
        std::vector<AccountFolder> out;
        // A missing parent is an ordinary case and returns quietly, before list_folder could raise
        // an error for it.
        if (!is_folder(parent)) return out;
        std::vector<platform::FolderEntry> entries;
        try {
            entries = platform::list_folder(parent);
        } catch (const Error& e) {
            out_.warnings.push_back(e.what());
            return out;
        }
        for (const platform::FolderEntry& entry : entries) {
            std::string name = path_text(entry.path.filename());
            std::optional<std::uint32_t> id = account_id_of(name);
            if (!id || (!entry.is_link && !entry.is_folder)) continue;
            // Compares numbers, not names: --steam-user 39734273 also keeps a folder named
            // 76561198000000001.
            if (options_.steam_user && id != wanted_account_) continue;
            out.push_back({*id, std::move(name), entry.path, entry.is_link});
        }
        // The name settles the order when one account has folders in both id forms, so the result
        // does not depend on the order of the listing.
        std::sort(out.begin(), out.end(), [](const AccountFolder& a, const AccountFolder& b) {
            return a.id != b.id ? a.id < b.id : a.name < b.name;
        });
        return out;
    }

    // The first candidate for a folder wins. same_folder also sees through links, so two names of
    // a prefix folder that lead to one place give one candidate.
    void add(SaveFolderCandidate candidate) {
        for (const SaveFolderCandidate& known : out_.candidates)
            if (same_folder(known.folder, candidate.folder)) return;
        out_.candidates.push_back(std::move(candidate));
    }

    // A path that is not there is a plain "no"; other errors, such as denied access, also leave a
    // warning, as they may hide a folder.
    bool is_folder(const fs::path& path) {
        std::error_code ec;
        platform::FileKind kind = platform::file_kind(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            out_.warnings.push_back(io_error("examine", path, ec).what());
        return kind == platform::FileKind::folder;
    }

    const std::optional<fs::path>& steam() {
        if (!steam_searched_) {
            // The flag is separate from steam_ because an empty steam_ may also mean that the
            // search found nothing; with it, the search and its warnings happen once.
            steam_searched_ = true;
            std::vector<fs::path> looked_at;
            steam_ = find_steam_folder(system_, options_.steam_dir, looked_at);
            // Skipped when --steam names the folder: that choice is taken as given and no other
            // place is suggested.
            if (steam_ && !options_.steam_dir && !is_folder(*steam_ / "steamapps")) {
                // An empty ~/.steam/steam (a link Steam left, a folder made by
                // hand) shadows the real one further down the list: said
                // when another place has the games.
                std::string others;
                for (const fs::path& place : steam_folder_places(system_))
                    if (!same_folder(place, *steam_) && is_folder(place / "steamapps"))
                        others += (others.empty() ? "" : ", ") + ("\"" + display_path(place) + "\"");
                if (!others.empty())
                    warn("Steam's folder \"" + display_path(*steam_) + "\" (the first of the places Steam may be) has " +
                         "no steamapps folder, so no library or Proton prefix is found through it; Steam's folder " +
                         "with games may be " + others + ": name it with --steam DIR");
            }
            if (!steam_) {
                std::string places;
                for (const fs::path& place : looked_at) places += (places.empty() ? "" : ", ") + path_text(place);
                out_.warnings.push_back(options_.steam_dir ? "Steam's folder " + places + " is not there"
                                        : places.empty()   ? std::string("Steam's folder is not known on this system")
                                                           : "Steam's folder was not found (looked in " + places + ")");
            }
        }
        return steam_;
    }

    // Empty when there is no Steam folder. The list is filled once and not changed later, so
    // callers may loop over the reference while calling other methods.
    const std::vector<fs::path>& libraries() {
        if (!libraries_) {
            libraries_.emplace();
            if (steam()) *libraries_ = steam_libraries(*steam(), out_.warnings);
            // Starts at 1 because element 0 is Steam's own folder. A library that is missing stays
            // in the list, so its places still appear in looked_in.
            for (std::size_t i = 1; i < libraries_->size(); ++i)
                if (!is_folder((*libraries_)[i]))
                    warn("the Steam library \"" + display_path((*libraries_)[i]) +
                         "\" that libraryfolders.vdf lists is not there: is the drive that holds it mounted?");
        }
        return *libraries_;
    }

    std::string persona(std::uint32_t account) {
        if (!personas_) {
            // Set before the file is read: after a failure the empty map remains, so the file is
            // not read again and the warning is given once.
            personas_.emplace();
            if (steam()) {
                try {
                    if (std::optional<VdfNode> users = read_vdf_file(*steam() / "config" / "loginusers.vdf"))
                        *personas_ = persona_names(*users);
                } catch (const Error& e) {
                    out_.warnings.push_back(std::string("the accounts' persona names cannot be read: ") + e.what());
                }
            }
        }
        auto found = personas_->find(account);
        return found == personas_->end() ? std::string() : found->second;
    }

    // References, not copies: the three arguments must outlive the Search.
    const SteamVersion& game_;
    const SteamOptions& options_;
    const SystemFolders& system_;
    std::optional<std::uint32_t> wanted_account_;
    SaveFolderSearch out_;
    bool steam_searched_ = false;
    std::optional<fs::path> steam_;
    // Unset means not looked up yet, while an empty list means that there is no Steam folder.
    std::optional<std::vector<fs::path>> libraries_;
    std::optional<std::map<std::uint32_t, std::string>> personas_;
};

}  // namespace

SaveFolderSearch find_save_folders(const SteamVersion& game, const SteamOptions& options,
                                   const SystemFolders& system) {
    // The temporary lives to the end of this statement, by when run has moved the result out, so
    // its references stay valid throughout.
    return Search(game, options, system).run();
}

SaveFolderSearch find_save_folders(const SteamVersion& game, const SteamOptions& options) {
    return find_save_folders(game, options, this_system());
}

bool steam_is_running() {
    return platform::process_running(platform::windows ? "steam.exe" : "steam");
}

}  // namespace sfe::steam
