// The run in-process, with the clock fixed: what happens when two archives
// would get the same name.
#include "errors.hpp"
#include "layouts/save_paths.hpp"
#include "run.hpp"
#include "store/container_index.hpp"
#include "platform/temp_dir.hpp"
#include "support/assertions.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"

#include <gtest/gtest.h>

namespace sfe {
namespace {

namespace fs = std::filesystem;

// Runs in a scratch working folder, with the clock at 2024-03-05 14:07:09.
class Run : public ::testing::Test {
protected:
    Run() : store(scratch / "Packages"), cwd((fs::create_directories(scratch / "work"), scratch / "work")) {
        options.clock = [] {
            std::tm t{};
            t.tm_year = 2024 - 1900, t.tm_mon = 2, t.tm_mday = 5;
            t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 9;
            return t;
        };
    }
    int run(test::TestConsole& console) {
        store.write();
        return sfe::run(console, scratch / "Packages", options);
    }

    test::ScratchDir scratch;
    test::StoreWriter store;
    test::WorkingDirectory cwd;
    ArchiveOptions options;
};

const std::string head =
    "Xbox Game Pass for PC savefile extractor\n"
    "========================================\n"
    "Installed supported games:\n";

TEST_F(Run, TwoFoldersWithOneLabelInOneSecond) {
    // Both folders name user 26: the second archive's name exists already.
    auto& hades = store.game("Hades");
    hades.user("1A_2B").container("C").file("Profile", "first");
    hades.user("01A_3C").container("C").file("Profile", "second");
    store.game("Palworld").user("1A_2B").container("Level").file("A", "level");
    test::TestConsole console("\n");
    EXPECT_EQ(run(console), 0);
    const std::string user = "  Save files for user 26:\n  - Profile\n";
    EXPECT_EQ(console.out(), head + "- Hades\n" + user +
                                 "\n  Save files written to \"hades_26_2024-03-05_14_07_09.zip\"\n" + user +
                                 "  Failed to extract saves:\n\n"
                                 "- Palworld\n  Save files for user 26:\n  - Level.sav\n"
                                 "\n  Save files written to \"palworld_26_2024-03-05_14_07_09.zip\"\n"
                                 "\nPress enter to quit\n");
    EXPECT_EQ(console.err(), "error: ArchiveError: \"hades_26_2024-03-05_14_07_09.zip\" exists already\n");
}

TEST_F(Run, RunningTwiceInOneSecond) {
    store.game("Hades").user("1A_2B").container("C").file("Profile", "p");
    test::TestConsole first("\n");
    EXPECT_EQ(run(first), 0);
    std::string archive = test::read_file("hades_26_2024-03-05_14_07_09.zip");
    test::TestConsole second("\n");
    EXPECT_EQ(run(second), 0);
    EXPECT_EQ(second.out(), head + "- Hades\n  Save files for user 26:\n  - Profile\n  Failed to extract saves:\n\n"
                                   "\nPress enter to quit\n");
    // The first archive is left as it was.
    EXPECT_EQ(test::read_file("hades_26_2024-03-05_14_07_09.zip"), archive);
}

// Between reading the index and writing the archive, a data file disappears
// or a folder takes its place: the game fails with the entries before it
// stored, and the archive stays readable.
TEST_F(Run, DataFileVanishingBeforeItIsStored) {
    struct Case {
        const char* label;
        bool becomes_folder;
    } cases[] = {{"file removed", false}, {"folder in its place", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::ScratchDir root;
        test::StoreWriter s(root.path());
        auto& user = s.game("Hades").user("1A_2B");
        user.container("C").file("First", "one").file("Second", "two").file("Third", "three");
        s.write();
        test::TestConsole console;
        UserContainers store = read_user_containers(
            root / "SupergiantGamesLLC.Hades_q53c1yqmx7pha/SystemAppData/wgs/1A_2B", sync_warnings_to(console));
        TempDir temp;
        std::vector<SaveEntry> entries = get_save_paths(store.store_pkg_name, store.containers, temp.path());
        ASSERT_EQ(entries.size(), 3u);
        fs::remove(std::get<FileRef>(entries[1].source).full_path());
        if (c.becomes_folder) fs::create_directory(std::get<FileRef>(entries[1].source).full_path());
        options.clock = [n = 0]() mutable {
            std::tm t{};
            t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_sec = n++;
            return t;
        };
        try {
            write_save_archive("Hades", c.label, entries, options);
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Io) << e.what();
        }
        // The archive holds the first entry only: local header (30 + name),
        // data, one central header (46 + name), end record.
        std::string zip = test::read_file(std::string("hades_") + c.label + "_2024-03-05_00_00_00.zip");
        EXPECT_EQ(zip.size(), (30u + 5 + 3) + (46u + 5) + 22);
        EXPECT_EQ(zip.substr(30, 5), "First");
        EXPECT_EQ(zip.substr(35, 3), "one");
    }
}

}  // namespace
}  // namespace sfe
