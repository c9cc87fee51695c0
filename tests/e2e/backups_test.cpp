// Scheduled backups from end to end, natively and as the .exe under Wine:
// an hourly export that writes only what changed and keeps a set number of
// archives, verify on what it wrote, and a removal the system refuses.
#include "e2e.hpp"

#include "store/user_folders.hpp"
#include "support/assertions.hpp"
#include "support/test_packages.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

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
    EXPECT_EQ(first.out, one + "\n");

    // Nothing changed: nothing written, a note unless quiet, status 0.
    RunResult same = store_run(hourly);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, "savefile-store: note: " + widgets + ", user 26: unchanged since " + one + "\n");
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
    EXPECT_TRUE(third.out.ends_with("\nremoved " + one + "\n")) << third.out;

    // The archive written last is the store as it is; the one before is not.
    const std::string newest = third.out.substr(0, third.out.find('\n'));
    EXPECT_EQ(entries(newest), (std::vector<std::pair<std::string, std::string>>{{"C/F", "three"}}));
    const std::string older = kept[0] == newest ? kept[1] : kept[0];
    RunResult verified = store_run({"verify", newest, "--against-store"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, newest + ": ok, 1 entry\n  the same as the store of " + widgets + ", user 26\n");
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
    EXPECT_TRUE(verified.out.starts_with("damaged.zip: damaged, 1 entry, 1 problem\n  \"C/F\": ")) << verified.out;
    EXPECT_EQ(verified.err, "savefile-store: error: \"damaged.zip\" is damaged: 1 problem\n");

    RunResult usage = store_run({"verify"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "savefile-store: error: verify: no archive given; see 'savefile-store verify --help'\n");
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
    EXPECT_TRUE(contains(r.err, "savefile-store: warning: " + widgets + ", user 26: cannot remove the older archive \"out" +
                                    platform.sep() + old_name + "\": "))
        << r.err;
    if (!platform.windows) {
        EXPECT_TRUE(contains(r.err, "Permission denied")) << r.err;
    }
    EXPECT_TRUE(fs::exists(work / "out" / old_name));
    fs::permissions(work / "out" / old_name, fs::perms::owner_all);
}

}  // namespace
}  // namespace sfe::test
