// Where the Steam version of each game reads its saves, on fake homes and
// Steam folders: through Proton prefixes in any library on Linux, through
// the known folders on Windows, in install folders and account folders.
#include "games/catalogue.hpp"
#include "steam/save_folders.hpp"
#include "steam/steam_folder.hpp"
#include "support/scratch_dir.hpp"
#include "errors.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace sfe::steam {
namespace {

namespace fs = std::filesystem;

// Quotes a path as Steam's text files do, with a backslash before each backslash or quote. A
// Windows path such as C:\Games becomes "C:\\Games"; without this the reader would take its
// separators for escapes.
std::string vdf_quoted(const fs::path& path) {
    std::string out = "\"";
    for (char c : path_text(path)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Keeps the order of the candidates, so a comparison with the result also checks how the search
// sorts them. A candidate from a form without an account gives an empty text.
std::vector<std::string> accounts_of(const SaveFolderSearch& search) {
    std::vector<std::string> out;
    for (const SaveFolderCandidate& c : search.candidates) out.push_back(c.account);
    return out;
}

// For failure messages: the brackets show where each text ends and make an empty one visible.
std::string shown(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += "[" + t + "] ";
    return out;
}

// All the paths here are derived from one scratch folder, and naming one does not create it: each
// test makes just the folders its case needs. Tests with several cases empty the scratch folder
// between them, because a folder left over would turn up as an extra candidate.
class SteamFolders : public ::testing::Test {
protected:
    fs::path home() const { return scratch / "home"; }
    fs::path steam() const { return home() / ".local" / "share" / "Steam"; }
    // Lies outside the home folder, so the search can reach it only through Steam's list of
    // libraries.
    fs::path library2() const { return scratch / "sd" / "SteamLibrary"; }
    // The user folder inside a game's Proton prefix. For app 4242 it is
    // steamapps/compatdata/4242/pfx/drive_c/users/steamuser under the library, and the Windows
    // known folders are looked for below it.
    fs::path prefix(const fs::path& library, std::uint32_t app_id) const {
        return library / "steamapps" / "compatdata" / std::to_string(app_id) / "pfx" / "drive_c" / "users" /
               "steamuser";
    }

    // The config folder is deliberately not ~/.config: a search that assumed the usual place
    // instead of using the value it was given would find nothing.
    SystemFolders linux_system() const {
        SystemFolders s;
        s.home = home();
        s.xdg_data_home = home() / ".local" / "share";
        s.xdg_config_home = home() / "xdg-config";
        return s;
    }
    // The windows flag is data, so the Windows rules can be tested on any host. Documents lies
    // under OneDrive, where a path put together from the user's folder would miss it.
    SystemFolders windows_system() const {
        SystemFolders s;
        s.windows = true;
        s.documents = scratch / "user" / "OneDrive" / "Documents";
        s.roaming_app_data = scratch / "user" / "AppData" / "Roaming";
        s.local_app_data = scratch / "user" / "AppData" / "Local";
        s.local_low = scratch / "user" / "AppData" / "LocalLow";
        s.saved_games = scratch / "user" / "Saved Games";
        s.steam_path = path_text(steam());
        return s;
    }

    // Steam's folder with its list of libraries (the current form) and its
    // signed-in accounts.
    void make_steam(const std::vector<fs::path>& listed) {
        // Libraries are only listed here, not created, so a test that never makes library2() has a
        // list that names a missing library.
        std::string text = "\"libraryfolders\"\n{\n";
        for (std::size_t i = 0; i < listed.size(); ++i)
            text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t" + vdf_quoted(listed[i]) +
                    "\n\t\t\"apps\" { \"1\" \"2\" }\n\t}\n";
        test::write_file(steam() / "steamapps" / "libraryfolders.vdf", text + "}\n");
        // The 64-bit form of an account id is the 32-bit one plus 76561197960265728, so these two
        // users are accounts 12345 (Ann) and 12346 (Bob). The tests use both forms for the same
        // people.
        test::write_file(steam() / "config" / "loginusers.vdf",
                         "\"users\"\n{\n"
                         "\t\"76561197960278073\" { \"AccountName\" \"ann1\" \"PersonaName\" \"Ann\" }\n"
                         "\t\"76561197960278074\" { \"AccountName\" \"bob1\" \"PersonaName\" \"Bob\" }\n}\n");
    }

    test::ScratchDir scratch;
};

// The folder a form names when the account is 12345, made by hand from the
// layout of a Proton prefix, Steam's folder and the known folders.
fs::path expected_root(SteamFolderBase base, const SystemFolders& system, const fs::path& proton_user,
                       const fs::path& steam, const fs::path& install) {
    // On Windows the known folders come from the system; on Linux the same bases lie inside the
    // Proton prefix. Steam's userdata and the install folder are used alike on both, and the XDG
    // folders do not depend on the prefix.
    bool w = system.windows;
    switch (base) {
    case SteamFolderBase::documents: return w ? system.documents : proton_user / "Documents";
    case SteamFolderBase::roaming_app_data: return w ? system.roaming_app_data : proton_user / "AppData" / "Roaming";
    case SteamFolderBase::local_app_data: return w ? system.local_app_data : proton_user / "AppData" / "Local";
    case SteamFolderBase::local_low: return w ? system.local_low : proton_user / "AppData" / "LocalLow";
    case SteamFolderBase::saved_games: return w ? system.saved_games : proton_user / "Saved Games";
    case SteamFolderBase::steam_userdata: return steam / "userdata";
    case SteamFolderBase::install: return install;
    case SteamFolderBase::xdg_data_home: return system.xdg_data_home;
    case SteamFolderBase::xdg_config_home: return system.xdg_config_home;
    }
    return {};
}

fs::path with_account(fs::path root, std::string_view form, const std::string& account) {
    // Running while start <= size() lets the last part through, where find returns npos and min
    // turns that into the end; start then passes the end and the loop stops.
    // "<account>/4242/remote" with account 12345 gives root/12345/4242/remote. Only a whole part
    // equal to "<account>" is replaced.
    for (std::size_t start = 0; start <= form.size();) {
        std::size_t slash = std::min(form.find('/', start), form.size());
        std::string part(form.substr(start, slash - start));
        root /= part == "<account>" ? account : part;
        start = slash + 1;
    }
    return root;
}

// Takes each folder form of each catalogue game on both systems, creates just that folder and
// expects the search to find it and nothing else. The expected path comes from expected_root and
// with_account, not from the code under test, so the two have to agree.
TEST_F(SteamFolders, EveryRowsFolderIsFoundOnLinuxAndOnWindows) {
#ifdef _WIN32
    GTEST_SKIP() << "the same on any system; under Wine each folder made costs too much";
#endif
    int rows = 0;
    for (bool windows : {false, true}) {
        for (const CatalogueEntry& game : supported_xgp_apps) {
            ASSERT_NE(game.steam, nullptr) << game.title;
            ++rows;
            for (const SteamFolderForm& form : game.steam->folders) {
                SCOPED_TRACE(std::string(game.title) + ", " + std::string(form.path) +
                             (windows ? " on Windows" : " on Linux"));
                // A fresh start for each form: a folder of the previous form would otherwise count
                // as a second candidate.
                fs::remove_all(scratch.path());
                fs::create_directories(scratch.path());
                SystemFolders system = windows ? windows_system() : linux_system();
                make_steam({steam(), library2()});
                // The game installed on the second library, its prefix there too.
                test::write_file(library2() / "steamapps" / ("appmanifest_" + std::to_string(game.steam->app_id) + ".acf"),
                                 "\"AppState\"\n{\n\t\"installdir\"\t\t\"Game Folder\"\n}\n");
                // This has to match the "installdir" in the manifest, since the search learns the
                // install folder's name from there.
                fs::path install = library2() / "steamapps" / "common" / "Game Folder";
                fs::create_directories(install);
                fs::path root = expected_root(form.base, system, prefix(library2(), game.steam->app_id), steam(), install);
                fs::path folder = with_account(root, form.path, "12345");
                fs::create_directories(folder);

                SaveFolderSearch found = find_save_folders(*game.steam, {}, system);
                EXPECT_TRUE(found.warnings.empty()) << shown(found.warnings);
                bool linux_only = form.base == SteamFolderBase::xdg_data_home || form.base == SteamFolderBase::xdg_config_home;
                // The folder was created above, so an empty result shows that the XDG forms are
                // skipped on Windows, not merely that nothing was there.
                if (windows && linux_only) {
                    EXPECT_TRUE(found.candidates.empty());
                    continue;
                }
                ASSERT_EQ(found.candidates.size(), 1u);
                const SaveFolderCandidate& c = found.candidates[0];
                EXPECT_EQ(c.folder, folder);
                // Only a form with the placeholder ties a folder to an account. The persona then
                // comes from loginusers.vdf, which lists the 64-bit form, so "Ann" also shows that
                // 12345 was matched to it.
                bool has_account = form.path.find("<account>") != std::string_view::npos;
                EXPECT_EQ(c.account, has_account ? "12345" : "");
                EXPECT_EQ(c.persona, has_account ? "Ann" : "");
                EXPECT_EQ(c.steam_cloud, form.base == SteamFolderBase::steam_userdata);
            }
        }
    }
    // Twenty titles on two systems. The count shows that the loops really ran over the whole
    // catalogue, and it has to be changed when a title is added.
    EXPECT_EQ(rows, 40);
}

// Checks the table itself without touching the disk, so that a mistyped row fails here with its
// title and form.
TEST_F(SteamFolders, TheCatalogueFormsAreWellMade) {
    std::set<std::uint32_t> ids;
    std::vector<std::string> refused;
    for (const CatalogueEntry& game : supported_xgp_apps) {
        SCOPED_TRACE(game.title);
        ASSERT_NE(game.steam, nullptr);
        // insert() reports false in second when the id is already there, so two games cannot share
        // an app id.
        EXPECT_TRUE(ids.insert(game.steam->app_id).second);
        EXPECT_FALSE(game.steam->folders.empty());
        if (!game.steam->refusal.empty()) refused.emplace_back(game.title);
        for (const SteamFolderForm& form : game.steam->folders) {
            SCOPED_TRACE(form.path);
            int accounts = 0;
            for (std::size_t start = 0; start <= form.path.size();) {
                std::size_t slash = std::min(form.path.find('/', start), form.path.size());
                std::string_view part = form.path.substr(start, slash - start);
                // A part is either the placeholder or a plain folder name. Refusing empty parts
                // rules out leading, trailing and doubled slashes; refusing "..", backslashes and
                // colons keeps a form below its base folder on Windows too. The angle brackets
                // catch a misspelt placeholder.
                EXPECT_TRUE(part == "<account>" || (!part.empty() && part != "." && part != ".." &&
                                                    part.find_first_of("\\:<>") == std::string_view::npos));
                accounts += part == "<account>";
                start = slash + 1;
            }
            EXPECT_LE(accounts, 1);
            if (form.base == SteamFolderBase::steam_userdata) {
                // Steam Cloud folders are laid out by app id, so the number in the path must be
                // the game's own; a row copied from another game would fail here.
                EXPECT_EQ(form.path, "<account>/" + std::to_string(game.steam->app_id) + "/remote");
            }
        }
        for (std::string_view name : game.steam->never_placed) EXPECT_FALSE(name.empty());
    }
    // Listed in catalogue order. A game that gains or loses its refusal text must be changed here
    // as well.
    EXPECT_EQ(refused, (std::vector<std::string>{"Yakuza Like a Dragon", "Palworld"}));
}

// A game of one form, for the cases below.
struct OneForm {
    // Declared before game, because members are initialised in the order of their declaration and
    // game is built from this array. The default app id 4242 is the number that the tests below
    // put in prefixes, manifests and userdata paths.
    SteamFolderForm form[1];
    SteamVersion game;
    OneForm(SteamFolderBase base, std::string_view path, std::uint32_t app_id = 4242)
        : form{{base, path}}, game{app_id, form, {}, "", ""} {}
};

// The same known folder can have an older name inside a prefix, such as "My Documents" for
// Documents. Each case creates only the older name, so a search that tried just the current one
// would find nothing.
TEST_F(SteamFolders, ProtonPrefixesAreFoundUnderEveryNameWineGaveTheirFolders) {
#ifdef _WIN32
    GTEST_SKIP() << "the same on any system; under Wine each folder made costs too much";
#endif
    struct Case {
        SteamFolderBase base;
        const char* folder;
    } cases[] = {
        {SteamFolderBase::documents, "My Documents"},
        {SteamFolderBase::roaming_app_data, "Application Data"},
        {SteamFolderBase::local_app_data, "Local Settings/Application Data"},
    };
    for (const Case& c : cases) {
        for (bool second_library : {false, true}) {
            SCOPED_TRACE(std::string(c.folder) + (second_library ? " in the second library" : " in Steam's own"));
            fs::remove_all(scratch.path());
            // Only the second library is listed, yet half of the cases put the prefix in Steam's
            // own folder: that library is searched whether or not the list names it.
            make_steam({library2()});
            OneForm game(c.base, "Studio/Saves");
            fs::path user = prefix(second_library ? library2() : steam(), 4242);
            fs::path folder = user / fs::path(c.folder) / "Studio" / "Saves";
            fs::create_directories(folder);
            SaveFolderSearch found = find_save_folders(game.game, {}, linux_system());
            ASSERT_EQ(found.candidates.size(), 1u);
            EXPECT_EQ(found.candidates[0].folder, folder);
        }
    }
}

TEST_F(SteamFolders, TheOldFormOfTheLibraryListLeadsToTheSecondLibrary) {
    OneForm game(SteamFolderBase::local_app_data, "Studio/Saves");
    fs::path folder = prefix(library2(), 4242) / "AppData" / "Local" / "Studio" / "Saves";
    fs::create_directories(folder);
    // In the older form a numbered key holds the path itself instead of a block with a "path"
    // inside. The two keys without a number sit at the same level and must not be taken for
    // libraries.
    test::write_file(steam() / "steamapps" / "libraryfolders.vdf",
                     "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-1\"\n"
                     "\t\"1\"\t\t" + vdf_quoted(library2()) + "\n}\n");
    SaveFolderSearch found = find_save_folders(game.game, {}, linux_system());
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_EQ(found.candidates[0].folder, folder);

    // A list that cannot be read: a warning, and Steam's own library still.
    test::write_file(steam() / "steamapps" / "libraryfolders.vdf", "\"LibraryFolders\"\n{\n");
    fs::path own = prefix(steam(), 4242) / "AppData" / "Local" / "Studio" / "Saves";
    fs::create_directories(own);
    // The prefix in the second library is still on disk, but with an unreadable list nothing leads
    // to it, so only Steam's own library is searched.
    found = find_save_folders(game.game, {}, linux_system());
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_EQ(found.candidates[0].folder, own);
    ASSERT_EQ(found.warnings.size(), 1u);
    EXPECT_NE(found.warnings[0].find("libraryfolders.vdf\" line 2"), std::string::npos) << found.warnings[0];
}

// A Proton prefix left in a second library when the game moved is no second
// save folder: the library whose manifest holds the game has the one.
TEST_F(SteamFolders, TheLibraryThatHoldsTheGameHasItsPrefix) {
    OneForm game(SteamFolderBase::documents, "Saved Games/Game");
    make_steam({steam(), library2()});
    const fs::path own = prefix(steam(), 4242) / "Documents" / "Saved Games" / "Game";
    const fs::path second = prefix(library2(), 4242) / "Documents" / "Saved Games" / "Game";
    fs::create_directories(own);
    fs::create_directories(second);
    // Searches again on each call, so a manifest written between two calls takes effect. The loop
    // reads a member of a temporary result, which stays alive for the whole loop because the range
    // reference extends its life.
    auto folders = [&] {
        std::vector<fs::path> out;
        for (const SaveFolderCandidate& c : find_save_folders(game.game, {}, linux_system()).candidates)
            out.push_back(c.folder);
        return out;
    };
    // Without a manifest nothing tells which prefix is in use, so both are given, in the order in
    // which the libraries are listed.
    EXPECT_EQ(folders(), (std::vector<fs::path>{own, second})) << "no manifest: both, to choose with --into";
    test::write_file(library2() / "steamapps" / "appmanifest_4242.acf", "\"AppState\" { \"installdir\" \"Game\" }");
    // Both folders still exist; the manifest in the second library alone decides that the other
    // prefix is no longer a candidate.
    EXPECT_EQ(folders(), std::vector<fs::path>{second});
}

// Each case gives the account folders to create and an optional --steam-user, then compares
// accounts, personas and warnings as whole lists, so the order and the number of candidates are
// checked too.
TEST_F(SteamFolders, AccountFoldersAreCandidatesAndSteamUserPicksOne) {
#ifdef _WIN32
    GTEST_SKIP() << "the same on any system; under Wine each folder made costs too much";
#endif
    const fs::path userdata = steam() / "userdata";
    struct Case {
        const char* label;
        // Folders may be named in either form, and candidates are sorted by the 32-bit id, not by
        // name: 555, 12345, then 76561197960278074, which is 12346. A leading zero ("0123") or
        // other characters make a name no id, and 76561197960265728 is the bare offset, which
        // would be account 0.
        std::vector<std::string> account_folders;  // each with the game's folder
        std::optional<std::string> steam_user;
        std::vector<std::string> accounts;
        std::vector<std::string> personas;
        std::size_t warnings;
        bool steam_user_problem = false;
    } cases[] = {
        {"none", {}, std::nullopt, {}, {}, 0},
        {"one", {"12345"}, std::nullopt, {"12345"}, {"Ann"}, 0},
        {"two, one in the 64-bit form, in the order of their ids",
         {"76561197960278074", "12345", "555"}, std::nullopt, {"555", "12345", "76561197960278074"}, {"", "Ann", "Bob"}, 0},
        {"names that are no account id", {"0123", "config", "12345x", "76561197960265728"}, std::nullopt, {}, {}, 0},
        {"--steam-user in the 32-bit form", {"12345", "12346"}, "12345", {"12345"}, {"Ann"}, 0},
        {"--steam-user in the 64-bit form", {"12345", "12346"}, "76561197960278073", {"12345"}, {"Ann"}, 0},
        {"--steam-user for a folder named in the other form", {"12345", "76561197960278074"}, "12346",
         {"76561197960278074"}, {"Bob"}, 0},
        {"--steam-user that matches none", {"12345", "12346"}, "999", {}, {}, 0, true},
        {"--steam-user that is no id", {"12345"}, "ann1", {}, {}, 0, true},
    };
    OneForm game(SteamFolderBase::steam_userdata, "<account>/4242/remote");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(scratch.path());
        // Written again for each case, as the scratch folder was just emptied; the personas depend
        // on its list of signed-in accounts.
        make_steam({steam()});
        for (const std::string& account : c.account_folders) fs::create_directories(userdata / account / "4242" / "remote");
        // Folders that hold no save of this game, and a file named as an account.
        fs::create_directories(userdata / "777" / "9999" / "remote");
        test::write_file(userdata / "778", "");
        // The first option is Steam's folder; left out, the search has to find it from the home
        // folder.
        SaveFolderSearch found = find_save_folders(game.game, {std::nullopt, c.steam_user}, linux_system());
        EXPECT_EQ(accounts_of(found), c.accounts);
        std::vector<std::string> personas;
        for (const SaveFolderCandidate& candidate : found.candidates) {
            personas.push_back(candidate.persona);
            // The account is reported as its folder is spelt, not in one fixed form, so it can be
            // put back into the path. A --steam-user in the other form still matches, because ids
            // are compared and not texts.
            EXPECT_EQ(candidate.folder, userdata / candidate.account / "4242" / "remote");
            EXPECT_TRUE(candidate.steam_cloud);
        }
        EXPECT_EQ(personas, c.personas);
        EXPECT_EQ(found.warnings.size(), c.warnings) << shown(found.warnings);
        EXPECT_EQ(found.steam_user_problem.has_value(), c.steam_user_problem);
        // A place is recorded once, with the placeholder still in it, and not once for each
        // account. It is not checked where --steam-user itself was the problem.
        if (!c.steam_user_problem) {
            EXPECT_EQ(found.looked_in, std::vector<fs::path>{userdata / "<account>" / "4242" / "remote"});
        }
    }
}

// When no folder is found, the search says why and what to do, rather than
// leaving "start the Steam version once" to a cause it does not fit.
TEST_F(SteamFolders, WhyNoFolderIsFoundIsSaidWithWhatToDo) {
    const fs::path userdata = steam() / "userdata";
    struct Case {
        const char* label;
        // Each runs after the scratch folder has been emptied and Steam's folder written, so it
        // can overwrite or add to that state but cannot rely on an earlier case.
        std::function<void()> setup;  // after Steam's folder with its two signed-in accounts
        std::optional<std::string> steam_user;
        SteamFolderBase base;
        std::string said;              // in a warning, or in the --steam-user problem
        bool steam_user_problem = false;
    };
    // The messages hold paths worked out once, before the loop. They stay right because emptying
    // the scratch folder does not change where it is.
    const Case cases[] = {
        {"a persona name for --steam-user", [] {}, "Ann", SteamFolderBase::steam_userdata,
         "--steam-user \"Ann\" is not a Steam account id", true},
        {"a stray space", [] {}, " 12345", SteamFolderBase::steam_userdata,
         "--steam-user \" 12345\" is not a Steam account id", true},
        {"Steam's text form of an id", [] {}, "[U:1:12345]", SteamFolderBase::steam_userdata,
         "is not a Steam account id", true},
        {"an id no account here has", [] {}, "999", SteamFolderBase::steam_userdata,
         "--steam-user 999: no Steam account with that id has used Steam in", true},
        {"a list of libraries cut short",
         [&] { test::write_file(steam() / "steamapps" / "libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n"); },
         std::nullopt, SteamFolderBase::documents, "libraryfolders.vdf\" line "},
        {"a library whose drive is not mounted", [] {}, std::nullopt, SteamFolderBase::documents,
         "the Steam library \"" + display_path(library2()) + "\" that libraryfolders.vdf lists is not there: is the drive "
         "that holds it mounted?"},
#ifndef _WIN32
        {"an account folder that is a link",
         [&] {
             fs::create_directories(scratch / "elsewhere" / "4242" / "remote");
             fs::create_directories(userdata);
             fs::create_directory_symlink(scratch / "elsewhere", userdata / "12345");
         },
         std::nullopt, SteamFolderBase::steam_userdata,
         "the account folder \"" + display_path(userdata / "12345") + "\" is a link to another folder: skipped"},
#endif
        {"an empty ~/.steam/steam before the Steam folder with games",
         [&] { fs::create_directories(home() / ".steam" / "steam"); }, std::nullopt, SteamFolderBase::documents,
         "Steam's folder \"" + display_path(home() / ".steam" / "steam") + "\" (the first of the places Steam may be) "
         "has no steamapps folder, so no library or Proton prefix is found through it; Steam's folder with games may "
         "be \"" + display_path(steam()) + "\": name it with --steam DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(scratch.path());
        // The second library is listed but never created, which is all that the case of the
        // unmounted drive needs.
        make_steam({steam(), library2()});
        // An account that has used Steam here but never appears among the signed-in ones: it must
        // still be offered as a choice, with an empty persona.
        fs::create_directories(userdata / "777");
        c.setup();
        OneForm game(c.base, c.base == SteamFolderBase::steam_userdata ? "<account>/4242/remote" : "Game");
        SaveFolderSearch found = find_save_folders(game.game, {std::nullopt, c.steam_user}, linux_system());
        EXPECT_TRUE(found.candidates.empty());
        if (c.steam_user_problem) {
            ASSERT_TRUE(found.steam_user_problem);
            EXPECT_NE(found.steam_user_problem->find(c.said), std::string::npos) << *found.steam_user_problem;
            // The accounts to choose from: the folders in userdata and those
            // that signed in, with their persona names.
            std::vector<std::pair<std::uint32_t, std::string>> accounts;
            // Reduced to pairs so that the ids, the names and the order can be compared at once.
            // Account 777 is known only from its folder, 12345 and 12346 only from loginusers.vdf,
            // and the list joins both sources in order of id.
            for (const SteamAccount& a : found.accounts) accounts.emplace_back(a.id, a.persona);
            EXPECT_EQ(accounts, (std::vector<std::pair<std::uint32_t, std::string>>{
                                    {777, ""}, {12345, "Ann"}, {12346, "Bob"}}));
        } else {
            EXPECT_FALSE(found.steam_user_problem);
            // Looks for one matching warning and not for an exact number: the missing second
            // library adds its own warning to other cases that use the same list.
            const bool said = std::any_of(found.warnings.begin(), found.warnings.end(),
                                          [&](const std::string& w) { return w.find(c.said) != std::string::npos; });
            EXPECT_TRUE(said) << shown(found.warnings);
        }
    }
}

// An install folder can be named only by the game's manifest, so the test goes from no manifest to
// a good one and then to one whose name is not a plain folder name.
TEST_F(SteamFolders, InstallFoldersComeFromTheManifestAndOnlyAsOnePlainName) {
    OneForm game(SteamFolderBase::install, "Game/Saves/<account>");
    make_steam({steam(), library2()});
    SaveFolderSearch found = find_save_folders(game.game, {}, linux_system());
    EXPECT_TRUE(found.candidates.empty());
    // Without a manifest the folder's name is unknown, so the places are shown with "<install>"
    // left in, one for each library.
    EXPECT_EQ(found.looked_in,
              (std::vector<fs::path>{steam() / "steamapps" / "common" / "<install>" / "Game" / "Saves" / "<account>",
                                     library2() / "steamapps" / "common" / "<install>" / "Game" / "Saves" / "<account>"}));

    fs::path manifest = library2() / "steamapps" / "appmanifest_4242.acf";
    fs::create_directories(library2() / "steamapps" / "common" / "Dir" / "Game" / "Saves" / "76561197960278074");
    test::write_file(manifest, "\"AppState\" { \"installdir\" \"Dir\" }");
    found = find_save_folders(game.game, {}, linux_system());
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_EQ(found.candidates[0].folder,
              library2() / "steamapps" / "common" / "Dir" / "Game" / "Saves" / "76561197960278074");
    // The folder is named in the 64-bit form, which is 12346 once the offset is taken off, and so
    // Bob's.
    EXPECT_EQ(found.candidates[0].persona, "Bob");

    // An installdir that leads out of common/ is refused, not followed.
    fs::create_directories(library2() / "Game" / "Saves" / "12345");
    test::write_file(manifest, "\"AppState\" { \"installdir\" \"..\" }");
    found = find_save_folders(game.game, {}, linux_system());
    EXPECT_TRUE(found.candidates.empty());
    // The refused name is reported in a single warning. The save folder under "Dir" is still on
    // disk but is not offered, because the manifest no longer names it.
    EXPECT_EQ(found.warnings.size(), 1u);
}

// Each case creates some of the possible places and names the one that must win. An earlier place
// beats a later one merely by existing, even as an empty folder, and a folder given with --steam
// replaces the whole list.
TEST_F(SteamFolders, SteamsFolderIsTheFirstPlaceThatExists) {
#ifdef _WIN32
    GTEST_SKIP() << "the same on any system; under Wine each folder made costs too much";
#endif
    const fs::path h = home();
    struct Case {
        const char* label;
        std::vector<fs::path> folders;
        std::optional<fs::path> chosen;
        std::optional<fs::path> steam;
    } cases[] = {
        {"none", {}, std::nullopt, std::nullopt},
        {"the Flatpak's alone", {h / ".var/app/com.valvesoftware.Steam/.local/share/Steam"}, std::nullopt,
         h / ".var/app/com.valvesoftware.Steam/.local/share/Steam"},
        {"~/.steam/steam before the others",
         {h / ".steam/root", h / ".steam/steam", h / ".local/share/Steam"}, std::nullopt, h / ".steam/steam"},
        {"~/.local/share/Steam before ~/.steam/root", {h / ".steam/root", h / ".local/share/Steam"}, std::nullopt,
         h / ".local/share/Steam"},
        {"~/.steam/debian-installation", {h / ".steam/debian-installation"}, std::nullopt,
         h / ".steam/debian-installation"},
        {"--steam alone", {h / ".steam/steam", h / "elsewhere"}, h / "elsewhere", h / "elsewhere"},
        {"--steam that is not there", {h / ".steam/steam"}, h / "nowhere", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(scratch.path());
        for (const fs::path& f : c.folders) fs::create_directories(f);
        // Makes ~/.steam exist in each case, even where Steam is not to be found, so the mere
        // presence of that folder must not count as Steam's.
        test::write_file(h / ".steam" / "registry.vdf", "a file, not a folder");
        std::vector<fs::path> looked_at;
        // A chosen folder that does not exist gives nothing, although ~/.steam/steam is there: the
        // search does not fall back to a place the user did not name.
        EXPECT_EQ(find_steam_folder(linux_system(), c.chosen, looked_at), c.steam);
        // Without it, the search says where it looked.
        OneForm game(SteamFolderBase::steam_userdata, "<account>/4242/remote");
        SaveFolderSearch found = find_save_folders(game.game, {c.chosen, std::nullopt}, linux_system());
        // The one warning appears exactly when Steam's folder is missing; a folder that was found
        // but holds no saves gives none for this form.
        EXPECT_EQ(found.warnings.size(), c.steam ? 0u : 1u) << shown(found.warnings);
    }
}

TEST_F(SteamFolders, OnWindowsSteamsFolderComesFromTheRegistryThenProgramFiles) {
    const fs::path a = scratch / "a", b = scratch / "b", c = scratch / "c", pf = scratch / "pf";
    struct Case {
        const char* label;
        std::vector<fs::path> folders;
        fs::path steam;
    } cases[] = {
        {"SteamPath first", {a, b, c, pf / "Steam"}, a},
        {"the 32-bit view's InstallPath", {b, c, pf / "Steam"}, b},
        {"the InstallPath", {c, pf / "Steam"}, c},
        {"Program Files (x86)", {pf / "Steam"}, pf / "Steam"},
    };
    // The fixture already sets a Steam path. It is replaced here so that all four places are
    // different folders and the winner can be told by its path.
    SystemFolders system = windows_system();
    system.steam_path = path_text(a);
    system.install_path_wow64 = path_text(b);
    system.install_path = path_text(c);
    system.program_files_x86 = pf;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // The four values stay set for every case and only the folders change. A value whose
        // folder is gone is passed over, so each case drops the place that won before it and the
        // next one in line wins.
        fs::remove_all(scratch.path());
        for (const fs::path& f : k.folders) fs::create_directories(f);
        std::vector<fs::path> looked_at;
        EXPECT_EQ(find_steam_folder(system, std::nullopt, looked_at), k.steam);
    }
    system.steam_path = "relative/Steam";
    system.install_path_wow64.reset();
    system.install_path = "";
    // A relative path, a missing value and an empty text are all left out of the list, so a Steam
    // path is never taken relative to the working folder.
    EXPECT_EQ(steam_folder_places(system), std::vector<fs::path>{pf / "Steam"});
}

#ifndef _WIN32
TEST_F(SteamFolders, LinksAreNotFollowedToAccountFoldersAndOneFolderIsGivenOnce) {
    // The same library is listed twice, and the link made below gives it a second path, so the
    // search meets one prefix by several routes.
    make_steam({steam(), steam()});
    fs::create_directories(home() / ".steam");
    fs::create_directory_symlink(steam(), home() / ".steam" / "steam");
    // An account folder that is a link to a folder elsewhere.
    fs::create_directories(scratch / "elsewhere" / "4242" / "remote");
    fs::create_directories(steam() / "userdata");
    fs::create_directory_symlink(scratch / "elsewhere", steam() / "userdata" / "12345");
    OneForm cloud(SteamFolderBase::steam_userdata, "<account>/4242/remote");
    SaveFolderSearch found = find_save_folders(cloud.game, {}, linux_system());
    // The link at ~/.steam/steam is followed to reach Steam, but the link that stands for an
    // account folder is not, although the game's folder exists behind it.
    EXPECT_TRUE(found.candidates.empty());

    // The library listed twice and reached through the link: one prefix.
    fs::path folder = prefix(steam(), 4242) / "Documents" / "Game";
    fs::create_directories(folder);
    // A relative link beside its target, which gives one folder both of the names that the search
    // tries for Documents; it must still be a single candidate.
    fs::create_directory_symlink("Documents", prefix(steam(), 4242) / "My Documents");
    OneForm documents(SteamFolderBase::documents, "Game");
    found = find_save_folders(documents.game, {}, linux_system());
    ASSERT_EQ(found.candidates.size(), 1u);
    // The path is given as it was reached, through ~/.steam/steam, and not resolved to the link's
    // target; the relative part below Steam's folder is the same either way.
    EXPECT_EQ(found.candidates[0].folder, home() / ".steam" / "steam" / fs::relative(folder, steam()));
}
#endif

}  // namespace
}  // namespace sfe::steam
