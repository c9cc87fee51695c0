// savefile-store from end to end: its commands run as their own process on
// generated stores, natively and as the .exe under Wine; the archives read
// back with the same independent readers as the extractor's.
#include "e2e.hpp"

#include "save_archive.hpp"
#include "store/user_folders.hpp"
#include "support/assertions.hpp"
#include "support/test_packages.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <set>
#include <thread>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

class StoreProgram : public EndToEnd {
public:
    // A fresh store for one case of a table, no archives left from the case
    // before.
    void fresh_store(const std::function<void(StoreWriter&)>& setup) {
        for (auto& a : archives()) fs::remove(work / a);
        fs::remove_all(root);
        StoreWriter fresh(root);
        setup(fresh);
        fresh.write();
        store_written = true;
    }

    // The archives in the working folder without their time: "hades_26".
    std::set<std::string> archive_prefixes() const {
        std::set<std::string> out;
        for (const std::string& a : archives()) out.insert(a.substr(0, a.size() - std::string("_2024-03-05_14_07_09.zip").size()));
        return out;
    }

    // The file names of the archives that standard output reports, one a
    // line; each must be in the working folder.
    std::set<std::string> reported(const RunResult& r) const {
        std::set<std::string> out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            std::string name = line.substr(line.find_last_of("/\\") + 1);
            EXPECT_TRUE(fs::exists(work / name)) << "reported but not there: " << line;
            out.insert(name);
        }
        return out;
    }

    std::set<std::string> all_archives() const {
        auto a = archives();
        return {a.begin(), a.end()};
    }
};

// Each way a game's saves become entries.
TEST_F(StoreProgram, ExportLaysOutEachKindOfGame) {
    struct Case {
        const char* what;
        std::function<void(StoreWriter&)> setup;
        Args args;
        std::string archive;  // its name without the time
        Entries entries;
    };
    auto hades_saves = [](StoreWriter& s) {
        auto& u = s.package(hades).user("1A_2B");
        u.container("Main").file("Profile", "profile").file("Slot0", "slot zero");
        u.container("Second").file("Ignored", "x");
        s.identity(player_one);
    };
    std::vector<Case> cases = {
        {"a game outside the catalogue: every file as container/file",
         [](StoreWriter& s) {
             auto& u = s.package(widgets).user("1A_2B");
             u.container("Slot 1").file("data.bin", "d1").file("meta", "m");
             u.container("Options").file("opts", "o");
             s.identity(player_one);
         },
         {"export"},
         "acme.widgets_Player One",
         {{"Slot 1/data.bin", "d1"}, {"Slot 1/meta", "m"}, {"Options/opts", "o"}}},
        {"a catalogued game: its rule", hades_saves, {"export"}, "hades_Player One",
         {{"Profile", "profile"}, {"Slot0", "slot zero"}}},
        {"a catalogued game asked for raw", hades_saves, {"export", "--raw"}, "hades_Player One",
         {{"Main/Profile", "profile"}, {"Main/Slot0", "slot zero"}, {"Second/Ignored", "x"}}},
        {"raw names made safe one component at a time, never resolved",
         [](StoreWriter& s) {
             auto& u = s.package(widgets).user("0F_00");
             u.container("..\\..\\outside").file("f", "1");
             u.container("C:\\abs").file("x", "2");
             u.container("a\\b").file("c", "3");
         },
         {"export"},
         "acme.widgets_15",
         {{"%2E%2E/%2E%2E/outside/f", "1"}, {"C%3A/abs/x", "2"}, {"a/b/c", "3"}}},
        {"a catalogued store under another game's folder: the index's rule, the folder's name",
         [](StoreWriter& s) {
             auto& u = s.package(widgets).user("0F_00");
             u.package_identity = u16(hades + "!App");
             u.container("Main").file("Profile", "p");
         },
         {"export"},
         "acme.widgets_15",
         {{"Profile", "p"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_store(c.setup);
        RunResult r = store_run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string a = archive(platform.label_in_file_name(c.archive));
        EXPECT_EQ(reported(r), std::set<std::string>{a});
        EXPECT_EQ(entries(a), c.entries);
    }
}

TEST_F(StoreProgram, ExportFiltersByGameAndUser) {
    auto& h = store.package(hades);
    h.user("1A_2B").container("Main").file("Profile", "hades of 26");
    h.user("0F_00").container("Main").file("Profile", "hades of 15");
    store.package(widgets).user("1A_2B").container("C").file("F", "widgets of 26");
    store.package(celeste).user("0F_00").container("Save0").file("F", "celeste of 15");
    store.identity(player_one);
    struct Case {
        Args filters;
        std::set<std::string> archives;
        int status = 0;
    };
    std::vector<Case> cases = {
        {{}, {"acme.widgets_Player One", "celeste_15", "hades_15", "hades_Player One"}},
        {{"--game", "hades"}, {"hades_15", "hades_Player One"}},  // a title, in any case
        {{"--game", widgets}, {"acme.widgets_Player One"}},       // a package family name
        {{"--game", "acme.WIDGETS_8x7k2p0q"}, {"acme.widgets_Player One"}},
        {{"--game", "Celeste", "--game", hades}, {"celeste_15", "hades_15", "hades_Player One"}},
        {{"--user", "Player One"}, {"acme.widgets_Player One", "hades_Player One"}},
        {{"--user", "26"}, {"acme.widgets_Player One", "hades_Player One"}},  // the id of a named user
        {{"--user", "15", "--game", "Hades"}, {"hades_15"}},
        {{"-u", "15", "-g", "hades", "-g", "Nope"}, {"hades_15"}, 4},
        // Player One plays no Celeste: written, but a filter matched nothing.
        {{"--user", "15", "--user", "Player One", "--game=Celeste"}, {"celeste_15"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.filters));
        for (auto& a : archives()) fs::remove(work / a);
        Args args = {"export"};
        args.insert(args.end(), c.filters.begin(), c.filters.end());
        RunResult r = store_run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 4) {
            EXPECT_TRUE(contains(r.err, "savefile-store: warning: no ")) << r.err;
        }
        std::set<std::string> expected;
        for (const std::string& a : c.archives) expected.insert(platform.label_in_file_name(a));
        EXPECT_EQ(archive_prefixes(), expected);
        EXPECT_EQ(reported(r), all_archives());
    }
    // The archive of a filtered game holds that user's saves.
    EXPECT_EQ(entries(archive("celeste_15")), (Entries{{"Save0", "celeste of 15"}}));

    // Filters that match nothing (a misspelt scheduled backup): nothing
    // written, each one said, and a status that is not success.
    for (auto& a : archives()) fs::remove(work / a);
    RunResult r = store_run({"export", "--game", "Nope", "--user", "Nobody"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "savefile-store: warning: no game matches --game \"Nope\"")) << r.err;
    EXPECT_TRUE(contains(r.err, "savefile-store: warning: no user matches --user \"Nobody\"")) << r.err;
    EXPECT_TRUE(contains(r.err, "savefile-store: warning: nothing to export")) << r.err;
    EXPECT_TRUE(archives().empty());
    // --quiet: no warnings; the status still tells.
    r = store_run({"export", "--game", "Nope", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

TEST_F(StoreProgram, ExportReadsAStoreCopiedElsewhere) {
    auto& h = store.package(hades);
    h.user("1A_2B").container("Main").file("Profile", "p26").file("Slot0", "s26");
    h.user("0F_00").container("Main").file("Profile", "p15");
    store.package(widgets).user("0F_00").container("C").file("F", "widgets");
    store.identity(player_one);
    store.write();
    store_written = true;
    // The copies lie outside any packages folder, under names of their own;
    // the installed stores are gone (an uninstalled game).
    fs::path backups = scratch / "backups";
    fs::create_directories(backups);
    fs::copy(save_store_path(root, hades), backups / "hades wgs", fs::copy_options::recursive);
    fs::copy(save_store_path(root, widgets), backups / "widgets", fs::copy_options::recursive);
    fs::remove_all(root / hades);
    fs::remove_all(root / widgets);

    RunResult r = store_run({"export", "--store", (backups / "hades wgs").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Named after the game its index names; the gamertag from this PC's
    // identity file.
    std::string one = archive(platform.label_in_file_name("hades_Player One"));
    std::string two = archive("hades_15");
    EXPECT_EQ(reported(r), (std::set<std::string>{one, two}));
    EXPECT_EQ(entries(one), (Entries{{"Profile", "p26"}, {"Slot0", "s26"}}));
    EXPECT_EQ(entries(two), (Entries{{"Profile", "p15"}}));

    // A game outside the catalogue, into another folder, filtered by the
    // package its index names.
    for (auto& a : archives()) fs::remove(work / a);
    fs::create_directories(work / "out");
    r = store_run({"export", "--store", (backups / "widgets").string(), "--out", "out", "--game", widgets});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(archives().empty());
    std::vector<std::string> written = files(work / "out");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].starts_with("acme.widgets_15_")) << written[0];
    // A relative --out: the archive is shown in full all the same.
    EXPECT_EQ(r.out, shown_path(work / "out" / written[0]) + "\n");
    fs::rename(work / "out" / written[0], work / written[0]);
    EXPECT_EQ(entries(written[0]), (Entries{{"C/F", "widgets"}}));

    // Another game named: nothing.
    r = store_run({"export", "--store", (backups / "widgets").string(), "--game", "Hades"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "nothing to export")) << r.err;
}

// Each thing an export leaves out, with what the listing says beside it:
// the export writes every other save, the archive holds exactly what the
// listing says remains, and the status says saves were left out.
TEST_F(StoreProgram, ExportLeavesOutExactlyWhatListReports) {
    struct Case {
        const char* what;
        std::function<void(StoreWriter&)> setup;
        std::function<void()> after_write;  // breaks the written store
        const char* kind;
        std::string gist;
        Entries entries;
    };
    auto widgets_user = [](StoreWriter& s) -> UserSpec& {
        auto& u = s.package(widgets).user("0F_00");
        u.container("Main").file("Profile", "p").file_two_guids("Only second", "2", DataFiles::Second);
        return u;
    };
    auto data_file_of = [this](const std::string& bytes) {
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && read_file(e.path()) == bytes) return e.path();
        ADD_FAILURE() << "no data file holds " << bytes;
        return fs::path();
    };
    const Entries main_entries = {{"Main/Profile", "p"}, {"Main/Only second", "2"}};
    std::vector<Case> cases = {
        {"a missing container", [&](StoreWriter& s) { widgets_user(s).container("Lost").has_file_list = false; },
         {}, "missing_container", "missing container \"Lost\"", main_entries},
        {"a missing file",
         [&](StoreWriter& s) { widgets_user(s).containers.front().file_two_guids("Gone", "g", DataFiles::Neither); },
         {}, "missing_file", "missing file \"Gone\" in container \"Main\"", main_entries},
        {"two files for one record",
         [&](StoreWriter& s) { widgets_user(s).containers.front().file_two_guids("Twice", "t", DataFiles::Both); },
         {}, "two_files", "two data files for file \"Twice\" in container \"Main\"", main_entries},
        {"the one data file of a record missing, in the middle",
         [&](StoreWriter& s) {
             auto& u = s.package(widgets).user("0F_00");
             u.container("Main").file("Profile", "p").file("Vanished", "vanished bytes").file("After", "a");
         },
         [&] { fs::remove(data_file_of("vanished bytes")); }, "missing_file", "missing file for \"Main/Vanished\"",
         {{"Main/Profile", "p"}, {"Main/After", "a"}}},
        {"a data file that cannot be read",
         [&](StoreWriter& s) {
             auto& u = s.package(widgets).user("0F_00");
             u.container("Main").file("Profile", "p").file("Folder", "folder bytes").file("After", "a");
         },
         [&] {
             fs::path f = data_file_of("folder bytes");
             fs::remove(f);
             fs::create_directory(f);
         },
         "unreadable_file", "cannot read \"Main/Folder\"", {{"Main/Profile", "p"}, {"Main/After", "a"}}},
        {"an entry name that maps to nothing",
         [&](StoreWriter& s) {
             auto& u = s.package(widgets).user("0F_00");
             u.container("Main").file("Profile", "p");
             u.container("\\").file("/", "nameless");
         },
         {}, "no_name", "is no name an archive entry can have", {{"Main/Profile", "p"}}},
        {"a save of pieces with a piece missing",
         [&](StoreWriter& s) {
             auto& u = s.game("Starfield").user("0F_00");
             u.container("Saves/Good.sfs").file("BETHESDAPFH", "0123456789abcdef");
             u.container("Saves/Torn.sfs").file("BETHESDAPFH", "piece zero bytes").file("P0P", "piece one bytes!");
         },
         [&] { fs::remove(data_file_of("piece one bytes!")); }, "unreadable_file", "cannot read \"Torn.sfs\"",
         {{"Good.sfs", "0123456789abcdef"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_store(c.setup);
        if (c.after_write) c.after_write();
        RunResult listed = store_run({"list", "--json"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        nlohmann::json user = json_of(listed)["stores"][0]["users"][0];
        ASSERT_EQ(user["problems"].size(), 1u) << user.dump(2);
        EXPECT_EQ(user["problems"][0]["kind"], c.kind);

        RunResult r = store_run({"export", "--json"});
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_TRUE(contains(r.err, "savefile-store: warning: ")) << r.err;
        EXPECT_TRUE(contains(r.err, c.gist)) << r.err;
        EXPECT_TRUE(contains(r.err, "; left out")) << r.err;
        nlohmann::json doc = json_of(r);
        ASSERT_EQ(doc["archives"].size(), 1u) << doc.dump(2);
        const nlohmann::json& a = doc["archives"][0];
        EXPECT_EQ(a["outcome"], "written");
        EXPECT_EQ(a["left_out"], user["problems"]);
        EXPECT_EQ(a["entries"].size(), user["entries"]);
        EXPECT_EQ(a["bytes"], user["entry_bytes"]);
        EXPECT_EQ(entries(path_of(a["path"].get<std::string>()).filename().string()), c.entries);
    }
}

TEST_F(StoreProgram, AFailingGameFailsTheRunButNotTheOthers) {
    store.package(celeste).user("0F_00").container("Save0").file("F", "celeste");
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.write();
    store_written = true;
    // A user folder without its index.
    fs::remove(save_store_path(root, hades) / "1A_2B" / "containers.index");
    RunResult r = store_run({"export"});
    EXPECT_EQ(r.status, 3);
    // What happened, where, in words; no class names.
    EXPECT_TRUE(r.err.starts_with("savefile-store: error: Hades, user 26: cannot open \"")) << r.err;
    EXPECT_TRUE(contains(r.err, "containers.index")) << r.err;
    EXPECT_EQ(archive_prefixes(), std::set<std::string>{"celeste_15"});
    EXPECT_EQ(entries(archive("celeste_15")), (Entries{{"Save0", "celeste"}}));
    // --quiet never silences an error.
    fs::remove(work / archive("celeste_15"));
    EXPECT_EQ(store_run({"export", "--quiet"}).err, r.err);

    // The listing shows the failure as data, and fails too.
    r = store_run({"list", "--json"});
    EXPECT_EQ(r.status, 3);
    auto doc = json_of(r);
    auto& user = doc["stores"][1]["users"][0];
    EXPECT_EQ(doc["stores"][1]["package"], hades);
    ASSERT_TRUE(user["error"].is_string());
    EXPECT_TRUE(user["error"].get<std::string>().starts_with("cannot open \"")) << user;
    // Counts that could not be read are no zeros.
    for (const char* count : {"containers", "files", "bytes", "entries", "entry_bytes"}) EXPECT_EQ(user[count], nullptr) << count;
    EXPECT_TRUE(contains(r.err, "savefile-store: error: Hades, user 26: cannot open")) << r.err;
}

// A name that is taken is never touched: the archive gets the next free
// suffix instead, so that two exports in one second, or two packages whose
// names give one prefix, both keep their archives.
TEST_F(StoreProgram, ATakenNameGetsTheNextFreeSuffix) {
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.package("Acme.Widgets_1").user("0F_00").container("C").file("F", "first");
    store.package("Acme.Widgets_2").user("0F_00").container("C").file("F", "second");
    // Every name the Hades archive could get in the next two minutes (the
    // program runs with TZ=UTC) is taken.
    std::time_t now = std::time(nullptr);
    std::vector<std::string> taken;
    for (std::time_t t = now - 1; t < now + 120; ++t) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        taken.push_back("hades_26_" + timestamp(utc) + ".zip");
        write_file(work / taken.back(), "kept: " + taken.back());
    }
    // A dry run names three archives, never one name twice, as the real run
    // numbers them when two are written in one second.
    RunResult dry = store_run({"export", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    std::vector<std::string> planned;
    std::istringstream lines(dry.out);
    for (std::string line; std::getline(lines, line);)
        if (std::size_t at = line.find("  (dry run: "); at != std::string::npos) planned.push_back(line.substr(0, at));
    EXPECT_EQ(planned.size(), 3u) << dry.out;
    EXPECT_EQ(std::set<std::string>(planned.begin(), planned.end()).size(), planned.size()) << dry.out;

    RunResult r = store_run({"export"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& name : taken) EXPECT_EQ(read_file(work / name), "kept: " + name);
    std::set<std::string> written = reported(r);
    ASSERT_EQ(written.size(), 3u) << r.out;
    std::vector<std::string> widgets_archives, hades_archives;
    for (const std::string& name : written) (name.starts_with("hades_") ? hades_archives : widgets_archives).push_back(name);
    ASSERT_EQ(hades_archives.size(), 1u);
    EXPECT_TRUE(hades_archives[0].ends_with("-2.zip")) << hades_archives[0];
    EXPECT_EQ(entries(hades_archives[0]), (Entries{{"Profile", "p"}}));
    // Both packages' archives are there, the second one numbered.
    ASSERT_EQ(widgets_archives.size(), 2u);
    std::set<std::string> contents;
    for (const std::string& name : widgets_archives) {
        EXPECT_TRUE(name.starts_with("acme.widgets_15_")) << name;
        contents.insert(entries(name).at(0).second);
    }
    EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
    // Written within one second, the second one is numbered.
    const std::size_t time_length = std::string("2024-03-05_14_07_09").size();
    if (widgets_archives[0].substr(16, time_length) == widgets_archives[1].substr(16, time_length)) {
        EXPECT_TRUE(widgets_archives[0].ends_with("-2.zip") || widgets_archives[1].ends_with("-2.zip"))
            << ::testing::PrintToString(widgets_archives);
    }
}

TEST_F(StoreProgram, CtrlCWhileWritingEndsTheExportAndDeletesTheArchive) {
    if (platform.windows) GTEST_SKIP() << "Wine gives a program whose streams are pipes no console to send Ctrl+C to";
    store.package(widgets).user("1A_2B").container("C").file("Big", "");
    store.package(hades).user("1A_2B").container("C").file("Profile", "p");
    store.write();
    store_written = true;
    make_empty_data_files_large(8ull << 30);
    options.program = Program::store;
    options.args = {"export"};
    RunningProgram program(options, scratch / "out", scratch / "err");
    std::optional<int> status = interrupt_while_writing(program);
    ASSERT_TRUE(status.has_value()) << "still running 10 s after Ctrl+C";
    EXPECT_EQ(*status, 130);
    // No unfinished archive or temporary file, and no game after it: the
    // run ends there.
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
    EXPECT_EQ(read_file(scratch / "err"), "savefile-store: error: interrupted by Ctrl+C\n");
    EXPECT_EQ(read_file(scratch / "out"), "");
}

// Names from a store copied from another PC never place an archive outside
// --out: separators, "..", a leading separator, NUL, device names and a
// trailing dot in the package identity are made safe, and the name printed
// is the name of the file.
TEST_F(StoreProgram, NamesFromACopiedStoreStayInsideTheOutputFolder) {
    const std::vector<std::string> identities = {
        "../elsewhere/x!App", "..\\..\\up_1!App", "/abs_1!App", std::string("cut\0short_1!App", 15),
        "CON_1!App", "trailing. _1!App", "a:b*c?d_1!App", "..!App",
    };
    fs::path backups = scratch / "backups";
    for (const std::string& identity : identities) {
        SCOPED_TRACE(::testing::PrintToString(identity));
        fs::remove_all(backups);
        fs::remove_all(work);
        fs::create_directories(work);
        fresh_store([&](StoreWriter& s) {
            auto& u = s.package(widgets).user("0F_00");
            u.package_identity = u16(identity);
            u.container("C").file("F", "saved");
        });
        fs::create_directories(backups);
        fs::copy(save_store_path(root, widgets), backups / "wgs", fs::copy_options::recursive);
        RunResult r = store_run({"export", "--store", (backups / "wgs").string(), "--out", "out"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Only the output folder was written into, and it holds one archive.
        EXPECT_EQ(files(), std::vector<std::string>{"out"});
        std::vector<std::string> written = files(work / "out");
        ASSERT_EQ(written.size(), 1u) << ::testing::PrintToString(written);
        EXPECT_TRUE(written[0].ends_with(".zip")) << written[0];
        EXPECT_EQ(r.out, shown_path(work / "out" / written[0]) + "\n");
        fs::rename(work / "out" / written[0], work / written[0]);
        EXPECT_EQ(entries(written[0]), (Entries{{"C/F", "saved"}}));
        std::error_code none;
        EXPECT_FALSE(fs::exists(scratch / "elsewhere", none));
        EXPECT_FALSE(fs::exists(backups / "x", none));
    }
}

// Whatever stops the writing of an archive, --out holds no file under a
// final name that is not a complete archive, and no temporary file.
TEST_F(StoreProgram, AFailedWriteLeavesNothingInTheOutputFolder) {
    if (platform.windows) GTEST_SKIP() << "the failures are made with Linux means";
    store.package(widgets).user("0F_00").container("C").file("Big", "");
    store.write();
    store_written = true;
    fs::path big;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename().string().size() == 32) big = e.path();

    // A disk that fills up: the output folder on a small file system.
    if (geteuid() == 0) {
        fs::path small = scratch / "small";
        fs::create_directories(small);
        std::string mount = "mount -t tmpfs -o size=1m tmpfs '" + small.string() + "'";
        if (std::system(mount.c_str()) == 0) {
            fs::resize_file(big, 3 << 20);
            RunResult r = store_run({"export", "--out", small.string()});
            EXPECT_EQ(r.status, 3) << r.err;
            EXPECT_TRUE(contains(r.err, "savefile-store: error: " + widgets + ", user 15: ")) << r.err;
            EXPECT_TRUE(files(small).empty()) << ::testing::PrintToString(files(small));
            EXPECT_EQ(r.out, "");
            std::system(("umount '" + small.string() + "'").c_str());
        } else {
            ADD_FAILURE() << "cannot mount a tmpfs as root";
        }
    }

    // A data file that shrinks while it is copied: the game wrote its save
    // meanwhile, and the bytes read are no save as it ever was.
    fs::resize_file(big, 8ull << 30);
    options.program = Program::store;
    options.args = {"export"};
    RunningProgram program(options, scratch / "out", scratch / "err");
    bool writing = false;
    for (int i = 0; i < 2000 && !writing; ++i) {
        for (const std::string& name : files()) {
            std::error_code gone;
            if (fs::file_size(work / name, gone) > (1u << 20) && !gone) writing = true;
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writing);
    fs::resize_file(big, 1 << 20);
    std::optional<int> status = program.wait(30);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 3);
    EXPECT_TRUE(contains(read_file(scratch / "err"), "changed size while it was read")) << read_file(scratch / "err");
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
}

// One package that cannot be examined is listed with its error; the others
// are listed and exported as usual.
TEST_F(StoreProgram, ABadPackageIsReportedAndTheOthersGoOn) {
    if (platform.windows) GTEST_SKIP() << "Wine does not show a Linux link to nothing as an entry of its folder";
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.write();
    store_written = true;
    fs::create_directory_symlink(root / "gone", root / "Broken.Link_1");
    RunResult r = store_run({"list", "--json"});
    EXPECT_EQ(r.status, 3);
    nlohmann::json doc = json_of(r);
    ASSERT_EQ(doc["stores"].size(), 2u) << doc.dump(2);
    EXPECT_EQ(doc["stores"][0]["package"], "Broken.Link_1");
    EXPECT_TRUE(contains(doc["stores"][0]["error"].get<std::string>(), "link whose target is missing"));
    EXPECT_EQ(doc["stores"][1]["package"], hades);
    EXPECT_EQ(doc["stores"][1]["users"][0]["files"], 1);

    r = store_run({"list"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.out, "Broken.Link_1 (not catalogued: exported as container/file)\n  error: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Hades (" + hades + ")")) << r.out;

    r = store_run({"export"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.err, "savefile-store: error: Broken.Link_1: ")) << r.err;
    EXPECT_EQ(entries(archive("hades_26")), (Entries{{"Profile", "p"}}));
}

// A package folder (or the packages folder itself) that the user may not
// read: the package is listed with its error and the others go on; a
// packages folder that cannot be listed still gets its JSON document.
TEST_F(StoreProgram, AnUnreadablePackageIsReportedAndTheOthersGoOn) {
    if (platform.windows) GTEST_SKIP() << "Wine refuses a prefix that another user owns";
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.package(widgets).user("0F_00").container("C").file("F", "w");
    store.write();
    store_written = true;
    fs::permissions(scratch.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const fs::path& dir : {work, tmp}) fs::permissions(dir, fs::perms::others_all, fs::perm_options::add);
    fs::permissions(root / widgets, fs::perms::owner_all);
    options.unprivileged = true;

    RunResult r = store_run({"list", "--json"});
    EXPECT_EQ(r.status, 3) << r.err;
    nlohmann::json doc = json_of(r);
    ASSERT_EQ(doc["stores"].size(), 2u) << doc.dump(2);
    EXPECT_EQ(doc["stores"][0]["package"], widgets);
    EXPECT_TRUE(contains(doc["stores"][0]["error"].get<std::string>(), "Permission denied")) << doc.dump(2);
    EXPECT_EQ(doc["stores"][1]["users"][0]["files"], 1);
    EXPECT_TRUE(contains(r.err, "savefile-store: error: " + widgets + ": ")) << r.err;

    r = store_run({"export"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(entries(archive("hades_26")), (Entries{{"Profile", "p"}}));

    // The packages folder itself: nothing to list, said in the document.
    fs::permissions(root, fs::perms::owner_all);
    r = store_run({"list", "--json"});
    EXPECT_EQ(r.status, 3);
    doc = json_of(r);
    ASSERT_TRUE(doc["error"].is_string()) << doc.dump(2);
    EXPECT_TRUE(contains(doc["error"].get<std::string>(), "Permission denied")) << doc.dump(2);
    EXPECT_EQ(doc["stores"], nlohmann::json::array());
}

// Output that cannot be written is a failure, not an empty success.
TEST_F(StoreProgram, StandardOutputThatCannotBeWrittenFails) {
    if (platform.windows) GTEST_SKIP() << "/dev/full is a Linux device";
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.write();
    store_written = true;
    options.program = Program::store;
    for (Args args : {Args{"list"}, Args{"list", "--json"}, Args{"export", "--dry-run"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        options.args = args;
        RunningProgram program(options, "/dev/full", scratch / "err");
        std::optional<int> status = program.wait(30);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 3);
        EXPECT_EQ(read_file(scratch / "err"),
                  "savefile-store: error: cannot write to standard output: No space left on device\n");
    }
}

// Without LOCALAPPDATA (on Linux, normally) the command says what to do
// instead of reading a folder named "%LOCALAPPDATA%\Packages".
TEST_F(StoreProgram, WithoutLocalAppDataThePackagesFolderMustBeNamed) {
    options.localappdata.reset();
    RunResult r = store_run({"list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("savefile-store: error: LOCALAPPDATA is not set")) << r.err;
    EXPECT_TRUE(contains(r.err, "--packages DIR")) << r.err;
    r = store_run({"list", "--packages", root.string()});
    EXPECT_EQ(r.status, 1) << r.err;
}

// A packages folder that is not there is most often a drive not mounted:
// said in one line, the same with the status of a usage error whether the
// folder came from LOCALAPPDATA or from --packages; nothing is listed or
// written.
TEST_F(StoreProgram, AMissingPackagesFolderIsSaidTheSameWhereverItCameFrom) {
    const fs::path missing = scratch / "unmounted";
    const std::string start = "savefile-store: error: the packages folder \"";
    const std::string end = "\" does not exist (is the drive mounted?); see 'savefile-store list --help'\n";
    RunResult named = store_run({"list", "--packages", (missing / "Packages").string()});
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.err, start + shown_path(missing / "Packages") + end);
    // LOCALAPPDATA's folder as Wine or the system spells it: its words.
    options.localappdata = missing;
    RunResult from_environment = store_run({"list"});
    EXPECT_EQ(from_environment.status, 2);
    EXPECT_EQ(from_environment.out, "");
    EXPECT_TRUE(from_environment.err.starts_with(start)) << from_environment.err;
    EXPECT_TRUE(from_environment.err.ends_with("unmounted/Packages" + end) ||
                from_environment.err.ends_with("unmounted\\Packages" + end))
        << from_environment.err;
    RunResult exported = store_run({"export"});
    EXPECT_EQ(exported.status, 2);
    EXPECT_TRUE(exported.err.ends_with("; see 'savefile-store export --help'\n")) << exported.err;
    EXPECT_TRUE(fs::is_empty(work)) << "written: " << ::testing::PrintToString(files());
}

// A dry run creates nothing and predicts exactly what the export then
// writes: the archives' names (but for the time), entries, bytes and what
// is left out; both documents parsed back field by field.
TEST_F(StoreProgram, ADryRunPredictsTheExport) {
    auto& h = store.package(hades).user("1A_2B");
    h.container("Main").file("Profile", "12345").file("Slot0", "1234567890");
    store.package(widgets).user("0F_00").container("C").file("F", "abc").file_two_guids("Gone", "", DataFiles::Neither);
    store.package(celeste).user("0F_00");  // no containers: no saves
    store.identity(player_one);
    RunResult dry = store_run({"export", "-n", "--json", "-o", "new folder"});
    EXPECT_EQ(dry.status, 4) << dry.err;
    EXPECT_TRUE(files().empty()) << "a dry run created " << ::testing::PrintToString(files());
    RunResult real = store_run({"export", "--json", "-o", "new folder"});
    EXPECT_EQ(real.status, 4) << real.err;
    EXPECT_EQ(real.err, dry.err);
    nlohmann::json d = json_of(dry), w = json_of(real);
    EXPECT_EQ(d["dry_run"], true);
    EXPECT_EQ(w["dry_run"], false);
    EXPECT_EQ(d["status"], 4);
    EXPECT_EQ(w["status"], 4);
    EXPECT_EQ(d["failures"], nlohmann::json::array());
    EXPECT_EQ(w["failures"], nlohmann::json::array());
    ASSERT_EQ(d["archives"].size(), 3u) << d.dump(2);
    ASSERT_EQ(w["archives"].size(), 3u) << w.dump(2);
    auto without_time = [](const nlohmann::json& path) {
        if (path.is_null()) return std::string();
        std::string p = path.get<std::string>();
        return p.substr(0, p.size() - std::string("2024-03-05_14_07_09.zip").size());
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(w["archives"][i].dump(2));
        for (const char* same : {"game", "package", "store_package", "user", "folder", "entries", "bytes", "left_out"})
            EXPECT_EQ(d["archives"][i][same], w["archives"][i][same]) << same;
        EXPECT_EQ(without_time(d["archives"][i]["path"]), without_time(w["archives"][i]["path"]));
        EXPECT_EQ(d["archives"][i]["archive_bytes"], nullptr);
    }
    // By package name; every field as written.
    const nlohmann::json& widgets_archive = w["archives"][0];
    EXPECT_EQ(widgets_archive["game"], widgets);
    EXPECT_EQ(widgets_archive["user"], "15");
    EXPECT_EQ(widgets_archive["folder"], "0F_00");
    EXPECT_EQ(widgets_archive["outcome"], "written");
    EXPECT_EQ(d["archives"][0]["outcome"], "would_write");
    EXPECT_EQ(widgets_archive["entries"], nlohmann::json::parse(R"([{"name": "C/F", "bytes": 3}])"));
    EXPECT_EQ(widgets_archive["bytes"], 3);
    ASSERT_EQ(widgets_archive["left_out"].size(), 1u);
    EXPECT_EQ(widgets_archive["left_out"][0]["kind"], "missing_file");
    EXPECT_EQ(widgets_archive["left_out"][0]["container"], "C");
    EXPECT_EQ(widgets_archive["left_out"][0]["file"], "Gone");
    const nlohmann::json& celeste_archive = w["archives"][1];
    EXPECT_EQ(celeste_archive["game"], "Celeste");
    EXPECT_EQ(celeste_archive["outcome"], "no_saves");
    EXPECT_EQ(celeste_archive["path"], nullptr);
    const nlohmann::json& hades_archive = w["archives"][2];
    EXPECT_EQ(hades_archive["game"], "Hades");
    EXPECT_EQ(hades_archive["package"], hades);
    EXPECT_EQ(hades_archive["user"], "Player One");
    EXPECT_EQ(hades_archive["bytes"], 15);
    fs::path written = path_of(hades_archive["path"].get<std::string>());
    EXPECT_EQ(fs::file_size(written), hades_archive["archive_bytes"].get<std::uint64_t>());
    EXPECT_EQ(files(work / "new folder").size(), 2u);

    // The text of a dry run: each archive, its entries and what is left out.
    RunResult text = store_run({"export", "--dry-run", "--game", "Acme.Widgets_8x7k2p0q"});
    EXPECT_EQ(text.status, 4);
    EXPECT_TRUE(contains(text.out, "  (dry run: 1 entry, 3 bytes)\n  C/F (3 bytes)\n  left out: missing file \"Gone\" in container \"C\"\n")) << text.out;
}

TEST_F(StoreProgram, UsageErrorsReadAndWriteNothing) {
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.write();
    store_written = true;
    write_file(scratch / "a file", "x");
    struct Case {
        Args args;
        std::string gist;
        std::string help;  // the help the line points to
    };
    const std::string top = "savefile-store --help";
    const std::string list = "savefile-store list --help";
    const std::string exp = "savefile-store export --help";
    std::vector<Case> cases = {
        {{}, "a command is required: list, export, salvage, verify or place", top},
        {{"frobnicate"}, "frobnicate", top},
        {{"--bogus"}, "--bogus", top},
        {{"export", "--bogus"}, "--bogus", exp},
        {{"export", "--game"}, "--game", exp},
        {{"export", "-u"}, "--user", exp},
        {{"export", "--out"}, "--out", exp},
        {{"export", "--game", "Hades", "Celeste"}, "Celeste", exp},
        {{"export", "--packages", root.string(), "--store", save_store_path(root, hades).string()}, "excludes", exp},
        {{"export", "-o", (scratch / "a file").string()}, "is not a folder", exp},
        {{"export", "--store", (scratch / "a file").string()}, "is not a folder", exp},
        {{"export", "--packages", (scratch / "nowhere").string()},
         "the packages folder \"" + shown_path(scratch / "nowhere") + "\" does not exist (is the drive mounted?)", exp},
        {{"export", "--store", root.string()}, "is a packages folder, not a store folder; use --packages", exp},
        {{"list", "--packages"}, "--packages", list},
        {{"list", "--json", "extra"}, "extra", list},
        {{"list", "--raw"}, "--raw", list},
        {{"list", "--packages", save_store_path(root, hades).string()}, "is a store folder, not a packages folder; use --store", list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        RunResult r = store_run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // One line, not the help: what is wrong, and where to read more.
        EXPECT_TRUE(r.err.starts_with("savefile-store: error: ")) << r.err;
        EXPECT_TRUE(contains(r.err, c.gist)) << r.err;
        EXPECT_TRUE(r.err.ends_with("; see '" + c.help + "'\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(fs::is_empty(work)) << "written: " << ::testing::PrintToString(files());
    }
}

TEST_F(StoreProgram, HelpOnEveryLevelAndTheVersion) {
    struct Case {
        Args args;
        std::vector<std::string> shown;
    };
    std::vector<Case> cases = {
        {{"--help"}, {"Usage: savefile-store [OPTIONS] COMMAND", "list", "export", "--version"}},
        {{"-h"}, {"Usage: savefile-store [OPTIONS] COMMAND"}},
        {{"list", "--help"},
         {"Usage: savefile-store list [OPTIONS]", "--packages DIR", "--store WGS_FOLDER", "-g,--game", "-u,--user",
          "--json", "-q,--quiet"}},
        {{"export", "--help"},
         {"Usage: savefile-store export [OPTIONS]", "--store WGS_FOLDER", "-g,--game TITLE_OR_PACKAGE",
          "-u,--user LABEL", "--raw", "-o,--out DIR", "-n,--dry-run", "--json", "-q,--quiet", "130 Ctrl+C"}},
        {{"export", "--game", "Hades", "-h"}, {"Usage: savefile-store export [OPTIONS]"}},
        {{"--version"}, {"savefile-store " SFE_VERSION "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        RunResult r = store_run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const std::string& s : c.shown) EXPECT_TRUE(contains(r.out, s)) << r.out;
        EXPECT_TRUE(fs::is_empty(work));
    }
    EXPECT_EQ(store_run({"--version"}).out, "savefile-store " SFE_VERSION "\n");
}

// Sets the modification time of every file below `dir`; of the files holding
// `newest_bytes`, a later one.
void set_times(const fs::path& dir, std::int64_t time, const std::string& newest_bytes, std::int64_t newest) {
    using namespace std::chrono;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::int64_t t = read_file(e.path()) == newest_bytes ? newest : time;
        fs::last_write_time(e.path(), file_clock::from_sys(sys_seconds{seconds{t}}));
    }
}

TEST_F(StoreProgram, ListAsJson) {
    auto& h = store.package(hades).user("1A_2B");
    h.container("Main").file("Profile", "12345").file("Slot0", "1234567890");
    h.container("Lost").has_file_list = false;
    auto& w = store.package(widgets).user("0F_00");
    w.container("Options").file_two_guids("Twice", "t", DataFiles::Both).file("opts", "abc");
    store.package(celeste).other_folders = {"backup.1"};
    store.package(celeste).user("0F_00").container("Save0").file("F", "");
    store.identity(player_one);
    store.write();
    store_written = true;
    // 2024-03-05 14:07:09 UTC and a day later.
    set_times(root, 1709647629, "1234567890", 1709647629 + 86400);

    RunResult r = store_run({"list", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["packages_root"], shown_path(root));
    EXPECT_EQ(doc["store"], nullptr);
    EXPECT_EQ(doc["error"], nullptr);
    EXPECT_EQ(doc["unmatched"], nlohmann::json::parse(R"({"games": [], "users": []})"));
    auto& stores = doc["stores"];
    ASSERT_EQ(stores.size(), 3u) << doc.dump(2);
    // By package family name.
    const auto& a = stores[0];
    EXPECT_EQ(a["package"], widgets);
    EXPECT_EQ(a["title"], nullptr);
    EXPECT_EQ(a["catalogued"], false);
    EXPECT_EQ(a["store"], shown_path(save_store_path(root, widgets)));
    EXPECT_EQ(a["backups"], false);
    EXPECT_EQ(a["error"], nullptr);
    ASSERT_EQ(a["users"].size(), 1u);
    const auto& au = a["users"][0];
    EXPECT_EQ(au["label"], "15");
    EXPECT_EQ(au["folder"], "0F_00");
    EXPECT_EQ(au["store_package"], widgets);
    EXPECT_EQ(au["containers"], 1);
    EXPECT_EQ(au["files"], 1);
    EXPECT_EQ(au["bytes"], 3);
    EXPECT_EQ(au["newest"], "2024-03-05T14:07:09Z");
    EXPECT_EQ(au["entries"], 1);
    EXPECT_EQ(au["entry_bytes"], 3);
    EXPECT_EQ(au["error"], nullptr);
    ASSERT_EQ(au["problems"].size(), 1u);
    EXPECT_EQ(au["problems"][0]["kind"], "two_files");
    EXPECT_EQ(au["problems"][0]["container"], "Options");
    EXPECT_EQ(au["problems"][0]["file"], "Twice");
    EXPECT_EQ(au["problems"][0]["entry"], nullptr);
    EXPECT_EQ(au["problems"][0]["reason"], "both of its data files are there");
    ASSERT_EQ(au["problems"][0]["data_files"].size(), 2u);
    EXPECT_NE(au["problems"][0]["data_files"][0], au["problems"][0]["data_files"][1]);

    const auto& c = stores[1];
    EXPECT_EQ(c["package"], celeste);
    EXPECT_EQ(c["title"], "Celeste");
    EXPECT_EQ(c["catalogued"], true);
    EXPECT_EQ(c["backups"], true);
    ASSERT_EQ(c["users"].size(), 1u);
    EXPECT_EQ(c["users"][0]["files"], 1);
    EXPECT_EQ(c["users"][0]["bytes"], 0);
    EXPECT_EQ(c["users"][0]["problems"], nlohmann::json::array());

    const auto& h2 = stores[2];
    EXPECT_EQ(h2["package"], hades);
    EXPECT_EQ(h2["title"], "Hades");
    EXPECT_EQ(h2["backups"], false);
    ASSERT_EQ(h2["users"].size(), 1u);
    const auto& hu = h2["users"][0];
    EXPECT_EQ(hu["label"], "Player One");
    EXPECT_EQ(hu["folder"], "1A_2B");
    EXPECT_EQ(hu["containers"], 1);
    EXPECT_EQ(hu["files"], 2);
    EXPECT_EQ(hu["bytes"], 15);
    EXPECT_EQ(hu["newest"], "2024-03-06T14:07:09Z");
    ASSERT_EQ(hu["problems"].size(), 1u);
    EXPECT_EQ(hu["problems"][0]["kind"], "missing_container");
    EXPECT_EQ(hu["problems"][0]["container"], "Lost");
    EXPECT_EQ(hu["problems"][0]["file"], nullptr);
    EXPECT_EQ(hu["problems"][0]["data_files"], nlohmann::json::array());

    // Nothing was written, nobody was asked.
    EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(StoreProgram, ListAsATable) {
    auto& h = store.package(hades);
    h.user("1A_2B").container("Main").file("Profile", "12345").file("Slot0", "1234567890");
    h.user("0F_00").container("Main").file("Profile", "1").file_two_guids("Gone", "", DataFiles::Neither);
    store.identity(player_one);
    store.write();
    store_written = true;
    set_times(root, 1709647629, "no file holds this", 0);
    RunResult r = store_run({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Users by folder name, whatever order the system lists them in.
    EXPECT_EQ(r.out, "Save stores in \"" + shown_path(root) + "\":\n"
                     "\n"
                     "Hades (" + hades + ")\n"
                     "  user        containers  files  bytes  newest file (UTC)\n"
                     "  15                   1      1      1  2024-03-05T14:07:09Z\n"
                     "  Player One           1      2     15  2024-03-05T14:07:09Z\n"
                     "  ! 15: missing file \"Gone\" in container \"Main\"; left out of an export\n");

    // A copied store, filtered as an export would be.
    r = store_run({"list", "--store", save_store_path(root, hades).string(), "-u", "Player One"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The folder shown in full, as the system shows it.
    const std::string given = shown_path(save_store_path(root, hades));
    EXPECT_EQ(r.out, "Save store \"" + given + "\":\n"
                     "\n"
                     "Hades (" + hades + ") in \"" + given + "\"\n"
                     "  user        containers  files  bytes  newest file (UTC)\n"
                     "  Player One           1      2     15  2024-03-05T14:07:09Z\n");

    // A filter that matches nothing: said, and the status tells.
    r = store_run({"list", "-g", "Nope"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "savefile-store: warning: no game matches --game \"Nope\"\n");

    // An empty packages folder: said so, status 1.
    fs::create_directories(scratch / "empty");
    r = store_run({"list", "--packages", (scratch / "empty").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No save stores in \"" + shown_path(scratch / "empty") + "\"\n");
}

// A name that holds control or line-reordering characters cannot move the
// cursor or reorder the table: it is shown escaped there, and exact in JSON.
TEST_F(StoreProgram, ListShowsHostileNamesEscapedAndKeepsThemInJson) {
    const std::string hostile = "Slot\x1b[2J\u202Eexe.txt";
    auto& u = store.package(widgets).user("0F_00");
    u.container(hostile).has_file_list = false;
    u.container("Fine").file("F", "f");
    RunResult r = store_run({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "missing container \"Slot\\x1b[2J\\u202eexe.txt\"")) << r.out;
    EXPECT_FALSE(contains(r.out, "\x1b")) << r.out;
    r = store_run({"list", "--json"});
    EXPECT_EQ(json_of(r)["stores"][0]["users"][0]["problems"][0]["container"], hostile);
}

}  // namespace
}  // namespace sfe::test
