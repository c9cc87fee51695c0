// Every catalogued game extracted from end to end, with each layout rule's
// own examples.
#include "e2e.hpp"

#include "support/dialogue.hpp"

#include "games/catalogue.hpp"
#include "save_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

// One row drives both ends of the test: `containers` fills the store before the run, `listing` and
// `entries` are what the run must print and archive for it.
struct GameCase {
    const char* title;
    std::function<void(UserSpec&)> containers;
    // A "/" here is expected literally on every system, as in Persona's "DATA/SAVE01"; "|" alone
    // is swapped for the separator.
    std::vector<std::string> listing;  // the "  - " lines; "|" stands for the system's separator
    // A vector of pairs rather than a map, so that order counts and a name may occur twice, as
    // "Dup.sav" does.
    Entries entries;                   // name and bytes, in archive order
};

using test::pad;

// Rows must stand in the order of `supported_xgp_apps`, because the test pairs the two by index.
std::vector<GameCase> game_cases() {
    // For games that name an entry after its container: "A" and "W" appear in no expected name,
    // and the second file "B" must leave no trace.
    auto single = [](UserSpec& u) {
        u.container("Level").file("A", "level bytes").file("B", "unused");
        u.container("World").file("W", "world bytes");
    };
    // For games that name entries after the files of the first container; "Ignored" in the second
    // one must not turn up.
    auto first_container = [](UserSpec& u) {
        u.container("Main").file("Profile", "profile").file("Slot0", "slot zero");
        u.container("Second").file("Ignored", "x");
    };
    // For games whose entries are container/file, taken from every container.
    auto folders = [](UserSpec& u) {
        u.container("DATA").file("SAVE01", "one").file("SAVE02", "two");
        u.container("SYSTEM").file("SYS", "sys");
    };
    std::vector<GameCase> cases = {
        {"Yakuza 0", single, {"Level", "World"}, {{"Level", "level bytes"}, {"World", "world bytes"}}},
        {"Yakuza Like a Dragon", single, {"Level", "World"}, {{"Level", "level bytes"}, {"World", "world bytes"}}},
        {"Octopath Traveller", first_container, {"Profile", "Slot0"}, {{"Profile", "profile"}, {"Slot0", "slot zero"}}},
        {"Just Cause 4", first_container, {"Profile", "Slot0"}, {{"Profile", "profile"}, {"Slot0", "slot zero"}}},
        {"Hades", first_container, {"Profile", "Slot0"}, {{"Profile", "profile"}, {"Slot0", "slot zero"}}},
        {"Control",
         [](UserSpec& u) {
             u.container("Slot0").file("Data", "data").file("Meta", "meta");
             // Each container yields an entry holding its own name ahead of its files, so even
             // this one gives an entry. The backslash becomes a folder in the entry's name but
             // stays a backslash in its bytes.
             u.container("--autosave\\slot1");  // a container without files
         },
         {"Slot0|--containerDisplayName.chunk", "Slot0|Data.chunk", "Slot0|Meta.chunk",
          "--autosave|slot1|--containerDisplayName.chunk"},
         {{"Slot0/--containerDisplayName.chunk", "Slot0"},
          {"Slot0/Data.chunk", "data"},
          {"Slot0/Meta.chunk", "meta"},
          {"--autosave/slot1/--containerDisplayName.chunk", "--autosave\\slot1"}}},
        {"Atomic Heart", single, {"Level.sav", "World.sav"}, {{"Level.sav", "level bytes"}, {"World.sav", "world bytes"}}},
        {"Chorus", first_container, {"Profile.sav", "Slot0.sav"}, {{"Profile.sav", "profile"}, {"Slot0.sav", "slot zero"}}},
        {"Final Fantasy XV", single, {"Level", "World"}, {{"Level", "level bytes"}, {"World", "world bytes"}}},
        {"Starfield",
         [](UserSpec& u) {
             // The parts are stored out of order on purpose: the entry must start with
             // BETHESDAPFH, then P0P, P1P, P2P. Each part is filled up to a multiple of 16 bytes:
             // 100 + 12, 32 + 0, 0 + 0, 1 + 15, which makes 160.
             u.container("Saves/Quicksave0.sfs")
                 .file("P2P", "c")
                 .file("BETHESDAPFH", std::string(100, 'h'))
                 .file("P0P", std::string(32, 'b'))
                 .file("P1P", "");
             // "Saves" must be the folder directly above the name: this container gives no entry,
             // while "Old/Saves/Autosave.sfs" does.
             u.container("Saves/Old/Autosave.sfs").file("P0P", "not a save");
             u.container("Old/Saves/Autosave.sfs").file("BETHESDAPFH", "auto");
         },
         {"Quicksave0.sfs", "Autosave.sfs"},
         {{"Quicksave0.sfs", std::string(100, 'h') + pad(12) + std::string(32, 'b') + "c" + pad(15)},
          {"Autosave.sfs", "auto" + pad(12)}}},
        {"A Plague Tale: Requiem", single, {"Level", "World"}, {{"Level", "level bytes"}, {"World", "world bytes"}}},
        {"High on Life", single, {"Level.sav", "World.sav"}, {{"Level.sav", "level bytes"}, {"World.sav", "world bytes"}}},
        {"Lies of P",
         [](UserSpec& u) {
             // Leading digits are dropped ("0123Slot" gives "Slot"), trailing ones stay ("Slot1"),
             // and a name of digits alone is kept whole. "1Dup" and "2Dup" then collide, and both
             // entries must survive in store order.
             u.container("0123Slot").file("F", "slot");
             u.container("Slot1").file("F", "slot1");
             u.container("123").file("F", "digits");
             u.container("1Dup").file("F", "dup one");
             u.container("2Dup").file("F", "dup two");
         },
         {"Slot.sav", "Slot1.sav", "123.sav", "Dup.sav", "Dup.sav"},
         {{"Slot.sav", "slot"}, {"Slot1.sav", "slot1"}, {"123.sav", "digits"}, {"Dup.sav", "dup one"}, {"Dup.sav", "dup two"}}},
        {"Totally Accurate Battle Simulator", first_container, {"Profile", "Slot0"}, {{"Profile", "profile"}, {"Slot0", "slot zero"}}},
        {"Celeste", single, {"Level", "World"}, {{"Level", "level bytes"}, {"World", "world bytes"}}},
        {"Persona 5 Royal", folders, {"DATA/SAVE01", "DATA/SAVE02", "SYSTEM/SYS"},
         {{"DATA/SAVE01", "one"}, {"DATA/SAVE02", "two"}, {"SYSTEM/SYS", "sys"}}},
        {"Persona 5 Tactica", folders, {"DATA/SAVE01", "DATA/SAVE02", "SYSTEM/SYS"},
         {{"DATA/SAVE01", "one"}, {"DATA/SAVE02", "two"}, {"SYSTEM/SYS", "sys"}}},
        {"Chained Echoes", first_container, {"Profile", "Slot0"}, {{"Profile", "profile"}, {"Slot0", "slot zero"}}},
        {"Wo Long: Fallen Dynasty", folders, {"DATA/SAVE01", "DATA/SAVE02", "SYSTEM/SYS"},
         {{"DATA/SAVE01", "one"}, {"DATA/SAVE02", "two"}, {"SYSTEM/SYS", "sys"}}},
        {"Palworld", single, {"Level.sav", "World.sav"}, {{"Level.sav", "level bytes"}, {"World.sav", "world bytes"}}},
    };
    return cases;
}

TEST_F(EndToEnd, EveryCataloguedGame) {
    std::vector<GameCase> cases = game_cases();
    // Stops here if a game was added to the catalogue without a row, and keeps the index into
    // `supported_xgp_apps` below within bounds.
    ASSERT_EQ(cases.size(), supported_xgp_apps.size());
    // The part of the user folder before the underscore is hexadecimal: 1A is the user 26 in the
    // output and archive names.
    for (auto& c : cases) c.containers(store.game(c.title).user("1A_2B"));
    RunResult r = run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::string expected = banner + "Installed supported games:\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const GameCase& c = cases[i];
        SCOPED_TRACE(c.title);
        // Games are listed in catalogue order.
        EXPECT_EQ(c.title, supported_xgp_apps[i].title);
        std::string name = archive(formatted_game_name(c.title) + "_26");
        expected += "- " + std::string(c.title) + "\n  Save files for user 26:\n";
        // Copied, not referenced, since the replacement below edits the line.
        for (std::string line : c.listing) {
            for (std::size_t at; (at = line.find('|')) != std::string::npos;) line.replace(at, 1, platform.sep());
            expected += "  - " + line + "\n";
        }
        expected += "\n  Save files written to \"" + name + "\"\n";
        EXPECT_EQ(entries(name), c.entries);
    }
    // The whole output is compared at once, so an extra, missing or reordered line for one game
    // fails here.
    EXPECT_EQ(r.out, expected + "\nPress enter to quit\n");
}

// Entries keep their source's modification time in local time, an odd
// second rounded down.
TEST_F(EndToEnd, EntryTimesAreLocalDosTimes) {
    store.game("Celeste").user("1A_2B").container("Save").file("F", "x");
    // The files must be on disk before their times can be set, so the store is written here and
    // the flag records it.
    store.write();
    store_written = true;
    // 2024-03-05 14:07:09 UTC
    std::time_t when = 1709647629;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().filename().string().size() != 32) continue;
        // Access time first, then modification time.
        timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), times, 0), 0);
    }
    // The expected local hour and day. POSIX offsets count westwards: JST-9 is nine hours ahead of
    // UTC (14 + 9 = 23), EST5EDT five behind (9, as daylight time has not begun on 5 March), and
    // LIN-14 gives 28, which is 4 o'clock on the 6th.
    struct Case {
        const char* tz;
        int hour;
        int day;
    } cases[] = {
        // POSIX time zone strings, which the C libraries of Linux and Windows
        // both read from TZ.
        {"UTC", 14, 5}, {"JST-9", 23, 5}, {"EST5EDT", 9, 5}, {"LIN-14", 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        // Clears the previous zone's archive, so that the one read below comes from this run.
        for (auto& a : archives()) fs::remove(work / a);
        options.tz = c.tz;
        RunResult r = run();
        ASSERT_EQ(r.status, 0) << r.err;
        std::string name = archive("celeste_26");
        RawZip zip = parse_raw_zip(work / name);
        ASSERT_EQ(zip.entries.size(), 1u);
        const auto& h = zip.entries[0].central;
        // DOS time packs the hour from bit 11, the minute from bit 5 and the seconds halved below:
        // 9 / 2 gives 4, read back as 8. In UTC that is 28672 + 224 + 4 = 28900.
        EXPECT_EQ(h.time, (c.hour << 11) | (7 << 5) | 4);  // 14:07:08 in UTC
        // Years count from 1980, so 2024 is stored as 44; for 5 March the value is 22528 + 96 + 5
        // = 22629.
        EXPECT_EQ(h.date, ((2024 - 1980) << 9) | (3 << 5) | c.day);
        // A zip holds the time twice, beside the data and in the central directory, and readers
        // may use either.
        EXPECT_EQ(zip.entries[0].local.time, h.time);
    }
}

}  // namespace
}  // namespace sfe::test
