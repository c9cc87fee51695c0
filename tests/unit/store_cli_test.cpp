// savefile-store's logic in-process: what a command line asks for, how a
// game outside the catalogue is named and matched, how names from data are
// made safe for an archive's file name, and what the survey of a store
// counts and says is left out.
#include "errors.hpp"
#include "platform/interrupt.hpp"
#include "store/user_folders.hpp"
#include "store_cli/command_line.hpp"
#include "store_cli/common/archive_names.hpp"
#include "store_cli/common/store_game.hpp"
#include "store_cli/common/store_packages.hpp"
#include "store_cli/list/store_survey.hpp"
#include "store_cli/store_program.hpp"
#include "support/assertions.hpp"
#include "support/dialogue.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"
#include "support/test_packages.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::hades;
using test::celeste;
using test::ScratchDir;

const fs::path gamertags = "gamertags root";

StoreCommand parse(const std::vector<std::string>& args, const std::optional<fs::path>& root = fs::path("root")) {
    return parse_store_command_line(args, root, gamertags);
}

TEST(StoreCommandLine, WhatEachCommandLineAsksFor) {
    ScratchDir scratch;
    fs::path dir = scratch.path();
    std::string d = path_text(dir);
    fs::path default_root = "default root";

    auto list = [&](std::vector<std::string> args) {
        StoreCommand c = parse(args, default_root);
        EXPECT_TRUE(std::holds_alternative<ListRequest>(c)) << ::testing::PrintToString(args);
        return std::holds_alternative<ListRequest>(c) ? std::get<ListRequest>(c) : ListRequest{};
    };
    ListRequest plain_list = list({"list"});
    EXPECT_EQ(plain_list.common.from.packages_root, default_root);
    EXPECT_EQ(plain_list.common.from.store, std::nullopt);
    EXPECT_FALSE(plain_list.common.json);
    EXPECT_FALSE(plain_list.common.quiet);
    EXPECT_EQ(list({"list", "--json", "--packages", d}).common.from.packages_root, dir);
    EXPECT_TRUE(list({"list", "--packages=" + d, "--json"}).common.json);
    // A copied store can be previewed with the filters of an export.
    ListRequest filtered = list({"list", "--store", d, "-g", "Hades", "-u", "26", "-q"});
    EXPECT_EQ(filtered.common.from.store, dir);
    EXPECT_EQ(filtered.common.from.games, std::vector<std::string>{"Hades"});
    EXPECT_EQ(filtered.common.from.users, std::vector<std::string>{"26"});
    EXPECT_TRUE(filtered.common.quiet);

    auto exp = [&](std::vector<std::string> args) {
        StoreCommand c = parse(args, default_root);
        EXPECT_TRUE(std::holds_alternative<ExportRequest>(c)) << ::testing::PrintToString(args);
        return std::holds_alternative<ExportRequest>(c) ? std::get<ExportRequest>(c) : ExportRequest{};
    };
    ExportRequest plain = exp({"export"});
    EXPECT_EQ(plain.common.from.packages_root, default_root);
    EXPECT_EQ(plain.common.from.store, std::nullopt);
    EXPECT_TRUE(plain.common.from.games.empty());
    EXPECT_TRUE(plain.common.from.users.empty());
    EXPECT_FALSE(plain.raw);
    EXPECT_FALSE(plain.dry_run);
    EXPECT_FALSE(plain.common.json);
    EXPECT_EQ(plain.out, fs::path());
    EXPECT_EQ(plain.common.from.gamertags_root, gamertags);

    // Repeated filters add up, in order; texts stay UTF-8 as given; short
    // and long options alike.
    ExportRequest full = exp({"export", "--game", "Hades", "-u", "Player One", "--game=Ōkami", "--raw", "--user",
                              "26", "-o", d, "--packages", d, "-n", "--json", "--quiet"});
    EXPECT_EQ(full.common.from.games, (std::vector<std::string>{"Hades", "Ōkami"}));
    EXPECT_EQ(full.common.from.users, (std::vector<std::string>{"Player One", "26"}));
    EXPECT_TRUE(full.raw);
    EXPECT_TRUE(full.dry_run);
    EXPECT_TRUE(full.common.json);
    EXPECT_TRUE(full.common.quiet);
    EXPECT_EQ(full.out, dir);
    EXPECT_EQ(full.common.from.packages_root, dir);

    ExportRequest from_store = exp({"export", "--store", d});
    EXPECT_EQ(from_store.common.from.store, dir);
    EXPECT_EQ(from_store.common.from.gamertags_root, gamertags);

    // An output folder that is not there yet is made by the export.
    EXPECT_EQ(exp({"export", "--out", path_text(dir / "new" / "folder")}).out, dir / "new" / "folder");
}

TEST(StoreCommandLine, RepliesGoToTheRightStreamWithTheirStatus) {
    ScratchDir scratch;
    test::write_file(scratch / "a file", "x");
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
        {{"list", "--dry-run"}, true, 2, "savefile-store: error: The following argument was not expected: --dry-run"},
        {{"export", "--user"}, true, 2, "savefile-store: error: --user: 1 required LABEL missing"},
        {{"export", "-o", path_text(scratch / "a file")}, true, 2, "savefile-store: error: --out: \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        StoreCommand command = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLineReply>(command));
        const auto& reply = std::get<CommandLineReply>(command);
        EXPECT_EQ(reply.to_error, c.to_error);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.text.starts_with(c.start)) << reply.text;
        // An error is one line that points to the help, not the help.
        if (c.to_error) {
            EXPECT_EQ(std::count(reply.text.begin(), reply.text.end(), '\n'), 1) << reply.text;
            const std::string help = c.args.empty() ? "savefile-store --help" : "savefile-store " + c.args[0] + " --help";
            EXPECT_TRUE(reply.text.ends_with("; see '" + help + "'\n")) << reply.text;
        }
    }
    // The statuses are in the help of every command.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"list", "-h"}, {"export", "-h"}}) {
        const std::string help = std::get<CommandLineReply>(parse(args)).text;
        EXPECT_NE(help.find("4 done, but saves were left out or a filter matched nothing"), std::string::npos) << help;
    }
}

// A folder of the wrong kind is named for what it is, with the option that
// takes it: a user who points --store at the packages folder is told so.
TEST(StoreCommandLine, FoldersOfTheWrongKindSayWhichOptionWasMeant) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    test::StoreWriter store(root);
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.write();
    const fs::path package = root / hades;
    const fs::path wgs = save_store_path(root, hades);
    const fs::path user = wgs / "1A_2B";
    struct Case {
        std::vector<std::string> args;
        std::string gist;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {{"list", "--packages", path_text(root)}, ""},
        {{"list", "--store", path_text(wgs)}, ""},
        {{"list", "--store", path_text(root)}, "is a packages folder, not a store folder; use --packages \"" + path_text(root) + "\""},
        {{"export", "--store", path_text(package)}, "is one package's folder; its store is --store \"" + path_text(package / "SystemAppData" / "wgs") + "\""},
        {{"export", "--store", path_text(user)}, "is one user's folder in a store; the store is --store \"" + path_text(wgs) + "\""},
        {{"export", "--packages", path_text(wgs)}, "is a store folder, not a packages folder; use --store \"" + path_text(wgs) + "\""},
        {{"list", "--packages", path_text(package)}, "is one package's folder"},
        {{"export", "--packages", path_text(scratch / "nowhere")},
         "the packages folder \"" + path_text(scratch / "nowhere") + "\" does not exist (is the drive mounted?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        StoreCommand command = parse(c.args);
        if (c.gist.empty()) {
            EXPECT_FALSE(std::holds_alternative<CommandLineReply>(command));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<CommandLineReply>(command));
        const auto& reply = std::get<CommandLineReply>(command);
        EXPECT_EQ(reply.status, usage_error_status);
        EXPECT_NE(reply.text.find(c.gist), std::string::npos) << reply.text;
    }
}

// Without LOCALAPPDATA there is no packages folder: the command says so and
// how to name one, rather than reading "%LOCALAPPDATA%\Packages" as a path.
TEST(StoreCommandLine, WithoutLocalAppDataAFolderMustBeNamed) {
    ScratchDir scratch;
    for (const char* command : {"list", "export"}) {
        StoreCommand c = parse({command}, std::nullopt);
        ASSERT_TRUE(std::holds_alternative<CommandLineReply>(c));
        const auto& reply = std::get<CommandLineReply>(c);
        EXPECT_EQ(reply.status, usage_error_status);
        EXPECT_TRUE(reply.text.starts_with("savefile-store: error: LOCALAPPDATA is not set")) << reply.text;
        EXPECT_NE(reply.text.find("--packages DIR"), std::string::npos) << reply.text;
        EXPECT_TRUE(std::holds_alternative<ListRequest>(parse({"list", "--packages", path_text(scratch.path())}, std::nullopt)));
    }
}

// The packages folder that LOCALAPPDATA names is checked as one named with
// --packages: one that is not there (a drive not mounted) is no empty one.
TEST(StoreCommandLine, APackagesFolderFromLocalAppDataMustExist) {
    ScratchDir scratch;
    test::write_file(scratch / "a file", "x");
    const fs::path nowhere = scratch / "nowhere";
    auto run = [&](const std::vector<std::string>& args, const fs::path& root) {
        test::TestConsole console;
        int status = run_store_command(args, console, root, root);
        if (status == usage_error_status) {
            EXPECT_EQ(console.out(), "");
        }
        return std::make_pair(status, console.err());
    };
    for (const std::string command : {"list", "export", "salvage"}) {
        SCOPED_TRACE(command);
        const auto from_environment = run({command}, nowhere);
        const auto named = run({command, "--packages", path_text(nowhere)}, scratch.path());
        EXPECT_EQ(from_environment.first, usage_error_status);
        EXPECT_EQ(from_environment, named);
        EXPECT_EQ(from_environment.second, "savefile-store: error: the packages folder \"" + path_text(nowhere) +
                                               "\" does not exist (is the drive mounted?); see 'savefile-store " +
                                               command + " --help'\n");
    }
    const auto file = run({"list"}, scratch / "a file");
    EXPECT_EQ(file.first, usage_error_status);
    EXPECT_EQ(file.second, "savefile-store: error: the packages folder \"" + path_text(scratch / "a file") +
                               "\" is not a folder; see 'savefile-store list --help'\n");
    // A store named with --store, or archives checked alone, need no
    // packages folder.
    fs::create_directories(scratch / "wgs");
    EXPECT_NE(run({"list", "--store", path_text(scratch / "wgs")}, nowhere).first, usage_error_status);
    EXPECT_NE(run({"verify", path_text(scratch / "a file")}, nowhere).first, usage_error_status);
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

// Every part of an archive name that comes from data is made safe on every
// system: archives travel to NTFS and exFAT drives.
TEST(StoreArchiveName, PartsFromDataAreMadeSafe) {
    struct Case {
        std::string part;
        std::string safe;
    };
    const std::vector<Case> cases = {
        {"Player One", "Player One"},
        {"Ōkami Ünïcode 名前", "Ōkami Ünïcode 名前"},
        {"../elsewhere/x", ".._elsewhere_x"},
        {"..\\..\\x", ".._.._x"},
        {"/abs", "_abs"},
        {"C:\\Windows", "C__Windows"},
        {std::string("cut\0short", 9), "cut_short"},
        {"tab\there\x1b[2J", "tab_here_[2J"},
        {"del\x7f", "del_"},
        {"c1\u0085next", "c1_next"},
        {"evil\u202Eexe.txt", "evil_exe.txt"},
        {"\u2066isolate\u2069 \u200Fmark\u061C", "_isolate_ _mark_"},
        {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
        {".", "_"},
        {"..", "__"},
        {"ends with a dot.", "ends with a dot_"},
        {"ends with spaces  ", "ends with spaces__"},
        {"...", "___"},
        {"CON", "CON_"},
        {"con", "con_"},
        {"nul.txt", "nul_.txt"},
        {"COM1", "COM1_"},
        {"lpt9", "lpt9_"},
        {"COM\u00B9", "COM\u00B9_"},
        {"CONIN$", "CONIN$_"},
        {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},
        {"bad \xff utf-8", "bad _ utf-8"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_name_part(c.part), c.safe) << ::testing::PrintToString(c.part);
}

// Crafted package identities and gamertags from a copied store: the name is
// always one plain file name, which stays in the folder it is meant for.
TEST(StoreArchiveName, CraftedIdentitiesGiveAPlainFileName) {
    const std::vector<std::string> identities = {
        "../elsewhere/x!App", "..\\..\\x!App", "/etc/passwd_!App", "C:\\Windows\\x_1!App",
        std::string("nul\0cut_1!App", 13), "CON_1!App", "trailing._1!App", "..", ".", "", "a/b\\c:d*e?f_1",
    };
    for (const std::string& identity : identities) {
        SCOPED_TRACE(::testing::PrintToString(identity));
        StoreGame game = store_game(identity.substr(0, identity.find('!')));
        for (const std::string& label : {std::string("Player One"), std::string("../up"), std::string("..")}) {
            std::string base = store_archive_base(game.archive_title(), label, "2024-03-05_14_07_09");
            fs::path name = path_from_utf8(numbered_archive_name(base, 2));
            EXPECT_TRUE(is_plain_file_name(name)) << base;
            EXPECT_EQ(base.find('\0'), std::string::npos);
            EXPECT_EQ((fs::path("out") / name).parent_path(), fs::path("out")) << base;
        }
    }
    EXPECT_EQ(numbered_archive_name("x_1_t", 1), "x_1_t.zip");
    EXPECT_EQ(numbered_archive_name("x_1_t", 3), "x_1_t-3.zip");
    for (const char* bad : {"", ".", "..", "a/b", "/a", "../a"}) EXPECT_FALSE(is_plain_file_name(bad)) << bad;
}

TEST(StoreSurvey, UtcTimes) {
    EXPECT_EQ(utc_time_text(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_time_text(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(utc_time_text(1709647629), "2024-03-05T14:07:09Z");
    EXPECT_EQ(utc_time_text(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(utc_time_text(4102444799), "2099-12-31T23:59:59Z");
}

StoreSelection packages(const fs::path& root) { return {root, std::nullopt, root, {}, {}}; }

TEST(StoreSurvey, CountsWhatIsThereAndTellsWhatAnExportLeavesOut) {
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

    Survey survey = survey_stores(packages(root));
    ASSERT_EQ(survey.stores.size(), 1u);
    const StoreSummary& s = survey.stores[0];
    EXPECT_EQ(s.error, std::nullopt);
    ASSERT_EQ(s.users.size(), 1u);
    const UserSummary& u = s.users[0];
    EXPECT_EQ(u.label, "26");
    EXPECT_EQ(u.folder, "1A_2B");
    EXPECT_EQ(u.store_package, hades);
    ASSERT_TRUE(u.counts);
    EXPECT_EQ(u.counts->containers, 1u);
    EXPECT_EQ(u.counts->files, 1u);
    EXPECT_EQ(u.counts->bytes, 5u);
    EXPECT_EQ(u.entries, 1u);
    EXPECT_EQ(u.entry_bytes, 5u);
    ASSERT_EQ(u.left_out.size(), 2u);
    EXPECT_EQ(u.left_out[0].kind, LeftOut::Kind::MissingContainer);
    EXPECT_EQ(u.left_out[0].container, "Gone");
    EXPECT_EQ(u.left_out[1].kind, LeftOut::Kind::MissingFile);
    EXPECT_EQ(u.left_out[1].entry, "Lost");
    ASSERT_EQ(u.left_out[1].data_files.size(), 1u);
}

TEST(StoreSurvey, FailuresBecomeDataInWords) {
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

    Survey survey = survey_stores(packages(root));
    const std::vector<StoreSummary>& all = survey.stores;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].package(), celeste);
    ASSERT_EQ(all[0].users.size(), 1u);
    ASSERT_TRUE(all[0].users[0].error);
    EXPECT_EQ(all[0].users[0].counts, std::nullopt);  // not read: no counts, not zeros
    // No class names in messages: what happened, and where.
    EXPECT_TRUE(all[0].users[0].error->starts_with("\"")) << *all[0].users[0].error;
    EXPECT_NE(all[0].users[0].error->find("containers.index\" at offset 0x"), std::string::npos) << *all[0].users[0].error;
    EXPECT_EQ(all[1].package(), hades);
    ASSERT_TRUE(all[1].error);
    EXPECT_TRUE(all[1].error->find("\"ZZ\" is not a hexadecimal user id") != std::string::npos) << *all[1].error;
}

TEST(StorePackages, OnlyFoldersHoldingAStoreAndEveryBadOneWithItsError) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    EXPECT_TRUE(store_packages(root).empty());  // no packages folder at all
    fs::create_directories(root / "B.Game_1" / "SystemAppData" / "wgs");
    fs::create_directories(root / "A.Game_2" / "SystemAppData" / "wgs");
    fs::create_directories(root / "C.NoStore_3" / "SystemAppData");
    fs::create_directories(root / "D.FileStore_4" / "SystemAppData");
    test::write_file(root / "D.FileStore_4" / "SystemAppData" / "wgs", "not a folder");
    test::write_file(root / "E.File_5", "not a package");
    std::error_code no_links;
    fs::create_directory_symlink(root / "gone", root / "F.Dangling_6", no_links);
    std::vector<PackageStore> found = store_packages(root);
    std::vector<std::string> names;
    for (const PackageStore& p : found) names.push_back(p.package + (p.error ? " (error)" : ""));
    if (no_links) {
        EXPECT_EQ(names, (std::vector<std::string>{"A.Game_2", "B.Game_1"}));
    } else {
        // A link to nothing is no store the others must wait for.
        EXPECT_EQ(names, (std::vector<std::string>{"A.Game_2", "B.Game_1", "F.Dangling_6 (error)"}));
        EXPECT_NE(found[2].error->find("link whose target is missing"), std::string::npos) << *found[2].error;
    }

    // A packages "folder" that is a file cannot be listed.
    EXPECT_TRUE(test::Raises(ErrorKind::Io, "list", [&] { store_packages(root / "E.File_5"); }));
}

// Ctrl+C while the stores are read ends the listing at once: nothing is
// printed, and the run's top reports it.
TEST(StoreList, StopsAtAStopRequest) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    test::StoreWriter store(root);
    store.package(hades).user("1A_2B").container("Main").file("F", "f");
    store.write();
    test::TestConsole console;
    request_stop(StopRequest::ctrl_c);
    bool interrupted = false;
    try {
        run_store_command({"list", "--json"}, console, root, root);
    } catch (const Interrupted&) {
        interrupted = true;
    }
    forget_stop_request();
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(console.out(), "");
}

#ifdef _WIN32
// cmd.exe leaves "*.zip" to the program: an operand that names one file or
// folder takes the one its pattern matches; several, or none, are a usage
// error naming the pattern in full. verify takes every match, in order by
// name, and keeps a pattern nothing matches to say so.
TEST(StoreCommandLine, WildcardsInOperandsAreExpandedOnWindows) {
    ScratchDir scratch;
    const fs::path dir = scratch.path();
    for (const char* name : {"b.zip", "a.zip", "one.zip"}) test::write_file(dir / name, "x");
    fs::create_directories(dir / "Into");
    const std::string d = path_text(dir);

    StoreCommand one = parse({"place", "--from", d + "\\o*.zip", "--into", d + "\\in*"});
    ASSERT_TRUE(std::holds_alternative<PlaceRequest>(one)) << std::get<CommandLineReply>(one).text;
    EXPECT_EQ(*std::get<PlaceRequest>(one).from, dir / "one.zip");
    EXPECT_EQ(*std::get<PlaceRequest>(one).into, dir / "Into");

    StoreCommand several = parse({"place", "--undo", d + "\\?.zip"});
    ASSERT_TRUE(std::holds_alternative<CommandLineReply>(several));
    EXPECT_EQ(std::get<CommandLineReply>(several).status, 2);
    EXPECT_NE(std::get<CommandLineReply>(several).text.find("--undo: \"" + display_path(dir) +
                                                             "\\?.zip\" matches 2 names (\"a.zip\", \"b.zip\"); give one"),
              std::string::npos)
        << std::get<CommandLineReply>(several).text;

    StoreCommand none = parse({"place", "--from", d + "\\*.none"});
    ASSERT_TRUE(std::holds_alternative<CommandLineReply>(none));
    EXPECT_NE(std::get<CommandLineReply>(none).text.find("--from: no file or folder matches \"" + display_path(dir) +
                                                          "\\*.none\""),
              std::string::npos)
        << std::get<CommandLineReply>(none).text;

    StoreCommand verify = parse({"verify", d + "\\*.zip", d + "\\*.none", d + "\\b.zip"});
    ASSERT_TRUE(std::holds_alternative<VerifyRequest>(verify));
    const VerifyRequest& v = std::get<VerifyRequest>(verify);
    EXPECT_EQ(v.archives, (std::vector<fs::path>{dir / "a.zip", dir / "b.zip", dir / "one.zip",
                                                 path_from_utf8(d + "\\*.none"), dir / "b.zip"}));
    EXPECT_EQ(v.unmatched, std::vector<fs::path>{path_from_utf8(d + "\\*.none")});
}
#endif

}  // namespace
}  // namespace sfe
