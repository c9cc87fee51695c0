// The whole run as a user sees it: the dialogue on standard output, the
// error reports, the exit status, and the archives left in the working folder.
#include "e2e.hpp"

#include "support/dialogue.hpp"

#include <ctime>
#include <fstream>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;


// Exit status 1 is kept for this outcome alone among the runs here: a run that finds games but
// fails to extract them still returns 0.
TEST_F(EndToEnd, NoGameInstalled) {
    struct Case {
        const char* label;
        std::function<void(EndToEnd&)> setup;
    } cases[] = {
        {"LOCALAPPDATA unset", [](EndToEnd& t) { t.options.localappdata.reset(); }},
        {"no package folders", [](EndToEnd&) {}},
        {"no Packages folder", [](EndToEnd& t) { t.options.localappdata = t.scratch / "nothing"; }},
        {"only other packages", [](EndToEnd& t) { fs::create_directories(t.root / "Other.App_123"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.setup(*this);
        RunResult r = run("");  // nothing is read from standard input
        // The closing prompt is not expected, so the program must exit without waiting for Enter.
        // That is why empty input is enough here, while in InputEndingAtPrompts the same input
        // adds an error report.
        EXPECT_EQ(r.out, banner + "No supported games installed\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(archives().empty());
    }
}

TEST_F(EndToEnd, GamesWithoutSavesAndArgumentsIgnored) {
    // Installed games in catalogue order, whatever the folder order.
    store.game("Palworld").has_store = false;
    // The folder name's part before the underscore is the user's number in hexadecimal: 1A is
    // shown as 26 elsewhere in these tests, and 0F as 15.
    store.game("Hades").user("1A_2B");  // a user with no containers: fails (no first container)
    store.game("Celeste").user("1A_2B");  // no containers: no entries, nothing printed
    RunResult r = run();
    // Three outcomes differ in their spacing: a failure and a missing store each end with a blank
    // line, while a user with no entries leaves only the game's heading.
    EXPECT_EQ(r.out, banner + "Installed supported games:\n"
                              "- Hades\n"
                              "  Failed to extract saves:\n"
                              "\n"
                              "- Celeste\n"
                              "- Palworld\n"
                              "  No containers for the game, maybe the game is not installed anymore\n"
                              "\n" +
                         closing);
    // Only Hades reaches standard error. Palworld's missing store is a notice on standard output,
    // not an error, so a second line here would be a regression.
    EXPECT_EQ(r.err, "error: LayoutError: the user has no containers\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(archives().empty());
}

TEST_F(EndToEnd, TwoUsersGiveTwoArchives) {
    auto& game = store.game("Palworld");
    // Palworld's rule makes one entry per container, named after the container plus ".sav", with
    // the bytes of file A. File B is there to show that a further file adds neither an entry nor
    // content.
    game.user("1A_2B").container("Level").file("A", "level of 26").file("B", "unused");
    game.user("0F_00").container("World").file("W", "world of 15");
    // Only number 26 gets a gamertag. User 15 has no match in the identity file, so both its
    // heading and its archive name fall back to the decimal number.
    store.identity(R"({"XboxUserId": 26, "Gamertag": "Player One"})");
    RunResult r = run();
    // Archive names end in a timestamp that is known only after the run, so the full name is
    // looked up by its prefix, and only once run() has returned.
    std::string first = archive("palworld_Player One");
    std::string second = archive("palworld_15");
    // Folder listing order decides the order of users.
    bool player_first = r.out.find("Player One") < r.out.find("user 15");
    std::string one = "  Save files for user Player One:\n  - Level.sav\n" + written(first);
    std::string two = "  Save files for user 15:\n  - World.sav\n" + written(second);
    EXPECT_EQ(r.out, banner + "Installed supported games:\n- Palworld\n" + (player_first ? one + two : two + one) + closing);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(entries(first), (Entries{{"Level.sav", "level of 26"}}));
    EXPECT_EQ(entries(second), (Entries{{"World.sav", "world of 15"}}));
}

TEST_F(EndToEnd, AFailingUserStopsOnlyItsGame) {
    // Users are read in listing order, so one game has one good user and one
    // whose index is missing; which comes first depends on the file system.
    auto& hades = store.game("Hades");
    hades.user("1A_2B").container("C").file("Profile", "p");
    store.game("Celeste").user("0F_00").container("Save0").file("F", "celeste");
    // The store is written here rather than left to the run, because the broken user folder has to
    // be added to a tree that is already on disk. The flag records that the writing is done.
    store.write();
    store_written = true;
    // A bare folder with no containers.index in it: it is taken for user 15, and opening its index
    // is what fails.
    fs::create_directories(root / "SupergiantGamesLLC.Hades_q53c1yqmx7pha/SystemAppData/wgs/0F_00");
    RunResult r = run();
    EXPECT_EQ(r.status, 0);
    std::string failure = "  Failed to extract saves:\n\n";
    // Celeste comes after Hades in the catalogue, so its archive shows that the failure did not
    // end the run.
    std::string celeste = archive("celeste_15");
    std::string tail = "- Celeste\n  Save files for user 15:\n  - Save0\n" + written(celeste) + closing;
    std::vector<std::string> hades_archives;
    // The working folder also holds Celeste's archive, so the prefix is needed to tell whether the
    // good Hades user was reached before the broken one.
    for (auto& a : archives())
        if (a.starts_with("hades_")) hades_archives.push_back(a);
    if (hades_archives.empty()) {
        // The broken user came first; the good one was skipped.
        EXPECT_EQ(r.out, banner + "Installed supported games:\n- Hades\n" + failure + tail);
    } else {
        // The good user came first. Its archive was complete before the failure and must stay,
        // although the game is still reported as failed.
        std::string hades_archive = archive("hades_26");
        EXPECT_EQ(r.out, banner + "Installed supported games:\n- Hades\n  Save files for user 26:\n  - Profile\n" +
                             written(hades_archive) + failure + tail);
        EXPECT_EQ(entries(hades_archive), (Entries{{"Profile", "p"}}));
    }
    // Only the start of the message and the index's file name are checked, since the full path
    // depends on the scratch folder.
    EXPECT_TRUE(r.err.starts_with("error: IoError: cannot open \"")) << r.err;
    EXPECT_NE(r.err.find("containers.index"), std::string::npos) << r.err;
    EXPECT_EQ(entries(celeste), (Entries{{"Save0", "celeste"}}));
}

TEST_F(EndToEnd, UnsupportedPackageInTheIndexFailsTheGame) {
    auto& user = store.game("Hades").user("1A_2B");
    // The package is the part before the exclamation mark: "Some.Other_app!Game" is reported below
    // as "Some.Other_app".
    user.package_identity = u"Some.Other_app!Game";
    user.container("C").file("F", "f");
    RunResult r = run();
    // No "Save files for user" line is expected, so the package has to be rejected before anything
    // is listed for the user.
    EXPECT_EQ(r.out, banner + "Installed supported games:\n- Hades\n  Failed to extract saves:\n\n" + closing);
    EXPECT_EQ(r.err, "error: UnsupportedGame: Unsupported XGP app \"Some.Other_app\"\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, AnIndexOfAnotherGameUsesThatGamesRule) {
    // A Hades store found under the folder of Chorus: the Hades rule applies,
    // the archive is named after Chorus.
    auto& user = store.game("Chorus").user("1A_2B");
    user.package_identity = u"SupergiantGamesLLC.Hades_q53c1yqmx7pha!App";
    user.container("C").file("Profile", "p");
    RunResult r = run();
    std::string a = archive("chorus_26");
    EXPECT_EQ(r.out, banner + "Installed supported games:\n- Chorus\n  Save files for user 26:\n  - Profile\n" +
                         written(a) + closing);
    // The entry bears the file's name, and container "C" appears nowhere: this is how the Hades
    // rule shows in the result.
    EXPECT_EQ(entries(a), (Entries{{"Profile", "p"}}));
}

TEST_F(EndToEnd, WarningsWaitForEnter) {
    auto& game = store.game("Celeste");
    store.game("Palworld").other_folders = {"backup.1"};
    store.game("Palworld").user("1A_2B").container("Level").file("A", "a");
    // The reference from the first line is used after Palworld was added, so adding a game to the
    // store must not invalidate earlier references.
    game.user("1A_2B").container("Gone").has_file_list = false;
    game.users[0].container("Here").file("F", "here");
    // One line feed for each wait, in order: Celeste's missing container, Palworld's backup
    // folder, and the closing prompt. With fewer, a later wait would meet the end of input and
    // fail.
    RunResult r = run("\n\n\n");
    std::string celeste = archive("celeste_26");
    std::string palworld = archive("palworld_26");
    EXPECT_EQ(r.out, banner + "Installed supported games:\n- Celeste\n" + sync_warning("Missing container \"Gone\"") +
                         "  Save files for user 26:\n  - Here\n" + written(celeste) +
                         "- Palworld\n"
                         "  !! The save directory contains backups !!\n"
                         "     This script will currently skip backups made by the Xbox app.\n"
                         "     Press enter to continue.\n"
                         "  Save files for user 26:\n  - Level.sav\n" +
                         written(palworld) + closing);
    EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, InputEndingAtPrompts) {
    // The warning's wait fails its game; the next game goes on; the closing
    // prompt then ends the run with an error report and a non-zero status.
    store.game("Celeste").user("1A_2B").container("Gone").has_file_list = false;
    store.game("Palworld").user("1A_2B").container("Level").file("A", "a");
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "standard input closed" : "standard input empty");
        // Both rounds use the same store, so the first round's Palworld archive must go before the
        // second looks one up by the same prefix.
        for (auto& a : archives()) fs::remove(work / a);
        options.close_input = closed;
        RunResult r = run("");
        std::string palworld = archive("palworld_26");
        EXPECT_EQ(r.out, banner + "Installed supported games:\n- Celeste\n" + sync_warning("Missing container \"Gone\"") +
                             "  Failed to extract saves:\n\n- Palworld\n  Save files for user 26:\n  - Level.sav\n" +
                             written(palworld) + closing);
        // The same report appears twice for different reasons: first Celeste's warning, which
        // fails that game alone, then the closing prompt, which ends the run.
        EXPECT_EQ(r.err, "error: InputEnded: standard input ended while waiting for Enter\n"
                         "error: InputEnded: standard input ended while waiting for Enter\n");
        EXPECT_NE(r.status, 0);
        // The exact status is left open, but it must differ from 1, which already means that no
        // supported game is installed.
        EXPECT_NE(r.status, 1);
    }
}

TEST_F(EndToEnd, AnExistingArchiveIsNeverTouched) {
    // Names for this second and the next ones exist already, as after a run
    // within the same second: the game fails, the files keep their bytes.
    store.game("Hades").user("1A_2B").container("C").file("Profile", "p");
    store.game("Celeste").user("1A_2B").container("S").file("F", "celeste");
    std::time_t now = std::time(nullptr);
    std::vector<std::string> decoys;
    // The stamp has a resolution of one second and the program picks its own moment, so the names
    // cover now up to now + 29 s. The Hades archive must be begun within that span for the clash
    // to happen.
    for (int s = 0; s < 30; ++s) {
        std::time_t t = now + s;
        std::tm tm{};
        gmtime_r(&t, &tm);  // the program runs with TZ=UTC
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H_%M_%S", &tm);
        decoys.push_back(std::string("hades_26_") + stamp + ".zip");
        // Each file gets its own number as content, so the check at the end notices a file that
        // was replaced, emptied or swapped with another.
        write_file(work / decoys.back(), "earlier archive " + std::to_string(s));
    }
    RunResult r = run();
    EXPECT_EQ(r.status, 0);
    // The entry is listed before the failure, so the clash is found only when the archive is to be
    // created, after the saves were read.
    EXPECT_TRUE(r.out.find("- Hades\n  Save files for user 26:\n  - Profile\n  Failed to extract saves:\n\n- Celeste\n") !=
                std::string::npos)
        << r.out;
    // The second in the middle of the name cannot be predicted, so the message is checked from
    // both ends around it.
    EXPECT_TRUE(r.err.starts_with("error: ArchiveError: \"hades_26_")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\" exists already\n")) << r.err;
    for (int s = 0; s < 30; ++s) EXPECT_EQ(read_file(work / decoys[std::size_t(s)]), "earlier archive " + std::to_string(s));
    archive("celeste_26");
}

TEST_F(EndToEnd, LabelsInArchiveNames) {
    struct Case {
        const char* label;
        // A std::string because one case holds a NUL. That case gives its length, 3 + 1 + 6 = 10,
        // as a plain literal would end at the NUL.
        std::string gamertag;
        std::string json;  // as the identity file writes it
    } cases[] = {
        {"non-ASCII", "J\xC3\xB6rg \xE2\x98\x85", "J\xC3\xB6rg \xE2\x98\x85"},
        {"separators", "a/b\\c", "a/b\\\\c"},
        {"characters Windows forbids", "x:y*z?", "x:y*z?"},
        // Control characters: a NUL would cut the file name short.
        {"NUL", std::string("nul\0inside", 10), "nul\\u0000inside"},
        {"line feed", "line\nfeed", "line\\nfeed"},
        {"escape", "\x1b[31mred", "\\u001b[31mred"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a store of its own, so that one gamertag's identity file and archive do
        // not carry over to the next.
        RunResult r = run_case([&](StoreWriter& fresh) {
            fresh.game("Celeste").user("1A_2B").container("Save \xC3\xA9").file("F", "data");
            fresh.identity("{\"XboxUserId\": 26, \"Gamertag\": \"" + c.json + "\"}");
        });
        // The label is altered for the file name only. The heading below is expected to show the
        // gamertag byte for byte.
        std::string a = archive("celeste_" + platform.label_in_file_name(c.gamertag));
        EXPECT_EQ(r.out, banner + "Installed supported games:\n- Celeste\n  Save files for user " + c.gamertag +
                             ":\n  - Save \xC3\xA9\n" + written(a) + closing);
        EXPECT_EQ(entries(a), (Entries{{"Save \xC3\xA9", "data"}}));
        EXPECT_EQ(archives().size(), 1u);  // in the working folder, nowhere else
    }
}

TEST_F(EndToEnd, DisplayNamesInTheSystemEncoding) {
    struct Case {
        const char* label;
        std::string container;
    } cases[] = {
        {"ASCII", "Slot0"},
        {"Latin-1", "Sauvegarde \xC3\xA9t\xC3\xA9"},
        {"outside the ANSI code page", "Star \xE2\x98\x85"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunResult r = run_case([&](StoreWriter& fresh) { fresh.game("Control").user("1A_2B").container(c.container).file("Data", "d"); });
        // Control's rule yields two entries per container: one that holds the display name, then
        // the file itself. The listing uses the platform's separator, while the archive's entry
        // names below use "/" everywhere.
        std::string listing = "- Control\n  Save files for user 26:\n  - " + c.container + platform.sep() +
                              "--containerDisplayName.chunk\n  - " + c.container + platform.sep() + "Data.chunk\n";
        // Empty when the system encoding cannot express the name. The expectation thus follows the
        // platform: the same name may succeed on one and fail on another.
        std::optional<std::string> content = platform.system_text(c.container);
        if (!content) {
            // No look-alike and no "?": the game fails.
            EXPECT_EQ(r.out, banner + "Installed supported games:\n- Control\n  Failed to extract saves:\n\n" + closing);
            EXPECT_TRUE(r.err.starts_with("error: LayoutError: ")) << r.err;
            EXPECT_TRUE(archives().empty());
            continue;
        }
        std::string a = archive("control_26");
        EXPECT_EQ(r.out, banner + "Installed supported games:\n" + listing + written(a) + closing);
        // Only the content of the display name entry is in the system encoding. The entry names
        // keep the container's UTF-8 bytes.
        EXPECT_EQ(entries(a), (Entries{{c.container + "/--containerDisplayName.chunk", *content},
                                      {c.container + "/Data.chunk", "d"}}));
    }
}

}  // namespace
}  // namespace sfe::test
