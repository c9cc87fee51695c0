// The run in-process, with the clock fixed: what happens when two archives
// would get the same name.
#include "run.hpp"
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
    Run() : store(scratch / "Packages") {
        fs::create_directories(scratch / "work");
        previous = fs::current_path();
        fs::current_path(scratch / "work");
        options.clock = [] {
            std::tm t{};
            t.tm_year = 2024 - 1900, t.tm_mon = 2, t.tm_mday = 5;
            t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 9;
            return t;
        };
    }
    ~Run() override { fs::current_path(previous); }

    int run(test::TestConsole& console) {
        store.write();
        return sfe::run(console, scratch / "Packages", options);
    }

    test::ScratchDir scratch;
    test::StoreWriter store;
    fs::path previous;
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

}  // namespace
}  // namespace sfe
