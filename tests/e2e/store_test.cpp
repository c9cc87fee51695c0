// savefile-store from end to end: its commands run as their own process on
// generated stores, natively and as the .exe under Wine; the archives read
// back with the same independent readers as the extractor's.
#include "e2e.hpp"

#include "save_archive.hpp"
#include "store/user_folders.hpp"

#include <nlohmann/json.hpp>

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

const std::string hades = "SupergiantGamesLLC.Hades_q53c1yqmx7pha";
const std::string celeste = "MattMakesGamesInc.Celeste_79daxvg0dq3v6";
const std::string widgets = "Acme.Widgets_8x7k2p0q";  // outside the catalogue
const std::string player_one = R"({"XboxUserId": 26, "Gamertag": "Player One"})";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class StoreProgram : public EndToEnd {
public:
    // Writes the store (once) and runs savefile-store with these arguments
    // and no input at all: it must never wait for any.
    RunResult store_run(Args args) {
        if (!store_written) store.write();
        store_written = true;
        options.program = Program::store;
        options.args = std::move(args);
        options.input.clear();
        return run_program(options);
    }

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

    // How the program shows a path that the test passed to it: under Wine a
    // Linux path is a path on drive Z:.
    std::string shown_path(const fs::path& p) const {
        if (!platform.windows) return p.string();
        std::string s = "Z:" + p.string();
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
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
        {"raw names made safe as every entry name",
         [](StoreWriter& s) {
             auto& u = s.package(widgets).user("0F_00");
             u.container("..\\..\\outside").file("f", "1");
             u.container("C:\\abs").file("x", "2");
             u.container("a\\b").file("c", "3");
         },
         {"export"},
         "acme.widgets_15",
         {{"outside/f", "1"}, {"abs/x", "2"}, {"a/b/c", "3"}}},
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
        {{"--user", "15", "--user", "Player One", "--game=Celeste"}, {"celeste_15"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.filters));
        for (auto& a : archives()) fs::remove(work / a);
        Args args = {"export"};
        args.insert(args.end(), c.filters.begin(), c.filters.end());
        RunResult r = store_run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected;
        for (const std::string& a : c.archives) expected.insert(platform.label_in_file_name(a));
        EXPECT_EQ(archive_prefixes(), expected);
        EXPECT_EQ(reported(r), all_archives());
    }
    // The archive of a filtered game holds that user's saves.
    EXPECT_EQ(entries(archive("celeste_15")), (Entries{{"Save0", "celeste of 15"}}));

    // Filters that match nothing: nothing written, each one said.
    for (auto& a : archives()) fs::remove(work / a);
    RunResult r = store_run({"export", "--game", "Nope", "--user", "Nobody"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "no store of a game named \"Nope\"")) << r.err;
    EXPECT_TRUE(contains(r.err, "no user \"Nobody\"")) << r.err;
    EXPECT_TRUE(contains(r.err, "nothing to export")) << r.err;
    EXPECT_TRUE(archives().empty());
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
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(work / "out")) written.push_back(e.path().filename().string());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].starts_with("acme.widgets_15_")) << written[0];
    EXPECT_EQ(r.out, "out" + platform.sep() + written[0] + "\n");
    fs::rename(work / "out" / written[0], work / written[0]);
    EXPECT_EQ(entries(written[0]), (Entries{{"C/F", "widgets"}}));

    // Another game named: nothing.
    r = store_run({"export", "--store", (backups / "widgets").string(), "--game", "Hades"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "nothing to export")) << r.err;
}

// Each kind of problem of a store whose sync is not complete: said on
// standard error, the container or file left out, nobody asked anything.
TEST_F(StoreProgram, ExportLeavesOutWhatAnUnsyncedStoreLacks) {
    struct Case {
        const char* what;
        std::function<void(UserSpec&)> problem;
        std::string gist;
        Entries entries;
    };
    std::vector<Case> cases = {
        {"a missing container", [](UserSpec& u) { u.container("Lost").has_file_list = false; },
         "missing container \"Lost\"", {{"Main/Profile", "p"}, {"Main/Only second", "2"}}},
        {"a missing file", [](UserSpec& u) { u.containers.front().file_two_guids("Gone", "g", DataFiles::Neither); },
         "missing file \"Gone\" in container \"Main\"", {{"Main/Profile", "p"}, {"Main/Only second", "2"}}},
        {"two files for one record",
         [](UserSpec& u) { u.containers.front().file_two_guids("Twice", "t", DataFiles::Both); },
         "two data files for file \"Twice\" in container \"Main\"", {{"Main/Profile", "p"}, {"Main/Only second", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_store([&](StoreWriter& s) {
            auto& u = s.package(widgets).user("0F_00");
            u.container("Main").file("Profile", "p").file_two_guids("Only second", "2", DataFiles::Second);
            c.problem(u);
        });
        RunResult r = store_run({"export"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "warning: " + widgets + ", user 15: " + c.gist)) << r.err;
        EXPECT_TRUE(contains(r.err, "left out")) << r.err;
        std::string a = archive("acme.widgets_15");
        EXPECT_EQ(entries(a), c.entries);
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
    EXPECT_TRUE(r.err.starts_with("error: Hades, user 26: IoError: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "containers.index")) << r.err;
    EXPECT_EQ(archive_prefixes(), std::set<std::string>{"celeste_15"});
    EXPECT_EQ(entries(archive("celeste_15")), (Entries{{"Save0", "celeste"}}));

    // The listing shows the failure as data, and fails too.
    r = store_run({"list", "--json"});
    EXPECT_EQ(r.status, 3);
    auto doc = nlohmann::json::parse(r.out);
    auto& user = doc["stores"][1]["users"][0];
    EXPECT_EQ(doc["stores"][1]["package"], hades);
    ASSERT_TRUE(user["error"].is_string());
    EXPECT_TRUE(contains(user["error"].get<std::string>(), "IoError: ")) << user;
}

TEST_F(StoreProgram, AnArchiveNameThatIsTakenIsNeverTouched) {
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.package(celeste).user("0F_00").container("Save0").file("F", "c");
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
    RunResult r = store_run({"export"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.starts_with("error: Hades, user 26: ArchiveError: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "exists already")) << r.err;
    for (const std::string& name : taken) EXPECT_EQ(read_file(work / name), "kept: " + name);
    // The other game is written all the same.
    std::string c = archive("celeste_15");
    EXPECT_EQ(reported(r), std::set<std::string>{c});
    EXPECT_EQ(entries(c), (Entries{{"Save0", "c"}}));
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
    // No unfinished archive, and no game after it: the run ends there.
    EXPECT_TRUE(archives().empty()) << ::testing::PrintToString(archives());
    EXPECT_EQ(read_file(scratch / "err"), "error: Interrupted: interrupted by Ctrl+C\n");
    EXPECT_EQ(read_file(scratch / "out"), "");
}

TEST_F(StoreProgram, UsageErrorsReadAndWriteNothing) {
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.write();
    store_written = true;
    write_file(scratch / "a file", "x");
    struct Case {
        Args args;
        std::string gist;
        std::string usage;  // the first line of the usage shown
    };
    const std::string top = "Usage: savefile-store [OPTIONS] COMMAND";
    const std::string list = "Usage: savefile-store list [OPTIONS]";
    const std::string exp = "Usage: savefile-store export [OPTIONS]";
    std::vector<Case> cases = {
        {{}, "a command is required: list or export", top},
        {{"frobnicate"}, "frobnicate", top},
        {{"--bogus"}, "--bogus", top},
        {{"export", "--bogus"}, "--bogus", exp},
        {{"export", "--game"}, "--game", exp},
        {{"export", "--user"}, "--user", exp},
        {{"export", "--out"}, "--out", exp},
        {{"export", "--game", "Hades", "Celeste"}, "Celeste", exp},
        {{"export", "--json"}, "--json", exp},
        {{"export", "--packages", root.string(), "--store", save_store_path(root, hades).string()}, "excludes", exp},
        {{"export", "--out", "no such folder"}, "--out: \"no such folder\" does not exist", exp},
        {{"export", "--store", (scratch / "a file").string()}, "is not a folder", exp},
        {{"export", "--packages", (scratch / "nowhere").string()}, "does not exist", exp},
        {{"list", "--packages"}, "--packages", list},
        {{"list", "--json", "extra"}, "extra", list},
        {{"list", "--raw"}, "--raw", list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        RunResult r = store_run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("savefile-store: error: ")) << r.err;
        EXPECT_TRUE(contains(r.err, c.gist)) << r.err;
        EXPECT_TRUE(contains(r.err, "\n" + c.usage + "\n")) << r.err;
        EXPECT_TRUE(fs::is_empty(work)) << "written: " << ::testing::PrintToString(archives());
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
        {{"list", "--help"}, {"Usage: savefile-store list [OPTIONS]", "--packages DIR", "--json"}},
        {{"export", "--help"},
         {"Usage: savefile-store export [OPTIONS]", "--store WGS_FOLDER", "--game TITLE_OR_PACKAGE", "--user LABEL",
          "--raw", "--out DIR"}},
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
    EXPECT_EQ(au["error"], nullptr);
    ASSERT_EQ(au["problems"].size(), 1u);
    EXPECT_EQ(au["problems"][0]["kind"], "two_files");
    EXPECT_EQ(au["problems"][0]["container"], "Options");
    EXPECT_EQ(au["problems"][0]["file"], "Twice");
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
                     "  ! 15: missing file \"Gone\" in container \"Main\"\n");

    // An empty packages folder: said so, status 1.
    fs::create_directories(scratch / "empty");
    r = store_run({"list", "--packages", (scratch / "empty").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No save stores in \"" + (scratch / "empty").string() + "\"\n");
}

}  // namespace
}  // namespace sfe::test
