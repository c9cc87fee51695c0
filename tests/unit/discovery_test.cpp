// The catalogue, the packages root and which games are installed.
#include "errors.hpp"
#include "games/catalogue.hpp"
#include "games/discovery.hpp"
#include "games/packages_root.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

namespace sfe {
namespace {

namespace fs = std::filesystem;

TEST(Catalogue, HasTwentyDistinctGamesInOrder) {
    EXPECT_EQ(supported_xgp_apps.front().title, "Yakuza 0");
    EXPECT_EQ(supported_xgp_apps[9].title, "Starfield");
    EXPECT_EQ(supported_xgp_apps.back().title, "Palworld");
    EXPECT_EQ(package_of("Starfield"), "BethesdaSoftworks.ProjectGold_3275kfvn8vcwc");
    EXPECT_EQ(package_of("starfield"), std::nullopt);  // exact comparison
    for (std::size_t i = 0; i < supported_xgp_apps.size(); ++i)
        for (std::size_t j = i + 1; j < supported_xgp_apps.size(); ++j) {
            EXPECT_NE(supported_xgp_apps[i].title, supported_xgp_apps[j].title);
            EXPECT_NE(supported_xgp_apps[i].package, supported_xgp_apps[j].package);
        }
}

TEST(PackagesRoot, FromLocalAppData) {
    EXPECT_EQ(packages_root_for(std::nullopt), fs::path("%LOCALAPPDATA%\\Packages"));
    EXPECT_TRUE(packages_root_for(std::nullopt).is_relative());
#ifndef _WIN32
    EXPECT_EQ(packages_root_for("/home/me/AppData/Local"), fs::path("/home/me/AppData/Local/Packages"));
    EXPECT_EQ(packages_root_for("/home/me/AppData/Local/"), fs::path("/home/me/AppData/Local/Packages"));
    EXPECT_EQ(packages_root_for(""), fs::path("/Packages"));
#else
    EXPECT_EQ(packages_root_for("C:\\Users\\me\\AppData\\Local"), fs::path(L"C:\\Users\\me\\AppData\\Local\\Packages"));
    EXPECT_EQ(packages_root_for("C:\\Users\\me\\AppData\\Local\\"), fs::path(L"C:\\Users\\me\\AppData\\Local\\Packages"));
    EXPECT_EQ(packages_root_for(""), fs::path(L"\\Packages"));
#endif
}

// The titles of the games found.
std::vector<std::string> titles_found(const fs::path& root) {
    std::vector<std::string> titles;
    for (const CatalogueEntry* game : discover_games(root)) titles.emplace_back(game->title);
    return titles;
}

TEST(Discovery, FindsInstalledGamesInCatalogueOrder) {
    test::ScratchDir root;
    EXPECT_TRUE(discover_games(root.path()).empty());
    fs::create_directories(root / "PocketpairInc.Palworld_ad4psfrxyesvt");
    fs::create_directories(root / "SupergiantGamesLLC.Hades_q53c1yqmx7pha");
    // A plain file counts; a folder in another letter case counts only where
    // the file system ignores case.
    test::write_file(root / "MattMakesGamesInc.Celeste_79daxvg0dq3v6", "");
    fs::create_directories(root / "segaofamericainc.yakuza0pc_s751p9cej88mt");
#ifdef _WIN32
    std::vector<std::string> expected = {"Yakuza 0", "Hades", "Celeste", "Palworld"};
#else
    std::vector<std::string> expected = {"Hades", "Celeste", "Palworld"};
#endif
    EXPECT_EQ(titles_found(root.path()), expected);
#ifndef _WIN32  // MinGW's library cannot make links
    // A link counts when its target exists, not when it is missing.
    fs::create_directory_symlink(root / "SupergiantGamesLLC.Hades_q53c1yqmx7pha", root / "39EA002F.FrigateMS_n746a19ndrrjg");
    fs::create_symlink(root / "missing", root / "DeepSilver.UnleashedGoF_hmv7qcest37me");
    expected = {"Octopath Traveller", "Hades", "Celeste", "Palworld"};
    EXPECT_EQ(titles_found(root.path()), expected);
#endif
    // A missing root finds nothing.
    EXPECT_TRUE(discover_games(root / "nothing").empty());
}

TEST(Discovery, AnUnexaminablePackageFails) {
    // A name the file system refuses cannot be examined: that is no
    // absence, so discovery fails (as it would on a denied access).
#ifdef _WIN32
    GTEST_SKIP() << "under Wine, run as root, every path can be examined or is absent";
#endif
    test::ScratchDir root;
    fs::path bad = root / std::string(300, 'x');
    try {
        discover_games(bad);
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Io);
    }
}

TEST(Discovery, ANonFolderRootFindsNothing) {
    // A component that is a file: nothing can exist below it.
    test::ScratchDir root;
    test::write_file(root / "file", "");
    EXPECT_TRUE(discover_games(root / "file").empty());
}

}  // namespace
}  // namespace sfe
