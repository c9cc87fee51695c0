// savefile-store place from end to end: saves put into a folder from a store
// or an archive, the plan a dry run shows, the backup archive of what was
// replaced, the games and files never placed, and the faults (a full disk at
// each step, a file that cannot be replaced, a stop, Steam running) after
// which the folder is byte for byte as it was.
#include "e2e.hpp"

#include "support/tree_digest.hpp"
#include "support/zip_tools.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Args = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

class Placing : public EndToEnd {
protected:
    Placing() : dest(scratch / "dest") { fs::create_directories(dest); }

    // place --packages ROOT --into DEST, and more.
    RunResult place(Args more = {}) {
        Args args = {"place", "--packages", root.string(), "--into", dest.string()};
        args.insert(args.end(), more.begin(), more.end());
        return store_run(args);
    }
    static json document(const RunResult& r) {
        json j = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
        return j;
    }
    // A store of its own for one case of a table, and no archive left from
    // the case before.
    void fresh_store(const std::function<void(StoreWriter&)>& setup) {
        for (const std::string& a : archives()) fs::remove(work / a);
        fs::remove_all(root);
        StoreWriter fresh(root);
        setup(fresh);
        fresh.write();
        store_written = true;
    }
    // Windows keeps a file's times in units of 100 ns, Linux in nanoseconds:
    // under Wine the files below `dir` get times of whole seconds, so that a
    // file the .exe puts back, times and all, compares the same.
    void whole_windows_times(const fs::path& dir) const {
        if (!platform.windows) return;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const auto t = fs::last_write_time(e.path());
            fs::last_write_time(e.path(), std::chrono::floor<std::chrono::seconds>(t));
        }
    }
    // What the system says of a full disk.
    std::string disk_full() const { return platform.windows ? "Disk full" : "No space left on device"; }
    // The one backup archive in the working folder; fails the test otherwise.
    std::string backup(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& a : archives())
            if (a.starts_with(prefix + "_before-place_")) found.push_back(a);
        EXPECT_EQ(found.size(), 1u) << ::testing::PrintToString(archives());
        return found.empty() ? std::string() : found.front();
    }

    fs::path dest;
};

TEST_F(Placing, IntoAnEmptyFolderAddsEverySaveAndLeavesAnArchiveOfNoFilesToUndoIt) {
    store.game("Hades").user("1A_2B").container("Hades").file("Profile1.sav", "one").file("Profile2.sav", "two2");
    store.identity(player_one);
    RunResult r = place();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dest / "Profile1.sav"), "one");
    EXPECT_EQ(read_file(dest / "Profile2.sav"), "two2");
    EXPECT_EQ(names_in(dest), (std::set<std::string>{"Profile1.sav", "Profile2.sav"}));
    const std::string name = backup("hades_Player One");
    // Nothing replaced: the archive holds only the record, as text too (an
    // archive of no entries is one that some readers refuse).
    const Entries held = entries(name);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].first, "savefile-store placing.txt");
    EXPECT_TRUE(held[0].second.starts_with("savefile-store before-place 1\n")) << held[0].second;
    EXPECT_NE(r.out.find("  add     " + shown_path(dest / "Profile1.sav") + " (3 bytes)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("placed " + shown_path(dest / "Profile1.sav") + "\nplaced " +
                         shown_path(dest / "Profile2.sav") + "\n"),
              std::string::npos)
        << r.out;
    // The undo of an adding placing removes what it added.
    RunResult undo = store_run({"place", "--undo", (work / name).string()});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(names_in(dest), std::set<std::string>{});
}

TEST_F(Placing, TheSameSavesTwiceAreAlreadyInPlace) {
    store.game("Hades").user("1A_2B").container("Hades").file("A.sav", "a").file("B.sav", "b");
    write_file(dest / "A.sav", "old a");
    ASSERT_EQ(place().status, 0);
    const std::vector<std::string> first = archives();
    const std::string placed = tree_digest(dest);
    RunResult again = place({"--json"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(tree_digest(dest), placed);
    EXPECT_EQ(archives(), first) << "no second backup";
    json j = document(again);
    EXPECT_EQ(j["outcome"], "in_place");
    EXPECT_EQ(j["plan"][0]["action"], "same");
    EXPECT_EQ(j["plan"][1]["action"], "same");
    // One save changed: only it is backed up and written.
    write_file(dest / "B.sav", "b, played on");
    RunResult one = place({"--json"});
    EXPECT_EQ(one.status, 0) << one.out << one.err;
    json k = document(one);
    EXPECT_EQ(k["plan"][0]["action"], "same");
    EXPECT_EQ(k["plan"][1]["action"], "replace");
    EXPECT_EQ(k["backup"]["entries"], json::array({"B.sav"}));
    EXPECT_EQ(read_file(dest / "B.sav"), "b");
}

// A placing killed half-way (SIGKILL: no undo of its own): while it runs a
// second one is refused; after it, the next placing finds it unfinished and
// writes nothing; `--undo` puts back every file, bytes, permissions and times.
TEST_F(Placing, APlacingKilledHalfWayIsFoundAndUndone) {
    store.game("Hades").user("1A_2B").container("Hades").file("A.sav", "new a").file("B.sav", "b").file("C.sav", "new c");
    store.write();
    store_written = true;
    write_file(dest / "A.sav", "old a");
    write_file(dest / "C.sav", "old c");
    // Kept to itself on Linux; on Windows read-only, the attribute people
    // set to keep Steam Cloud off a save (Wine shows a file without write
    // permission so), which a rename cannot replace.
    const fs::perms kept = platform.windows ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                                            : fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(dest / "A.sav", kept);
    fs::last_write_time(dest / "C.sav", fs::file_time_type::clock::now() - std::chrono::hours(40));
    whole_windows_times(dest);
    const std::string before = tree_digest(dest);

    options.program = Program::store;
    options.args = {"place", "--packages", root.string(), "--into", dest.string()};
    options.environment = {"SFE_TEST_PLACE_PAUSE_AFTER=2"};
    {
        RunningProgram killed(options, scratch / "out", scratch / "err");
        bool halfway = false;
        for (int i = 0; i < 1000 && !halfway; ++i) {
            std::error_code ec;
            halfway = fs::exists(dest / "B.sav", ec);
            if (!halfway) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(halfway) << read_file(scratch / "err");
        EXPECT_EQ(read_file(dest / "A.sav"), "new a");
        options.environment.clear();
        RunResult second = place();
        EXPECT_EQ(second.status, 3) << second.out << second.err;
        EXPECT_NE(second.err.find("--wait-lock"), std::string::npos) << second.err;
        kill(killed.pid(), SIGKILL);
        EXPECT_EQ(killed.wait(10), 128 + SIGKILL);
    }
    // What the killed run had in the temporary location (its copy of the
    // store's files) it could not remove.
    for (const auto& e : fs::directory_iterator(tmp)) fs::remove_all(e.path());
    const std::string halfway = tree_digest(dest);
    RunResult next = place({"--json"});
    EXPECT_EQ(next.status, 3) << next.out << next.err;
    EXPECT_EQ(tree_digest(dest), halfway) << "nothing written";
    const std::string name = backup("hades_26");
    EXPECT_EQ(path_of(document(next)["unfinished"].get<std::string>()), work / name);
    EXPECT_NE(next.err.find("did not finish"), std::string::npos) << next.err;
    EXPECT_NE(next.err.find("savefile-store place --undo \"" + shown_path(work / name) + "\""), std::string::npos)
        << next.err;

    RunResult undo = store_run({"place", "--undo", name});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(tree_digest(dest), before);
    // Undone, the folder takes a placing again.
    EXPECT_EQ(place().status, 0);
    EXPECT_EQ(read_file(dest / "C.sav"), "new c");
}

TEST_F(Placing, OverExistingSavesTheBackupHoldsExactlyTheReplacedFiles) {
    store.game("Hades").user("1A_2B").container("Hades").file("Profile1.sav", "new one").file("Profile2.sav", "two");
    store.identity(player_one);
    write_file(dest / "Profile1.sav", "old one");
    write_file(dest / "Other.sav", "not in the archive");
    RunResult r = place({"--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dest / "Profile1.sav"), "new one");
    EXPECT_EQ(read_file(dest / "Profile2.sav"), "two");
    EXPECT_EQ(read_file(dest / "Other.sav"), "not in the archive");
    // Read back by four other readers: the replaced file's old bytes, nothing else.
    const std::string name = backup("hades_Player One");
    EXPECT_EQ(entries(name), (Entries{{"Profile1.sav", "old one"}}));
    json j = document(r);
    EXPECT_EQ(j["outcome"], "placed");
    EXPECT_EQ(j["backup"]["entries"], json::array({"Profile1.sav"}));
    EXPECT_EQ(path_of(j["backup"]["path"].get<std::string>()), work / name);
    EXPECT_EQ(j["plan"][0]["action"], "replace");
    EXPECT_EQ(j["plan"][0]["replaced_bytes"], 7);
    EXPECT_EQ(j["plan"][1]["action"], "add");
    EXPECT_EQ(j["placed"].size(), 2u);
    EXPECT_EQ(j["user"], "Player One");
}

// Run from the save folder (the backup's default folder is the working
// folder), the backup does not go where Steam Cloud would upload it.
TEST_F(Placing, TheBackupNeverGoesIntoTheDestination) {
    store.game("Hades").user("1A_2B").container("Hades").file("A.sav", "new a");
    write_file(dest / "A.sav", "old a");
    options.cwd = dest;
    RunResult r = place({"--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(names_in(dest), std::set<std::string>{"A.sav"});
    const fs::path went = path_of(document(r)["backup"]["path"].get<std::string>());
    EXPECT_EQ(went.parent_path(), local / "savefile-store" / "backups");
    EXPECT_TRUE(fs::is_regular_file(went));
    EXPECT_NE(r.err.find("does not go into"), std::string::npos) << r.err;
}

TEST_F(Placing, ADryRunShowsThePlanTheRealRunCarriesOut) {
    store.game("Hades").user("1A_2B").container("Hades").file("A.sav", "a").file("B.sav", "bb");
    write_file(dest / "A.sav", "old");
    const std::string before = tree_digest(dest);
    RunResult text = place({"--dry-run"});
    EXPECT_NE(text.out.find("dry run: nothing written; the 1 file replaced would first go into the backup archive"),
              std::string::npos)
        << text.out;
    RunResult dry = place({"--dry-run", "--json"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(tree_digest(dest), before);
    EXPECT_EQ(archives(), std::vector<std::string>{});
    RunResult real = place({"--json"});
    EXPECT_EQ(real.status, 0) << real.err;
    json d = document(dry), j = document(real);
    EXPECT_EQ(d["outcome"], "would_place");
    EXPECT_EQ(d["plan"], j["plan"]);
    EXPECT_EQ(d["plan"].size(), 2u);
    EXPECT_EQ(read_file(dest / "B.sav"), "bb");
}

TEST_F(Placing, TheGamesSettingsAreNeverPlaced) {
    struct Case {
        std::string game;
        std::string container;
        std::vector<std::pair<std::string, std::string>> files;
        std::string settings;  // the entry left out
        std::string save;      // an entry placed
    };
    const std::vector<Case> cases = {
        {"Just Cause 4", "Saves", {{"local_settings.json", "{}"}, {"save0.sav", "s"}}, "local_settings.json", "save0.sav"},
        {"Celeste", "", {}, "settings.celeste", "0.celeste"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        fs::remove_all(dest);
        fs::create_directories(dest);
        fresh_store([&](StoreWriter& s) {
            auto& user = s.game(c.game).user("1A_2B");
            if (c.files.empty()) {
                user.container(c.settings).file("data", "settings");
                user.container(c.save).file("data", "save");
            } else {
                auto& container = user.container(c.container);
                for (const auto& [name, data] : c.files) container.file(name, data);
            }
        });
        RunResult placed = place({"--json"});
        EXPECT_EQ(placed.status, 0) << placed.out << placed.err;
        EXPECT_EQ(names_in(dest), std::set<std::string>{c.save});
        EXPECT_NE(placed.err.find(c.settings + " is left out"), std::string::npos) << placed.err;
        json j = document(placed);
        bool found = false;
        for (const json& f : j["plan"])
            if (f["entry"] == c.settings) {
                found = true;
                EXPECT_EQ(f["action"], "never_placed");
            }
        EXPECT_TRUE(found) << j["plan"].dump();
    }
}

TEST_F(Placing, ARefusedGameIsRefusedWithTheReasonAndNothingWritten) {
    store.game("Palworld").user("1A_2B").container("Level").file("L", "level");
    const std::string before = tree_digest(dest);
    RunResult r = place({"--json"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("Palworld is not placed: a player is tied to the platform"), std::string::npos) << r.err;
    EXPECT_EQ(tree_digest(dest), before);
    EXPECT_EQ(archives(), std::vector<std::string>{});
    json j = document(r);
    EXPECT_EQ(j["outcome"], "not_placed");
    EXPECT_TRUE(j["refusal"].is_string());
}

TEST_F(Placing, AChoiceToMakeWritesNothing) {
    struct Case {
        std::string name;
        std::function<void(StoreWriter&)> setup;
        Args args;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"two users",
         [](StoreWriter& s) {
             s.game("Hades").user("1A_2B").container("Hades").file("A", "a");
             s.game("Hades").user("3C_4D").container("Hades").file("A", "b");
         },
         {"place", "--packages", root.string(), "--into", dest.string()},
         "more than one game and user match; choose one with --game and --user"},
        {"outside the catalogue, no --into",
         [](StoreWriter& s) { s.package("Acme.Widgets_8x7k2p0q").user("1A_2B").container("C").file("F", "f"); },
         {"place", "--packages", root.string()},
         "Acme.Widgets_8x7k2p0q: the game is not in the catalogue; name the folder with --into DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_store(c.setup);
        const std::string before = tree_digest(dest);
        options.args = c.args;
        options.program = Program::store;
        RunResult r = run_program(options);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(tree_digest(dest), before);
    }
}

TEST_F(Placing, FromAnArchiveOfExportAsFromTheStore) {
    store.game("Hades").user("1A_2B").container("Hades").file("Profile1.sav", "one").file("Profile2.sav", "two");
    store.identity(player_one);
    RunResult exported = store_run({"export"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string archive = archives().at(0);
    RunResult r = store_run({"place", "--from", (work / archive).string(), "--into", dest.string(), "--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dest / "Profile1.sav"), "one");
    EXPECT_EQ(read_file(dest / "Profile2.sav"), "two");
    json j = document(r);
    EXPECT_EQ(j["game"], "Hades");
    EXPECT_EQ(j["user"], "Player One");
    EXPECT_EQ(j["source"]["kind"], "archive");

    // A damaged archive is named so, and nothing is placed from it.
    std::string bytes = read_file(work / archive);
    bytes[bytes.find("one")] = 'X';
    write_file(work / "hades_Player One_2024-01-01_00_00_00.zip", bytes);
    fs::remove_all(dest);
    fs::create_directories(dest);
    RunResult damaged = store_run(
        {"place", "--from", (work / "hades_Player One_2024-01-01_00_00_00.zip").string(), "--into", dest.string()});
    EXPECT_EQ(damaged.status, 3) << damaged.err;
    EXPECT_NE(damaged.err.find("is damaged"), std::string::npos) << damaged.err;
    EXPECT_EQ(names_in(dest), std::set<std::string>{});
}

// The archive's record, not its name, tells its game and user.
TEST_F(Placing, FromARenamedArchiveByItsRecord) {
    store.game("Hades").user("1A_2B").container("Hades").file("Profile1.sav", "one");
    store.identity(player_one);
    ASSERT_EQ(store_run({"export"}).status, 0);
    fs::rename(work / archives().at(0), work / "my saves.zip");
    RunResult r = store_run({"place", "--from", (work / "my saves.zip").string(), "--into", dest.string(), "--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    json j = document(r);
    EXPECT_EQ(j["game"], "Hades");
    EXPECT_EQ(j["user"], "Player One");
    EXPECT_EQ(read_file(dest / "Profile1.sav"), "one");

    fs::remove(dest / "Profile1.sav");
    RunResult other = store_run(
        {"place", "--from", (work / "my saves.zip").string(), "--game", "Starfield", "--into", dest.string()});
    EXPECT_EQ(other.status, 3) << other.out << other.err;
    EXPECT_NE(other.err.find("holds saves of Hades"), std::string::npos) << other.err;
    EXPECT_EQ(names_in(dest), std::set<std::string>{});
}

TEST_F(Placing, AFolderInTheWayOfAFileRefusesThePlanAndWritesNothing) {
    store.game("Hades").user("1A_2B").container("Hades").file("A.sav", "a").file("B.sav", "b");
    fs::create_directories(dest / "B.sav");
    const std::string before = tree_digest(dest);
    RunResult r = place({"--json"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("1 of the saves cannot be placed safely"), std::string::npos) << r.err;
    EXPECT_EQ(tree_digest(dest), before);
    json j = document(r);
    EXPECT_EQ(j["plan"][1]["action"], "refused");
    EXPECT_EQ(j["outcome"], "not_placed");
}

// Links in the destination are never written through nor replaced: a save
// would land where the link leads, outside the folder, or the link would
// become a plain file. Under Wine the .exe sees the Linux links the test
// makes: one to a folder as a symbolic link (a reparse point), one to a
// file as the file it leads to, which no Windows program can tell apart.
class PlacingBesideLinks : public Placing {
protected:
    struct Case {
        std::string name;
        std::function<void()> setup;  // after the destination and `outside` are made anew
        fs::path into;                // --into
        int status;
        std::string said;
    };
    // Each case refused with its status and words (the plan's reason, or the
    // error), nothing changed in the destination or where a link leads, and
    // no backup written.
    void expect_refused(const std::vector<Case>& cases) {
        store.game("Hades").user("1A_2B").container("Hades").file("A.sav", "new a").file("sub/A.sav", "new sub");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const fs::path& dir : {dest, outside, scratch / "into"}) fs::remove_all(dir);
            fs::create_directories(dest);
            fs::create_directories(outside);
            write_file(outside / "A.sav", "theirs");
            c.setup();
            const std::string dest_before = tree_digest(dest), outside_before = tree_digest(outside);
            RunResult r = store_run({"place", "--packages", root.string(), "--into", c.into.string()});
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
            EXPECT_EQ(tree_digest(dest), dest_before);
            EXPECT_EQ(tree_digest(outside), outside_before);
            EXPECT_EQ(archives(), std::vector<std::string>{}) << "no backup of a placing refused";
        }
    }
    fs::path outside = scratch / "outside";
};

TEST_F(PlacingBesideLinks, ALinkToAFolderIsRefusedAndNothingWrittenThroughIt) {
    expect_refused({
        {"a folder on the way is a link to a folder elsewhere",
         [&] { fs::create_directory_symlink(outside, dest / "sub"); }, dest, 3,
         "\"" + shown_path(dest / "sub") + "\" is a link"},
        {"a save's name is a link to a folder",
         [&] { fs::create_directory_symlink(outside, dest / "A.sav"); }, dest, 3,
         "\"" + shown_path(dest / "A.sav") + "\" is a link"},
        {"--into names a link to the folder",
         [&] { fs::create_directory_symlink(dest, scratch / "into"); }, scratch / "into", 2,
         "--into \"" + shown_path(scratch / "into") + "\" is a link to another folder"},
    });
}

TEST_F(PlacingBesideLinks, ASaveThatIsALinkToAFileIsRefused) {
    if (platform.windows) GTEST_SKIP() << "Wine shows a Linux link to a file as the file it leads to";
    expect_refused({
        {"a save's name is a link to a file", [&] { fs::create_symlink(outside / "A.sav", dest / "A.sav"); }, dest, 3,
         "\"" + shown_path(dest / "A.sav") + "\" is a link"},
    });
}

// A stop request after the first file: every file as it was.
TEST_F(Placing, AStopDuringTheWritesPutsEveryFileBack) {
    store.game("Hades").user("1A_2B").container("Hades").file("A.sav", "new a").file("B.sav", "b").file("C.sav", "c");
    write_file(dest / "A.sav", "old a");
    write_file(dest / "C.sav", "old c");
    whole_windows_times(dest);
    const std::string before = tree_digest(dest);
    options.environment = {"SFE_TEST_PLACE_STOP_AFTER=2"};
    RunResult r = place({"--json"});
    EXPECT_EQ(r.status, 143) << r.out << r.err;
    EXPECT_NE(r.err.find("placing stopped; every file is as it was (the 2 files placed were undone)"), std::string::npos)
        << r.err;
    EXPECT_EQ(tree_digest(dest), before);
    json j = document(r);
    EXPECT_EQ(j["outcome"], "undone");
    EXPECT_EQ(entries(backup("hades_26")), (Entries{{"A.sav", "old a"}, {"C.sav", "old c"}}));
}

TEST_F(Placing, AFullDiskAtEachWriteLeavesTheFolderAsItWas) {
    // The destination holds 100 KiB and 50 KiB that the saves replace, in a
    // file system of 256 KiB; the save that does not fit comes first,
    // second or third. Every save is written before the first rename, so
    // the ones written before it are removed and none was placed. The
    // destination is a folder on that file system, not its top: Windows
    // (and Wine) shows a folder where a volume is mounted as a junction.
    SmallFileSystem small(scratch / "small", "256k");
    if (!small.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    dest = scratch / "small" / "dest";
    fs::create_directories(dest);
    const std::string a(100 * 1024, 'a'), b(50 * 1024, 'b');
    struct Case {
        std::size_t a, b, c;  // the saves' sizes in KiB
        std::size_t written_before;
    };
    const Case cases[] = {{150, 10, 10, 0}, {20, 220, 10, 1}, {20, 20, 300, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written_before);
        for (const auto& e : fs::directory_iterator(dest)) fs::remove_all(e.path());
        write_file(dest / "A.sav", a);
        write_file(dest / "B.sav", b);
        fresh_store([&](StoreWriter& s) {
            s.game("Hades").user("1A_2B").container("Hades")
                .file("A.sav", std::string(c.a * 1024, 'A'))
                .file("B.sav", std::string(c.b * 1024, 'B'))
                .file("C.sav", std::string(c.c * 1024, 'C'));
        });
        const std::string before = tree_digest(dest);
        RunResult r = place({"--json"});
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_NE(r.err.find(disk_full()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("every file is as it was"), std::string::npos) << r.err;
        EXPECT_EQ(tree_digest(dest), before);
        json j = document(r);
        EXPECT_EQ(j["outcome"], "undone");
        EXPECT_EQ(j["placed"].size(), 0u) << "undone: none of them is placed";
        EXPECT_EQ(j["undone"].size(), 0u);
        EXPECT_EQ(entries(backup("hades_26")), (Entries{{"A.sav", a}, {"B.sav", b}}));
    }
}

TEST_F(Placing, AFullDiskForTheBackupPlacesNothing) {
    const fs::path backups = scratch / "backups";
    SmallFileSystem small(backups, "64k");
    if (!small.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    store.game("Hades").user("1A_2B").container("Hades").file("A.sav", "new");
    write_file(dest / "A.sav", std::string(100 * 1024, 'a'));
    const std::string before = tree_digest(dest);
    RunResult r = place({"--backup-dir", backups.string()});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find(disk_full()), std::string::npos) << r.err;
    EXPECT_EQ(tree_digest(dest), before);
    EXPECT_EQ(names_in(backups), std::set<std::string>{}) << "no archive, not even a partial one";
}

// A folder the run may not write in: the save for it cannot be written,
// and as every save is written before the first rename, nothing was placed
// (the undo of files renamed before a failure is the unit tests').
TEST_F(Placing, AFileThatCannotBeWrittenPlacesNothing) {
    if (platform.windows) GTEST_SKIP() << "Wine refuses a prefix that another user owns";
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    store.game("Hades").user("1A_2B").container("Hades").file("A.sav", "new a").file("locked/B.sav", "new b");
    write_file(dest / "A.sav", "old a");
    write_file(dest / "locked" / "B.sav", "old b");
    store.write();
    store_written = true;
    // Everything reachable by `nobody`, the destination writable, but not
    // the folder holding B.sav.
    fs::permissions(scratch.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const fs::path& dir : {work, tmp, dest}) fs::permissions(dir, fs::perms::others_all, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(local))
        fs::permissions(e.path(), fs::perms::others_read | (e.is_directory() ? fs::perms::others_exec : fs::perms::none),
                        fs::perm_options::add);
    fs::permissions(local, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const fs::path& f : {dest / "A.sav", dest / "locked" / "B.sav"})
        fs::permissions(f, fs::perms::others_read | fs::perms::others_write, fs::perm_options::add);
    fs::permissions(dest / "locked", fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The placings' journal where `nobody` may write it.
    const fs::path state = scratch / "state";
    fs::create_directories(state);
    fs::permissions(state, fs::perms::others_all, fs::perm_options::add);
    options.environment = {"XDG_STATE_HOME=" + state.string()};
    const std::string before = tree_digest(dest);
    options.unprivileged = true;
    RunResult r = place({"--json"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("every file is as it was"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("placed was undone"), std::string::npos) << r.err;
    EXPECT_EQ(tree_digest(dest), before);
}

}  // namespace
}  // namespace sfe::test

namespace sfe::test {
namespace {

// Without --into: the Steam version's folder on a Steam folder of the test's
// own (--steam), here Steam Cloud's folder of Yakuza 0, one per account.
class PlacingForSteam : public Placing {
protected:
    PlacingForSteam() : steam(scratch / "Steam") {
        store.game("Yakuza 0").user("1A_2B").container("system.sav").file("data", "progress");
        write_file(steam / "config" / "loginusers.vdf",
                   "\"users\"\n{\n\t\"76561197972611406\"\n\t{\n\t\t\"AccountName\"\t\t\"me\"\n"
                   "\t\t\"PersonaName\"\t\t\"Kiryu\x1b[2J\"\n\t}\n}\n");
    }
    fs::path remote(const std::string& account) const { return steam / "userdata" / account / "638970" / "remote"; }
    RunResult place_for_steam(Args more = {}) {
        Args args = {"place", "--packages", root.string(), "--steam", steam.string()};
        args.insert(args.end(), more.begin(), more.end());
        return store_run(args);
    }
    fs::path steam;
};

// While Steam runs, a folder it manages is refused and nothing written; a
// folder elsewhere (--into) is placed into all the same.
TEST_F(PlacingForSteam, SteamRunningRefusesOnlyTheFoldersItManages) {
    if (platform.windows) GTEST_SKIP() << "a Linux process named steam is no steam.exe to Wine";
    fs::create_directories(remote("12345678"));
    write_file(remote("12345678") / "system.sav", "old");
    write_file(dest / "system.sav", "old");
    const fs::path fake = scratch / "bin" / "steam";
    fs::create_directories(fake.parent_path());
    fs::copy_file("/bin/sleep", fake);
    const pid_t steam_process = fork();
    if (steam_process == 0) {
        execl(fake.c_str(), "steam", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(steam_process, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string before = tree_digest(steam);
    RunResult r = place_for_steam();
    RunResult elsewhere = store_run({"place", "--packages", root.string(), "--into", dest.string()});
    kill(steam_process, SIGKILL);
    waitpid(steam_process, nullptr, 0);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("Steam is running: Steam Cloud can put its own copy over the files placed"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Quit Steam completely"), std::string::npos) << r.err;
    EXPECT_EQ(tree_digest(steam), before);
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.out << elsewhere.err;
    EXPECT_EQ(elsewhere.err.find("Steam"), std::string::npos) << elsewhere.err;
    EXPECT_EQ(read_file(dest / "system.sav"), "progress");
}

TEST_F(PlacingForSteam, NoFolderYetSaysToStartTheSteamVersionOnce) {
    fs::create_directories(steam / "userdata");
    const std::string before = tree_digest(steam);
    RunResult r = place_for_steam();
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("Yakuza 0: the Steam version has no save folder on this computer yet: it makes its folder "
                         "when it first runs. Start the Steam version of the game once, quit it, and run this again"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tree_digest(steam), before);
}

TEST_F(PlacingForSteam, TwoAccountsAreListedUntilOneIsChosen) {
    fs::create_directories(remote("12345678"));
    fs::create_directories(remote("87654321"));
    write_file(remote("87654321") / "system.sav", "theirs");
    const std::string before = tree_digest(steam);
    RunResult listed = place_for_steam({"--json"});
    EXPECT_EQ(listed.status, 2) << listed.out << listed.err;
    EXPECT_NE(listed.err.find("Yakuza 0: the Steam version has 2 save folders here; choose one with --steam-user ID"),
              std::string::npos)
        << listed.err;
    EXPECT_EQ(tree_digest(steam), before);
    json j = document(listed);
    ASSERT_EQ(j["candidates"].size(), 2u);
    EXPECT_EQ(j["candidates"][0]["account"], "12345678");
    EXPECT_EQ(j["candidates"][0]["persona"], "Kiryu\x1b[2J");
    EXPECT_EQ(j["candidates"][0]["files"], 0);
    EXPECT_EQ(j["candidates"][1]["account"], "87654321");
    EXPECT_EQ(j["candidates"][1]["files"], 1);
    EXPECT_TRUE(j["candidates"][1]["newest"].is_string());
    // As text, the persona made harmless for the terminal.
    RunResult text = place_for_steam();
    EXPECT_NE(text.out.find("account 12345678 (Kiryu\\x1b[2J): 0 files"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);

    // Chosen by the 64-bit id: placed there alone, and Steam Cloud's conflict announced.
    RunResult placed = place_for_steam({"--steam-user", "76561197972611406"});
    EXPECT_EQ(placed.status, 0) << placed.out << placed.err;
    EXPECT_EQ(read_file(remote("12345678") / "system.sav"), "progress");
    EXPECT_EQ(read_file(remote("87654321") / "system.sav"), "theirs");
    EXPECT_NE(placed.out.find("it shows a conflict between these files and the cloud's; choose the local files"),
              std::string::npos) << placed.out;
}

}  // namespace
}  // namespace sfe::test
