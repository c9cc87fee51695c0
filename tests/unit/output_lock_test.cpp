// One writer per output folder: the system's lock on a file in --out, the
// message of the run that finds it taken, and --wait-lock's durations. The
// lock conflicts between two opens of the file in one process as between
// two processes, so these run in-process (natively and under Wine).
#include "errors.hpp"
#include "platform/file_lock.hpp"
#include "store_cli/common/output_lock.hpp"
#include "store_cli/store_program.hpp"
#include "support/assertions.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"
#include "support/test_packages.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::contains;

std::tm noon() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 12;
    return t;
}

TEST(FileLock, IsHeldByOneOpenAtATimeAndGoesWithIt) {
    test::ScratchDir scratch;
    const fs::path path = scratch / "lock";
    std::string holder;
    std::unique_ptr<platform::FileLock> first = platform::FileLock::try_lock(path, holder);
    ASSERT_TRUE(first);
    first->write_holder("process: 7\nstarted: now\n");
    first->write_holder("process: 8\n");  // replaces, never appends
    holder = "stale";
    EXPECT_EQ(platform::FileLock::try_lock(path, holder), nullptr);
    EXPECT_EQ(holder, "process: 8\n");
    first.reset();
    std::unique_ptr<platform::FileLock> second = platform::FileLock::try_lock(path, holder);
    EXPECT_TRUE(second);
    EXPECT_TRUE(fs::exists(path));  // the file stays: another may be waiting on it
    EXPECT_THROW(platform::FileLock::try_lock(scratch / "missing" / "lock", holder), Error);
}

TEST(OutputLock, TheSecondRunIsToldWhoHoldsTheFolder) {
    test::ScratchDir scratch;
    auto lock = lock_output_folder(scratch.path(), std::chrono::milliseconds(0), noon());
    ASSERT_TRUE(lock);
    const std::string pid = std::to_string(platform::process_id());
    for (int wait_ms : {0, 150, 2000}) {
        SCOPED_TRACE(wait_ms);
        const auto start = std::chrono::steady_clock::now();
        try {
            lock_output_folder(scratch.path(), std::chrono::milliseconds(wait_ms), noon());
            ADD_FAILURE() << "the lock was taken twice";
        } catch (const Error& e) {
            const std::string said = e.what();
            EXPECT_TRUE(contains(said, "another run of savefile-store holds the output folder \"" +
                                           path_text(scratch.path()) + "\" (process " + pid +
                                           ", started 2024-03-05 12:00:00)"))
                << said;
            const std::string expected =
                wait_ms == 0 ? "--wait-lock DURATION" : wait_ms == 150 ? "still after waiting 150 ms" : "still after waiting 2 s";
            EXPECT_TRUE(contains(said, expected)) << said;
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(wait_ms));
    }
    // What the holder wrote is the file's to say: anything else in it is
    // not repeated.
    lock->write_holder("process: 12\x1b[2J\nstarted: \xff\n");
    try {
        lock_output_folder(scratch.path(), std::chrono::milliseconds(0), noon());
    } catch (const Error& e) {
        EXPECT_FALSE(contains(e.what(), "(process")) << e.what();
        EXPECT_FALSE(contains(e.what(), "\x1b")) << e.what();
    }
    // Let go, it is taken by the next one waiting.
    lock.reset();
    EXPECT_TRUE(lock_output_folder(scratch.path(), std::chrono::seconds(5), noon()));
}

TEST(OutputLock, WaitDurations) {
    using std::chrono::seconds;
    const std::vector<std::pair<std::string, std::optional<seconds>>> cases = {
        {"30s", seconds(30)}, {"5m", seconds(300)}, {"1h", seconds(3600)}, {"45", seconds(45)}, {"0", seconds(0)},
        {"", std::nullopt},   {"s", std::nullopt},  {"-5s", std::nullopt},  {"1.5m", std::nullopt},
        {"5 m", std::nullopt}, {"5d", std::nullopt}, {"5M", std::nullopt},  {"9999999999h", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_wait_duration(text), expected) << text;
}

// export and salvage into a folder another run holds: status 3 at once,
// the message on standard error, nothing written; --wait-lock takes a
// duration.
TEST(OutputLock, ExportAndSalvageLeaveAHeldFolderAlone) {
    test::ScratchDir scratch;
    const fs::path root = scratch / "Packages", out = scratch / "out";
    test::StoreWriter store(root);
    auto& user = store.package(test::widgets).user("1A_2B");
    user.container("C").file("F", "saved");
    user.lost_container().file("L", "lost");
    store.write();
    fs::create_directories(out);
    auto held = lock_output_folder(out, std::chrono::milliseconds(0), noon());
    for (const char* command : {"export", "salvage"}) {
        for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--wait-lock", "1s"}, {"--json"}}) {
            SCOPED_TRACE(std::string(command) + " " + ::testing::PrintToString(extra));
            std::vector<std::string> args = {command, "--packages", path_text(root), "-o", path_text(out)};
            args.insert(args.end(), extra.begin(), extra.end());
            test::TestConsole console;
            const int status = run_store_command(args, console, root, root, ArchiveOptions{});
            EXPECT_EQ(status, 3);
            EXPECT_TRUE(contains(console.err(), "savefile-store: error: ")) << console.err();
            EXPECT_TRUE(contains(console.err(), "another run of savefile-store holds the output folder")) << console.err();
            if (!extra.empty() && extra[0] == "--json") {
                EXPECT_TRUE(contains(console.out(), "\"status\": 3")) << console.out();
            }
            std::set<std::string> left;
            for (const auto& e : fs::directory_iterator(out)) left.insert(path_text(e.path().filename()));
            EXPECT_EQ(left, std::set<std::string>{output_lock_name});
        }
    }
    for (const char* bad : {"soon", "5d", ""}) {
        test::TestConsole console;
        EXPECT_EQ(run_store_command({"export", "--packages", path_text(root), "--wait-lock", bad}, console, root, root,
                                    ArchiveOptions{}),
                  2);
        EXPECT_TRUE(contains(console.err(), "--wait-lock")) << console.err();
    }
}

}  // namespace
}  // namespace sfe
