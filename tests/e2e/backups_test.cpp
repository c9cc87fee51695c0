// Scheduled backups from end to end, natively and as the .exe under Wine:
// an hourly export that writes only what changed and keeps a set number of
// archives, verify on what it wrote, and a removal the system refuses.
#include "e2e.hpp"

#include "store/user_folders.hpp"
#include "support/assertions.hpp"
#include "support/test_packages.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class ScheduledBackups : public EndToEnd {
protected:
    // Gives the store's one data file new bytes.
    void save(const std::string& bytes) {
        for (const auto& e : fs::recursive_directory_iterator(save_store_path(root, widgets)))
            if (e.is_regular_file() && e.path().filename().string().size() == 32) write_file(e.path(), bytes);
    }
};

TEST_F(ScheduledBackups, AnHourlyRunWritesWhatChangedKeepsTwoAndVerifies) {
    store.package(widgets).user("1A_2B").container("C").file("F", "one");
    const Args hourly = {"export", "--if-changed", "--keep", "2"};

    RunResult first = store_run(hourly);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    ASSERT_EQ(archives().size(), 1u);
    const std::string one = archives()[0];
    EXPECT_EQ(first.out, shown_path(work / one) + "\n");

    // Nothing changed: nothing written, a note unless quiet, status 0.
    RunResult same = store_run(hourly);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, "savefile-store: note: " + widgets + ", user 26: unchanged since " + shown_path(work / one) + "\n");
    Args quiet = hourly;
    quiet.push_back("-q");
    RunResult silent = store_run(quiet);
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.out + silent.err, "");
    EXPECT_EQ(archives(), std::vector<std::string>{one});

    save("two");  // the same size: only the CRC-32 tells
    RunResult second = store_run(hourly);
    EXPECT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(archives().size(), 2u);
    save("three");
    RunResult third = store_run(hourly);
    EXPECT_EQ(third.status, 0) << third.err;
    std::vector<std::string> kept = archives();
    ASSERT_EQ(kept.size(), 2u) << ::testing::PrintToString(kept);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), one), 0);
    EXPECT_TRUE(third.out.ends_with("\nremoved " + shown_path(work / one) + "\n")) << third.out;

    // The archive written last is the store as it is; the one before is not.
    const std::string newest = path_of(third.out.substr(0, third.out.find('\n'))).filename().string();
    EXPECT_EQ(entries(newest), (std::vector<std::pair<std::string, std::string>>{{"C/F", "three"}}));
    const std::string older = kept[0] == newest ? kept[1] : kept[0];
    RunResult verified = store_run({"verify", newest, "--against-store"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, shown_path(work / newest) + ": ok, 1 entry\n  the same as the store of " + widgets + ", user 26\n");
    verified = store_run({"verify", older, newest, "--against-store", "--json"});
    EXPECT_EQ(verified.status, 4) << verified.err;
    nlohmann::json doc = nlohmann::json::parse(verified.out);
    EXPECT_EQ(doc["archives"][0]["store"]["entries"][0]["state"], "changed");
    EXPECT_EQ(doc["archives"][1]["store"]["same"], true);

    // A damaged copy: status 3, said on both streams.
    std::string bytes = read_file(work / newest);
    bytes[30 + 3] ^= 1;  // the first entry's data, after its header and name "C/F"
    write_file(work / "damaged.zip", bytes);
    verified = store_run({"verify", "damaged.zip"});
    EXPECT_EQ(verified.status, 3);
    // Named in full, though given relative.
    const std::string damaged = shown_path(work / "damaged.zip");
    EXPECT_TRUE(verified.out.starts_with(damaged + ": damaged, 1 entry, 1 problem\n  \"C/F\": ")) << verified.out;
    EXPECT_EQ(verified.err, "savefile-store: error: \"" + damaged + "\" is damaged: 1 problem\n");

    RunResult usage = store_run({"verify"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "savefile-store: error: verify: no archive given; see 'savefile-store verify --help'\n");
}

// cmd.exe passes "saves\*.zip" on as typed: the Windows program expands it
// as a shell would, by name, hidden files left out, and says when nothing
// matches. (A shell expands it before a Linux program starts.)
TEST_F(ScheduledBackups, VerifyExpandsWildcardsWhereNoShellDid) {
    if (!platform.windows) GTEST_SKIP() << "a shell expands the wildcards before the program starts";
    store.package(widgets).user("1A_2B").container("C").file("F", "one");
    ASSERT_EQ(store_run({"export", "-o", "saves"}).status, 0);
    const std::string good = files(work / "saves").at(0);
    write_file(work / "saves" / "B-damaged.zip", "no archive");
    write_file(work / "saves" / ".hidden.zip", "no archive");
    write_file(work / "saves" / "notes.txt", "no archive");
    RunResult r = store_run({"verify", "saves\\*.zip"});
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string damaged = shown_path(work / "saves" / "B-damaged.zip");
    // By name, whatever the case: "acme.widgets_..." before "B-damaged.zip".
    EXPECT_TRUE(r.out.starts_with(shown_path(work / "saves" / good) + ": ok, 1 entry\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\n" + damaged + ": damaged, 0 entries, 1 problem\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "hidden")) << r.out;
    EXPECT_FALSE(contains(r.out, "notes")) << r.out;

    r = store_run({"verify", "saves\\a*.zip", "saves\\*.none"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(r.out.starts_with(shown_path(work / "saves" / good) + ": ok, 1 entry\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "savefile-store: error: no file matches \"" + shown_path(work / "saves") +
                                    "\\*.none\"\n"))
        << r.err;
}

// An older archive that the system will not let the program remove: a
// warning, and the backup counts as made. Natively a folder the program (run
// as nobody) may not write in; under Wine a read-only file, which Windows
// does not delete.
TEST_F(ScheduledBackups, AnArchiveThatCannotBeRemovedIsAWarning) {
    if (!platform.windows && geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    store.package(widgets).user("1A_2B").container("C").file("F", "one");
    const std::string old_name = "acme.widgets_26_2000-01-01_00_00_00.zip";
    RunResult r = store_run({"export", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(files(work / "out").size(), 1u);
    fs::copy_file(work / "out" / files(work / "out")[0], work / "out" / old_name);
    if (platform.windows) {
        fs::permissions(work / "out" / old_name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    } else {
        // Nobody may read the store and enter the folders, and write nowhere
        // in the output folder.
        fs::permissions(scratch.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(work, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(tmp, fs::perms::others_all, fs::perm_options::add);
        fs::permissions(work / "out", fs::perms::others_write, fs::perm_options::remove);
        options.unprivileged = true;
    }
    r = store_run({"export", "-o", "out", "--if-changed", "--keep", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "unchanged since ")) << r.err;
    EXPECT_TRUE(contains(r.err, "savefile-store: warning: " + widgets + ", user 26: cannot remove the older archive \"" +
                                    shown_path(work / "out" / old_name) + "\": "))
        << r.err;
    if (!platform.windows) {
        EXPECT_TRUE(contains(r.err, "Permission denied")) << r.err;
    }
    EXPECT_TRUE(fs::exists(work / "out" / old_name));
    fs::permissions(work / "out" / old_name, fs::perms::owner_all);
}

// Two runs into one folder at once: the first held after it has written its
// archive and before --keep removes anything (its standard output a full
// pipe, and then stopped with SIGSTOP, as a run that a busy machine holds
// up). The second fails at once with the lock message, or with --wait-lock
// waits for the first and then finds its archive unchanged: both statuses
// true, and the newest backup is on the disk.
TEST_F(ScheduledBackups, TwoRunsAtOnceNeverCostABackup) {
    if (platform.windows) GTEST_SKIP() << "a run held at its output: natively (the lock itself is tested under Wine)";
    store.package(widgets).user("1A_2B").container("C").file("F", "one");
    RunResult earlier = store_run({"export", "-o", "out", "--keep", "1"});
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    const std::string first = earlier.out.substr(0, earlier.out.find('\n'));
    save("two");

    const fs::path fifo = scratch / "held.out";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    std::size_t filled = 0;
    while (::write(filler, block.data(), block.size()) == ssize_t(block.size())) filled += block.size();
    options.program = Program::store;
    options.args = {"export", "-o", "out", "--keep", "1"};
    RunningProgram held(options, fifo, scratch / "held.err");
    // Its archive in place: it is held at the line that names it.
    auto zips = [&] {
        std::vector<std::string> found;
        for (const std::string& f : files(work / "out"))
            if (f.ends_with(".zip")) found.push_back(f);
        return found;
    };
    for (int i = 0; i < 600 && zips().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(zips().size(), 2u);
    ::close(filler);
    ASSERT_EQ(::kill(held.pid(), SIGSTOP), 0);

    RunResult refused = store_run({"export", "-o", "out", "--keep", "1"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(contains(refused.err, "savefile-store: error: another run of savefile-store holds the output folder \"" +
                                      shown_path(work / "out") + "\" (process " + std::to_string(held.pid()) + ", started "))
        << refused.err;
    EXPECT_TRUE(contains(refused.err, "--wait-lock DURATION")) << refused.err;
    EXPECT_EQ(zips().size(), 2u);

    options.args = {"export", "-o", "out", "--if-changed", "--keep", "1", "--wait-lock", "2m"};
    RunningProgram waiting(options, scratch / "waiting.out", scratch / "waiting.err");
    EXPECT_FALSE(waiting.wait(0.5)) << "it waits for the folder";
    ASSERT_EQ(::kill(held.pid(), SIGCONT), 0);
    // Drain the held run's output until it ends.
    ::fcntl(reader, F_SETFL, 0);
    std::string out;
    char buf[8192];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(reader);
    EXPECT_EQ(held.wait(60), 0) << read_file(scratch / "held.err");
    EXPECT_EQ(waiting.wait(60), 0) << read_file(scratch / "waiting.err");
    ASSERT_GE(out.size(), filled);
    out.erase(0, filled);
    const std::string second = out.substr(0, out.find('\n'));
    EXPECT_EQ(out, second + "\nremoved " + first + "\n");
    EXPECT_EQ(read_file(scratch / "waiting.out"), "");
    EXPECT_TRUE(contains(read_file(scratch / "waiting.err"), "unchanged since " + second)) << read_file(scratch / "waiting.err");
    EXPECT_EQ(zips(), std::vector<std::string>{path_of(second).filename().string()});
    EXPECT_EQ(entries(second), (std::vector<std::pair<std::string, std::string>>{{"C/F", "two"}}));
}

// An output folder that can be written but not opened (and so neither
// listed nor flushed): export and salvage fail before anything goes into
// it, status 3.
TEST_F(ScheduledBackups, AnOutputFolderThatCannotBeOpenedGetsNothing) {
    if (platform.windows) GTEST_SKIP() << "Wine refuses a prefix that another user owns";
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    auto& user = store.package(widgets).user("1A_2B");
    user.container("C").file("F", "one");
    user.lost_container().file("L", "lost");
    store.write();
    store_written = true;
    fs::permissions(scratch.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(work, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(tmp, fs::perms::others_all, fs::perm_options::add);
    fs::create_directories(work / "out");
    fs::permissions(work / "out", fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec);
    options.unprivileged = true;
    for (const char* command : {"export", "salvage"}) {
        SCOPED_TRACE(command);
        RunResult r = store_run({command, "-o", "out"});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "Permission denied")) << r.err;
        EXPECT_EQ(files(work / "out"), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace sfe::test
