// savefile-store's logic in-process: what a command line asks for, how a
// game outside the catalogue is named and matched, what the survey of a
// store counts, and an export into a folder where an archive's name is taken.
#include "errors.hpp"
#include "store/user_folders.hpp"
#include "store_cli/command_line.hpp"
#include "store_cli/store_game.hpp"
#include "store_cli/store_packages.hpp"
#include "store_cli/store_program.hpp"
#include "store_cli/store_survey.hpp"
#include "support/assertions.hpp"
#include "support/dialogue.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"

#include <gtest/gtest.h>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string hades = "SupergiantGamesLLC.Hades_q53c1yqmx7pha";
const std::string celeste = "MattMakesGamesInc.Celeste_79daxvg0dq3v6";

TEST(StoreCommandLine, WhatEachCommandLineAsksFor) {
    ScratchDir scratch;
    fs::path dir = scratch.path();
    std::string d = path_text(dir);
    fs::path default_root = "default root";

    auto list = [&](std::vector<std::string> args) {
        StoreCommand c = parse_store_command_line(args, default_root);
        EXPECT_TRUE(std::holds_alternative<ListRequest>(c)) << ::testing::PrintToString(args);
        return std::holds_alternative<ListRequest>(c) ? std::get<ListRequest>(c) : ListRequest{};
    };
    EXPECT_EQ(list({"list"}).packages_root, default_root);
    EXPECT_FALSE(list({"list"}).json);
    EXPECT_EQ(list({"list", "--json", "--packages", d}).packages_root, dir);
    EXPECT_TRUE(list({"list", "--packages=" + d, "--json"}).json);

    auto exp = [&](std::vector<std::string> args) {
        StoreCommand c = parse_store_command_line(args, default_root);
        EXPECT_TRUE(std::holds_alternative<ExportRequest>(c)) << ::testing::PrintToString(args);
        return std::holds_alternative<ExportRequest>(c) ? std::get<ExportRequest>(c) : ExportRequest{};
    };
    ExportRequest plain = exp({"export"});
    EXPECT_EQ(plain.packages_root, default_root);
    EXPECT_EQ(plain.store, std::nullopt);
    EXPECT_TRUE(plain.games.empty());
    EXPECT_TRUE(plain.users.empty());
    EXPECT_FALSE(plain.raw);
    EXPECT_EQ(plain.out, fs::path());
    EXPECT_EQ(plain.gamertags_root, default_root);

    // Repeated filters add up, in order; texts stay UTF-8 as given.
    ExportRequest full = exp({"export", "--game", "Hades", "--user", "Player One", "--game=Ōkami", "--raw",
                              "--user", "26", "--out", d, "--packages", d});
    EXPECT_EQ(full.games, (std::vector<std::string>{"Hades", "Ōkami"}));
    EXPECT_EQ(full.users, (std::vector<std::string>{"Player One", "26"}));
    EXPECT_TRUE(full.raw);
    EXPECT_EQ(full.out, dir);
    EXPECT_EQ(full.packages_root, dir);

    ExportRequest from_store = exp({"export", "--store", d});
    EXPECT_EQ(from_store.store, dir);
    EXPECT_EQ(from_store.packages_root, default_root);
    EXPECT_EQ(from_store.gamertags_root, default_root);
}

TEST(StoreCommandLine, RepliesGoToTheRightStreamWithTheirStatus) {
    struct Case {
        std::vector<std::string> args;
        bool to_error;
        int status;
        std::string start;
    };
    std::vector<Case> cases = {
        {{"--help"}, false, 0, "Lists the Xbox Game Pass"},
        {{"export", "--help"}, false, 0, "Write one ZIP archive"},
        {{"--version"}, false, 0, "savefile-store " SFE_VERSION "\n"},
        {{}, true, 2, "savefile-store: error: a command is required"},
        {{"list", "--out", "x"}, true, 2, "savefile-store: error: The following arguments were not expected: "},
        {{"export", "--user"}, true, 2, "savefile-store: error: --user: 1 required LABEL missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        StoreCommand command = parse_store_command_line(c.args, "root");
        ASSERT_TRUE(std::holds_alternative<CommandLineReply>(command));
        const auto& reply = std::get<CommandLineReply>(command);
        EXPECT_EQ(reply.to_error, c.to_error);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.text.starts_with(c.start)) << reply.text;
    }
}

TEST(StoreGame, NamesAndMatchesGamesInAndOutOfTheCatalogue) {
    StoreGame in = store_game(hades);
    ASSERT_NE(in.row, nullptr);
    EXPECT_EQ(in.archive_title(), "Hades");
    EXPECT_EQ(in.display_name(), "Hades");
    StoreGame out = store_game("Acme.Widgets_8x7k2p0q");
    EXPECT_EQ(out.row, nullptr);
    EXPECT_EQ(out.archive_title(), "acme.widgets");  // before the first "_", lower case
    EXPECT_EQ(out.display_name(), "Acme.Widgets_8x7k2p0q");
    EXPECT_EQ(store_game("NoUnderscore").archive_title(), "nounderscore");

    struct Case {
        const StoreGame* game;
        const char* name;
        bool named;
    };
    const Case cases[] = {
        {&in, "Hades", true},
        {&in, "HADES", true},
        {&in, "SupergiantGamesLLC.Hades_q53c1yqmx7pha", true},
        {&in, "supergiantgamesllc.hades_Q53C1YQMX7PHA", true},
        {&in, "Hade", false},
        {&in, "SupergiantGamesLLC.Hades", false},  // no prefix of the package matches
        {&out, "Acme.Widgets_8x7k2p0q", true},
        {&out, "acme.widgets", false},  // the archive's name is no game's name
        {&out, "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.game->named_by(c.name), c.named) << c.game->package << " / " << c.name;
}

TEST(StoreSurvey, UtcTimes) {
    EXPECT_EQ(utc_time_text(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_time_text(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(utc_time_text(1709647629), "2024-03-05T14:07:09Z");
    EXPECT_EQ(utc_time_text(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(utc_time_text(4102444799), "2099-12-31T23:59:59Z");
}

TEST(StoreSurvey, CountsWhatIsThereAndTellsWhatIsNot) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    test::StoreWriter store(root);
    auto& user = store.package(hades).user("1A_2B");
    user.container("Main").file("Kept", "12345").file("Lost", "lost bytes");
    user.container("Gone").has_file_list = false;
    store.write();
    // A record that names one data file, which is not there: no sync problem
    // the reader can see, but a missing file all the same.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && test::read_file(e.path()) == "lost bytes") fs::remove(e.path());

    StoreSummary s = survey_package(root, hades);
    EXPECT_EQ(s.error, std::nullopt);
    ASSERT_EQ(s.users.size(), 1u);
    const UserSummary& u = s.users[0];
    EXPECT_EQ(u.label, "26");
    EXPECT_EQ(u.folder, "1A_2B");
    EXPECT_EQ(u.store_package, hades);
    EXPECT_EQ(u.containers, 1u);
    EXPECT_EQ(u.files, 1u);
    EXPECT_EQ(u.bytes, 5u);
    ASSERT_EQ(u.problems.size(), 2u);
    EXPECT_EQ(u.problems[0].kind, StoreProblem::Kind::MissingContainer);
    EXPECT_EQ(u.problems[0].container, "Gone");
    EXPECT_EQ(u.problems[1].kind, StoreProblem::Kind::MissingFile);
    EXPECT_EQ(u.problems[1].container, "Main");
    EXPECT_EQ(u.problems[1].file, "Lost");
}

TEST(StoreSurvey, FailuresBecomeData) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    test::StoreWriter store(root);
    store.package(hades).user("1A_2B").container("Main").file("F", "f");
    store.package(celeste).user("0F_00").container("Main").file("F", "f");
    store.write();
    // A user folder whose id is no hexadecimal number: the store's users
    // cannot be told; an index cut short: that user's store cannot be read.
    fs::create_directories(save_store_path(root, hades) / "ZZ_00");
    fs::resize_file(save_store_path(root, celeste) / "0F_00" / "containers.index", 10);

    std::vector<StoreSummary> all = survey_packages(root);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].game.package, celeste);
    ASSERT_EQ(all[0].users.size(), 1u);
    ASSERT_TRUE(all[0].users[0].error);
    EXPECT_TRUE(all[0].users[0].error->starts_with("FormatError: ")) << *all[0].users[0].error;
    EXPECT_EQ(all[1].game.package, hades);
    ASSERT_TRUE(all[1].error);
    EXPECT_TRUE(all[1].error->find("\"ZZ\" is not a hexadecimal user id") != std::string::npos) << *all[1].error;
}

TEST(StorePackages, OnlyFoldersHoldingAStore) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    EXPECT_TRUE(store_packages(root).empty());  // no packages folder at all
    fs::create_directories(root / "B.Game_1" / "SystemAppData" / "wgs");
    fs::create_directories(root / "A.Game_2" / "SystemAppData" / "wgs");
    fs::create_directories(root / "C.NoStore_3" / "SystemAppData");
    fs::create_directories(root / "D.FileStore_4" / "SystemAppData");
    test::write_file(root / "D.FileStore_4" / "SystemAppData" / "wgs", "not a folder");
    test::write_file(root / "E.File_5", "not a package");
    EXPECT_EQ(store_packages(root), (std::vector<std::string>{"A.Game_2", "B.Game_1"}));

    // A packages "folder" that is a file cannot be listed.
    EXPECT_TRUE(test::Raises(ErrorKind::Io, "list", [&] { store_packages(root / "E.File_5"); }));
}

// Archive names are never reused: the taken name is reported and left as it
// is, the game fails, the other games are still written.
TEST(StoreExport, ATakenNameFailsOnlyItsGame) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    fs::path out = scratch / "out";
    fs::create_directories(out);
    test::StoreWriter store(root);
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.package(celeste).user("0F_00").container("Save0").file("F", "c");
    store.write();
    test::write_file(out / "hades_26_2024-03-05_14_07_09.zip", "someone else's");

    ArchiveOptions options;
    options.clock = test::fixed_moment;
    test::TestConsole console;
    int status = run_store_command({"export", "--out", path_text(out)}, console, root, options);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(test::read_file(out / "hades_26_2024-03-05_14_07_09.zip"), "someone else's");
    EXPECT_EQ(console.out(), path_text(out / "celeste_15_2024-03-05_14_07_09.zip") + "\n");
    EXPECT_TRUE(console.err().starts_with("error: Hades, user 26: ArchiveError: ")) << console.err();
    EXPECT_NE(console.err().find("exists"), std::string::npos) << console.err();
    EXPECT_TRUE(fs::exists(out / "celeste_15_2024-03-05_14_07_09.zip"));
    EXPECT_EQ(console.waits(), 0);
}

}  // namespace
}  // namespace sfe
