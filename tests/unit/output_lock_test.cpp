// One writer per output folder: the system's lock on a file in --out, the
// message of the run that finds it taken, and --wait-lock's durations. The
// lock conflicts between two opens of the file in one process as between
// two processes, so these run in-process (natively and under Wine).
#include "errors.hpp"
#include "platform/file_lock.hpp"
#include "platform/system.hpp"
#include "store_cli/command_line.hpp"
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
#include <functional>
#include <iostream>
#include <set>
#include <variant>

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
        // Read whole however long; the command line holds them to a day.
        {"99999999h", seconds(99999999LL * 3600)}, {"999999999", seconds(999999999)},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_wait_duration(text), expected) << text;
}

// --wait-lock waits a day at most: longer is a usage error (status 2), for
// export and salvage alike, at the boundary in each unit.
TEST(OutputLock, WaitLockIsADayAtMost) {
    using std::chrono::seconds;
    const std::vector<std::pair<std::string, std::optional<seconds>>> cases = {
        {"86400", seconds(86400)}, {"86400s", seconds(86400)}, {"1440m", seconds(86400)}, {"24h", seconds(86400)},
        {"86401", std::nullopt},   {"1441m", std::nullopt},    {"25h", std::nullopt},     {"99999999h", std::nullopt},
        {"999999999", std::nullopt},
    };
    for (const char* command : {"export", "salvage"})
        for (const auto& [text, expected] : cases) {
            SCOPED_TRACE(std::string(command) + " --wait-lock " + text);
            const StoreCommand parsed = parse_store_command_line({command, "--wait-lock", text}, fs::path("root"), "g");
            if (expected) {
                const seconds wait = std::string(command) == "export" ? std::get<ExportRequest>(parsed).wait_lock
                                                                      : std::get<SalvageRequest>(parsed).wait_lock;
                EXPECT_EQ(wait, *expected);
            } else {
                const CommandLineReply& reply = std::get<CommandLineReply>(parsed);
                EXPECT_EQ(reply.status, 2);
                EXPECT_TRUE(contains(reply.text, "--wait-lock: \"" + text + "\" is longer than the longest wait, 24h"))
                    << reply.text;
            }
        }
    // Asked of the lock itself (not by the command line), a longer wait is
    // a day's: a free folder is taken at once, the deadline is no overflow.
    test::ScratchDir scratch;
    EXPECT_TRUE(lock_output_folder(scratch.path(), std::chrono::hours(99999999), noon()));
}

// A lock file that is a link, or a file with another name too: refused with
// a message that names it and says what to do, and the file it stands for
// is never written.
TEST(FileLock, ALinkOrAFileOfTwoNamesIsRefusedAndNeverWritten) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& target, const fs::path& lock)> make;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"a hard link", [](const fs::path& t, const fs::path& l) { fs::create_hard_link(t, l); },
         "is a file with more than one name (a hard link)"},
        {"a symbolic link", [](const fs::path& t, const fs::path& l) { fs::create_symlink(t, l); },
         platform::windows ? "is a symbolic link, junction or other reparse point" : "is a symbolic link"},
        {"a symbolic link to nothing",
         [](const fs::path& t, const fs::path& l) { fs::create_symlink(t.parent_path() / "nowhere", l); },
         platform::windows ? "is a symbolic link, junction or other reparse point" : "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir scratch;
        const fs::path out = scratch / "out", target = scratch / "precious.txt";
        fs::create_directories(out);
        test::write_file(target, "a person's file");
        const fs::path lock = out / output_lock_name;
        try {
            c.make(target, lock);
        } catch (const fs::filesystem_error& e) {
            // Wine makes no symbolic links on some hosts.
            if (!platform::windows) throw;
            std::cout << "[  NOTE    ] " << c.what << " cannot be made here: " << e.what() << "\n";
            continue;
        }
        std::string holder;
        try {
            platform::FileLock::try_lock(lock, holder);
            ADD_FAILURE() << "the lock file was taken";
        } catch (const Error& e) {
            EXPECT_TRUE(contains(e.what(), "the lock file \"" + path_text(lock) + "\" " + c.said)) << e.what();
            EXPECT_TRUE(contains(e.what(), "remove it")) << e.what();
        }
        // export fails, status 3, with that message, and writes nothing.
        test::TestConsole console;
        const fs::path root = scratch / "Packages";
        test::StoreWriter store(root);
        store.package(test::widgets).user("1A_2B").container("C").file("F", "saved");
        store.write();
        EXPECT_EQ(run_store_command({"export", "--packages", path_text(root), "-o", path_text(out)}, console, root, root,
                                    ArchiveOptions{}),
                  3);
        EXPECT_TRUE(contains(console.err(), "savefile-store: error: the lock file \"" + path_text(lock) + "\" " + c.said))
            << console.err();
        EXPECT_EQ(test::read_file(target), "a person's file");
        EXPECT_FALSE(fs::exists(scratch / "nowhere"));
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(out)) left.insert(path_text(e.path().filename()));
        EXPECT_EQ(left, std::set<std::string>{output_lock_name});
    }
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
