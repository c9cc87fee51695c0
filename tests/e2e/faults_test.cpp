// Faults while the program runs: the disk filling up, Ctrl+C, standard
// input closed at each prompt.
#include "e2e.hpp"

#include "support/dialogue.hpp"
#include "support/zip_tools.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

// One game fails on a full disk and the next is still extracted, which needs the space of the
// unfinished entry to be free again.
TEST_F(EndToEnd, DiskFillingUpFailsOnlyThatGame) {
    SmallFileSystem small(scratch / "small", "512k");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    work = scratch / "small";
    options.cwd = work;
    // The disk has 524,288 bytes: A fits, B does not. This holds only while entries are stored
    // uncompressed, since a run of one letter would shrink to almost nothing.
    std::string a(100'000, 'a'), b(600'000, 'b');
    store.game("Hades").user("1A_2B").container("C").file("A", a).file("B", b);
    store.game("Palworld").user("1A_2B").container("Level").file("L", "level");
    RunResult r = run();
    // A game that fails does not change the exit status; only the two streams tell.
    EXPECT_EQ(r.status, 0);
    std::string palworld = archive("palworld_26");
    EXPECT_EQ(r.out, banner + "Installed supported games:\n- Hades\n  Save files for user 26:\n  - A\n  - B\n"
                              "  Failed to extract saves:\n\n"
                              "- Palworld\n  Save files for user 26:\n  - Level.sav\n\n"
                              "  Save files written to \"" + palworld + "\"\n\nPress enter to quit\n");
    // Only the start is compared, because the time in the archive's name differs from run to run.
    EXPECT_TRUE(r.err.starts_with("error: IoError: cannot write \"" + shown_path(work / "hades_26_"))) << r.err;
    // The archive left holds the entries finished before the disk was full,
    // and every reader can read it.
    std::string hades = archive("hades_26");
    // The part of B that was written before the disk was full must not show up as an entry.
    EXPECT_EQ(entries(hades), (Entries{{"A", a}}));
    EXPECT_EQ(entries(palworld), (Entries{{"Level.sav", "level"}}));
}

TEST_F(EndToEnd, DiskFullAnywhereInALargeArchiveLeavesOneEveryReaderOpens) {
    // 20,000 saves of 100 bytes: about 3.1 MB of entries, then 1.4 MB of
    // central directory. The disk fills up in the entries or in the
    // directory; the archive left holds the first saves, as many as fit
    // with their directory.
    Entries all;
    auto& container = store.game("Hades").user("1A_2B").container("C");
    for (int i = 0; i < 20000; ++i) {
        char name[32];
        // 27 characters, so the buffer has room. An entry then takes 30 + 27 + 100 = 157 bytes and
        // its directory record 46 + 27 = 73, which for 20,000 saves gives the sizes above.
        std::snprintf(name, sizeof name, "save_%05d_xxxxxxxxxxxxxxxx", i);
        std::string data(100, char('a' + i % 26));
        // Swaps in as many bytes as it takes out, so the data stays 100 bytes long, and no two
        // saves are alike: one stored under another's name would be noticed.
        data.replace(0, std::strlen(name), name);
        container.file(name, data);
        all.emplace_back(name, data);
    }
    store.write();
    store_written = true;
    // Under Wine each run takes long: one point in the entries, one in the directory.
    const std::vector<const char*> sizes = platform.windows ? std::vector<const char*>{"1m", "4400k"}
                                                            : std::vector<const char*>{"1m", "3m", "3300k", "4400k"};
    for (const char* size : sizes) {
        SCOPED_TRACE(std::string("a disk of ") + size);
        // Made anew in each round and unmounted at its end, so the next disk starts empty and
        // archive() finds one archive, not those of earlier rounds too.
        SmallFileSystem small(scratch / "small", size);
        if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
        work = scratch / "small";
        options.cwd = work;
        RunResult r = run();
        EXPECT_EQ(r.status, 0);
        // The last save is listed although it did not fit: the list of saves does not stop where
        // the writing does.
        EXPECT_TRUE(r.out.ends_with("  - save_19999_xxxxxxxxxxxxxxxx\n  Failed to extract saves:\n\n\nPress enter to quit\n"))
            << r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 300));
        EXPECT_EQ(r.out.find("Save files written to"), std::string::npos);
        EXPECT_TRUE(r.err.starts_with("error: IoError: cannot write \"" + shown_path(work / "hades_26_"))) << r.err;
        Entries got = entries(archive("hades_26"));
        EXPECT_GT(got.size(), 0u);
        // Has to be an ASSERT: std::equal below reads as many elements of `all` as `got` has, and
        // would run past its end if there were more.
        ASSERT_LT(got.size(), all.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << "not the first saves in order";
    }
}

// Starfield saves go from their pieces straight into the archive: a
// temporary folder with no room for them does not stop 50 MB of saves.
TEST_F(EndToEnd, StarfieldSavesNeedNoRoomInTheTemporaryFolder) {
    SmallFileSystem small(scratch / "small-tmp", "1m");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    options.tmpdir = scratch / "small-tmp";
    // Fills up to the next multiple of 16: 5,000,003 bytes leave 3 over and get 13, while
    // 5,000,000 get none thanks to the outer % 16. The length 16 is given because the text holds
    // null characters, at the first of which it would otherwise end.
    auto pad = [](std::size_t n) { return std::string("padding\0padding\0", 16).substr(0, (16 - n % 16) % 16); };
    auto& user = store.game("Starfield").user("1A_2B");
    Entries expected;
    for (int s = 0; s < 2; ++s) {
        std::string name = "Save" + std::to_string(s) + ".sfs";
        auto& container = user.container("Saves/" + name);
        std::string whole;
        // Five pieces of about 5 MB each, no two alike, most of them not a
        // multiple of 16 bytes long.
        for (int p = 0; p < 5; ++p) {
            // Sizes run from 5,000,000 to 5,000,013 and letters from a to j, so a piece swapped,
            // lost or padded wrongly changes the result.
            std::string data(5'000'000 + 3 * p + s, char('a' + 5 * s + p));
            // The first piece is "BETHESDAPFH", then come "P0P" to "P3P"; the expected save joins
            // them in this order.
            container.file(p == 0 ? "BETHESDAPFH" : "P" + std::to_string(p - 1) + "P", data);
            whole += data + pad(data.size());
        }
        expected.emplace_back(name, std::move(whole));
    }
    RunResult r = run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::string name = archive("starfield_26");
    EXPECT_EQ(r.out, banner + "Installed supported games:\n- Starfield\n  Save files for user 26:\n"
                              "  - Save0.sfs\n  - Save1.sfs\n\n  Save files written to \"" + name +
                              "\"\n\nPress enter to quit\n");
    // Not EXPECT_EQ, which would print both sides, some 50 MB each, on a failure.
    EXPECT_TRUE(entries(name) == expected) << "the archive does not hold the saves put together";
    // Needed here because TearDown checks `tmp`, which this run did not use, and done while the
    // small disk is still mounted.
    EXPECT_TRUE(fs::is_empty(scratch / "small-tmp"));
}

TEST_F(EndToEnd, CtrlCWhileWritingEndsTheRunAndDeletesTheArchive) {
    if (platform.windows) GTEST_SKIP() << "Wine gives a program whose streams are pipes no console to send Ctrl+C to";
    store.game("Hades").user("1A_2B").container("C").file("Big", "");
    // RunningProgram does not go through run(), so nothing else would write the store; the file
    // also has to exist before it can be made large.
    store.write();
    store_written = true;
    // 8 GiB, so that the program is still writing when the signal comes.
    make_empty_data_files_large(8ull << 30);
    // The streams go to `scratch`, not `work`, where interrupt_while_writing would take a large
    // one for an archive.
    RunningProgram program(options, scratch / "out", scratch / "err");
    std::optional<int> status = interrupt_while_writing(program);
    ASSERT_TRUE(status.has_value()) << "still running 10 s after Ctrl+C";
    // 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(*status, 130);
    EXPECT_TRUE(archives().empty()) << "an unfinished archive was left";
    EXPECT_EQ(read_file(scratch / "err"), "error: Interrupted: interrupted by Ctrl+C\n");
    std::string out = read_file(scratch / "out");
    EXPECT_EQ(out.find("Save files written"), std::string::npos) << out;
}

TEST_F(EndToEnd, CtrlCAtAPromptEndsTheRun) {
    if (platform.windows) GTEST_SKIP() << "Wine gives a program whose streams are pipes no console to send Ctrl+C to";
    store.game("Hades").user("1A_2B").container("C").file("P", "p");
    store.write();
    store_written = true;
    RunningProgram program(options, scratch / "out", scratch / "err");
    // Wait for the closing prompt.
    auto output = [&] { return fs::exists(scratch / "out") ? read_file(scratch / "out") : std::string(); };
    // Waits for up to about 10 s. The output file may not exist at first, which counts as empty
    // output.
    for (int i = 0; i < 1000 && !output().ends_with("Press enter to quit\n"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stops the test before the signal is sent, as an interrupt at an earlier point would test
    // something else.
    ASSERT_TRUE(output().ends_with("Press enter to quit\n"));
    kill(program.pid(), SIGINT);
    std::optional<int> status = program.wait(10);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 130);
    // Called for its own check, that there is exactly one such archive; the name is not needed.
    archive("hades_26");  // finished before, and kept
}

TEST_F(EndToEnd, InputClosedAtEachPrompt) {
    struct Case {
        const char* label;
        std::function<void(StoreWriter&)> setup;
        std::string out;  // after the game's "- " line
    } cases[] = {
        {"backups prompt",
         [](StoreWriter& s) {
             auto& g = s.game("Hades");
             g.other_folders = {"backup.1"};
             g.user("1A_2B").container("C").file("P", "p");
         },
         "  !! The save directory contains backups !!\n"
         "     This script will currently skip backups made by the Xbox app.\n"
         "     Press enter to continue.\n"},
        {"sync warning",
         [](StoreWriter& s) { s.game("Hades").user("1A_2B").container("Gone").has_file_list = false; },
         sync_warning("Missing container \"Gone\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Closed input differs from an empty line: the prompt gets no Enter at all.
        options.close_input = true;
        // Each case gets a store of its own, so the backup folder of the first is gone when the
        // second runs.
        RunResult r = run_case(c.setup, "");
        EXPECT_EQ(r.out, banner + "Installed supported games:\n- Hades\n" + c.out +
                             "  Failed to extract saves:\n\n\nPress enter to quit\n");
        // Once for the prompt inside the game, which makes that game fail, and once for the
        // closing prompt, which is reached all the same.
        EXPECT_EQ(r.err, "error: InputEnded: standard input ended while waiting for Enter\n"
                         "error: InputEnded: standard input ended while waiting for Enter\n");
        // Unlike a game that fails on a full disk, which leaves the status at 0.
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(archives().empty());
    }
}

}  // namespace
}  // namespace sfe::test
