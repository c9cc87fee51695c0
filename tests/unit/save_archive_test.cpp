// Naming one user's archive, and creating it only where no file is in the
// way. What the archive holds is checked by tests/host with other readers.
#include "errors.hpp"
#include "support/assertions.hpp"
#include "games/catalogue.hpp"
#include "layouts/save_entry.hpp"
#include "save_archive.hpp"
#include "support/dialogue.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

using test::local_tm;

// The expected names are written by hand instead of being computed, so a change to the formatting
// rule shows up here as changed archive names.
TEST(SaveArchiveName, FormattedGameNameOfEveryCatalogueTitle) {
    struct Case {
        const char* title;
        const char* formatted;
    };
    // A title added to the catalogue needs a row here, or the size check below fails. As long as
    // the titles differ, equal sizes and a row for each title mean that the two lists match one to
    // one.
    const Case cases[] = {
        {"Yakuza 0", "yakuza_0"},
        {"Yakuza Like a Dragon", "yakuza_like_a_dragon"},
        {"Octopath Traveller", "octopath_traveller"},
        {"Just Cause 4", "just_cause_4"},
        {"Hades", "hades"},
        {"Control", "control"},
        {"Atomic Heart", "atomic_heart"},
        {"Chorus", "chorus"},
        {"Final Fantasy XV", "final_fantasy_xv"},
        {"Starfield", "starfield"},
        {"A Plague Tale: Requiem", "a_plague_tale__requiem"},  // ": " is two characters
        {"High on Life", "high_on_life"},
        {"Lies of P", "lies_of_p"},
        {"Totally Accurate Battle Simulator", "totally_accurate_battle_simulator"},
        {"Celeste", "celeste"},
        {"Persona 5 Royal", "persona_5_royal"},
        {"Persona 5 Tactica", "persona_5_tactica"},
        {"Chained Echoes", "chained_echoes"},
        {"Wo Long: Fallen Dynasty", "wo_long__fallen_dynasty"},
        {"Palworld", "palworld"},
    };
    // Every catalogue title has its row, and no row is left over.
    ASSERT_EQ(std::size(cases), supported_xgp_apps.size());
    for (const CatalogueEntry& app : supported_xgp_apps) {
        const Case* row = nullptr;
        for (const Case& c : cases)
            if (app.title == c.title) row = &c;
        // ASSERT, because row is still null when no title matched and the next line reads through
        // it.
        ASSERT_NE(row, nullptr) << "no expected name for " << app.title;
        EXPECT_EQ(formatted_game_name(app.title), row->formatted);
    }
}

// The apostrophe is removed, not replaced, so "Assassin's" becomes "assassins", while the colon
// and the space after it give one underscore each.
TEST(SaveArchiveName, FormattedGameNameDropsApostrophes) {
    // No catalogue title has one yet.
    EXPECT_EQ(formatted_game_name("Assassin's Creed: Mirage"), "assassins_creed__mirage");
}

// std::tm counts years from 1900 and months from 0, whereas the rows give local_tm the calendar
// numbers that the text must show.
TEST(SaveArchiveName, TimestampFromLocalTime) {
    struct Case {
        std::tm local;
        const char* text;
    };
    const Case cases[] = {
        {local_tm(2024, 3, 5, 14, 7, 9), "2024-03-05_14_07_09"},
        {local_tm(2001, 1, 2, 3, 4, 5), "2001-01-02_03_04_05"},  // every field zero-padded
        {local_tm(1999, 12, 31, 23, 59, 59), "1999-12-31_23_59_59"},
        {local_tm(2030, 10, 20, 0, 0, 0), "2030-10-20_00_00_00"},
    };
    for (const Case& c : cases) EXPECT_EQ(timestamp(c.local), c.text);
}

// The time is passed in as finished text, so only the game and label parts vary, and no clock is
// involved.
TEST(SaveArchiveName, GameLabelAndTime) {
#ifdef _WIN32
    constexpr bool on_windows = true;
#else
    constexpr bool on_windows = false;
#endif
    struct Case {
        const char* title;
        std::string label;
        const char* file;
        // Where Windows differs: characters a Windows file name cannot hold
        // are replaced there too.
        const char* file_on_windows = nullptr;
    };
    const std::string t = "_2024-03-05_14_07_09.zip";
    // Both kinds of slash are replaced on every system, one underscore for each: "\\server\x" has
    // two at its front, which with the separator after "hades" makes three underscores. Dots stay,
    // since without a slash they cannot lead anywhere. The row with a NUL gives its length, 10,
    // because a string built from the bare literal would end at the NUL.
    const Case cases[] = {
        {"Wo Long: Fallen Dynasty", "Player1", "wo_long__fallen_dynasty_Player1"},
        {"Hades", "26", "hades_26"},
        {"Celeste", "Player One", "celeste_Player One"},
        // Never a path into another folder.
        {"Hades", "a/b\\c", "hades_a_b_c"},
        {"Hades", "../..", "hades_.._.."},
        {"Hades", "\\\\server\\x", "hades___server_x"},
        {"Hades", "a:b<c>d\"e|f?g*h", "hades_a:b<c>d\"e|f?g*h", "hades_a_b_c_d_e_f_g_h"},
        // Control characters never reach a file name: a NUL would cut it
        // short (no ".zip") on POSIX systems, others show badly in shells.
        {"Hades", "tab\there\x1f", "hades_tab_here_"},
        {"Hades", std::string("nul\0inside", 10), "hades_nul_inside"},
        {"Hades", "line\nfeed\r", "hades_line_feed_"},
        {"Hades", "\x1b[31mred", "hades__[31mred"},
        {"Hades", "del\x7f~ kept", "hades_del\x7f~ kept"},
        {"Hades", "Joueur é", "hades_Joueur é"},
    };
    for (const Case& c : cases) {
        // The condition takes in the whole "on_windows && c.file_on_windows", so a row without a
        // Windows name falls back to the common one there too.
        std::string want = (on_windows && c.file_on_windows ? c.file_on_windows : c.file) + t;
        EXPECT_EQ(zip_name(c.title, c.label, "2024-03-05_14_07_09"), want) << c.label;
    }
}

using test::WorkingDirectory;

// The clock is fixed so that the name the writer will choose is known beforehand and can be taken
// by an earlier file: game "hades", label "26" and the time give exactly the name in existing.
TEST(SaveArchiveWrite, RefusesAnExistingFileAndLeavesItUntouched) {
    ScratchDir dir;
    fs::create_directories(dir / "work");
    test::write_file(dir / "save", "save data");
    const std::string existing = "hades_26_2024-03-05_14_07_09.zip";
    const std::string earlier = "an earlier archive, not to be touched\n";
    test::write_file(dir / "work" / existing, earlier);

    ArchiveOptions options;
    options.clock = [] { return local_tm(2024, 3, 5, 14, 7, 9); };
    // The archive goes into the working folder under a relative name, so the test moves to "work".
    // The source file "save" stays outside it, which keeps the listing at the end down to
    // archives.
    WorkingDirectory cwd(dir / "work");
    try {
        write_save_archive("Hades", "26", {SaveEntry{{"Profile"}, dir / "save"}}, options);
        // A failure that does not stop the test, so that the checks below still tell whether the
        // earlier file was changed.
        ADD_FAILURE() << "an existing archive must not be replaced";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Archive) << e.what();
        // The message has to name the file in the way, so that the user knows what to move.
        EXPECT_NE(std::string(e.what()).find(existing), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::read_file(existing), earlier);
    // Nothing else was written beside it.
    std::vector<fs::path> files;
    // Reads the working folder, so a partial or temporary file left behind by the refused write
    // would appear here as a second name.
    for (const auto& f : fs::directory_iterator(".")) files.push_back(f.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{existing});
}

// With no options the writer reads the clock itself, so the time in the name cannot be known
// exactly; it is held between one reading before the call and one after. An empty list of entries
// still makes a file.
TEST(SaveArchiveWrite, NamedAfterTheLocalTimeNowByDefault) {
    ScratchDir dir;
    WorkingDirectory cwd(dir.path());
    const std::string before = timestamp(local_now());
    const std::string name = write_save_archive("Hades", "26", {});
    const std::string after = timestamp(local_now());
    // hades_26_YYYY-MM-DD_hh_mm_ss.zip; fixed-width fields sort by time.
    ASSERT_EQ(name.size(), std::string("hades_26_").size() + before.size() + 4) << name;
    EXPECT_EQ(name.substr(0, 9), "hades_26_");
    EXPECT_EQ(name.substr(name.size() - 4), ".zip");
    // The prefix "hades_26_" is 9 characters, the time 19 and ".zip" 4, so the name has 32. The
    // size is asserted first because the substr positions depend on it.
    const std::string when = name.substr(9, before.size());
    EXPECT_LE(before, when);
    EXPECT_LE(when, after);
    EXPECT_TRUE(fs::is_regular_file(name));
}

}  // namespace
}  // namespace sfe
