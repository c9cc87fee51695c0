// What the system under the program can put in its way: a data file that is
// no regular file, file times past 2038, a store deeper than Windows' classic
// path limit. The same cases run against the Linux binary and the .exe under
// Wine.
#include "e2e.hpp"

#include "support/dialogue.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;


// The data files of one game's store: files named by a 32-digit GUID.
std::vector<fs::path> data_files(const fs::path& package) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(package))
        if (e.is_regular_file() && e.path().filename().string().size() == 32) out.push_back(e.path());
    return out;
}

// A fresh store written by `setup`, changed by `change`, then a run.
RunResult run_changed(EndToEnd& t, const std::function<void(StoreWriter&)>& setup,
                      const std::function<void()>& change) {
    for (auto& a : t.archives()) fs::remove(t.work / a);
    fs::remove_all(t.root);
    StoreWriter fresh(t.root);
    setup(fresh);
    fresh.write();
    change();
    return run_program(t.options);
}

TEST_F(EndToEnd, ADataFileThatIsNoRegularFileFailsItsGameOnly) {
    struct Case {
        const char* what;
        void (*replace)(const fs::path&);
        const char* error;  // the gist of the report
        bool posix_only = false;
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
        // Opened for reading as it was, a FIFO waits for a writer forever.
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file", true},
        {"a link to nothing", [](const fs::path& p) { fs::create_symlink(p.string() + ".gone", p); }, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.posix_only && platform.windows) continue;
        options.timeout_seconds = 30;
        options.input = "\n";
        RunResult r = run_changed(
            *this,
            [](StoreWriter& fresh) {
                fresh.game("Hades").user("1A_2B").container("C").file("Profile", "hades");
                fresh.game("Palworld").user("1A_2B").container("Level").file("L", "level");
            },
            [&] {
                std::vector<fs::path> files = data_files(root / "SupergiantGamesLLC.Hades_q53c1yqmx7pha");
                ASSERT_EQ(files.size(), 1u);
                fs::remove(files[0]);
                c.replace(files[0]);
            });
        std::string palworld = archive("palworld_26");
        EXPECT_EQ(r.out, banner + "Installed supported games:\n- Hades\n  Save files for user 26:\n  - Profile\n"
                                  "  Failed to extract saves:\n\n"
                                  "- Palworld\n  Save files for user 26:\n  - Level.sav\n" +
                             written(palworld) + closing);
        EXPECT_TRUE(r.err.starts_with("error: IoError: ")) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 0);
        // The archive of the failed game holds what was finished: nothing.
        const fs::path hades = work / archive("hades_26");
        EXPECT_EQ(parse_raw_zip(hades).entries.size(), 0u);
        EXPECT_EQ(fs::file_size(hades), 22u);
        EXPECT_EQ(entries(palworld), (Entries{{"Level.sav", "level"}}));
    }
}

TEST_F(EndToEnd, FileTimesPast2038AreStoredAsTheyAre) {
    struct Case {
        const char* what;
        std::time_t when;  // UTC, which is the zone of the run
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"2038-01-19 03:14:08, one second past 32-bit time", 2147483648, 2038, 1, 19, 3, 14, 8},
        {"2040-06-15 12:34:56", 2223376496, 2040, 6, 15, 12, 34, 56},
        {"2107-12-31 23:59:59, the last second the format holds", 4354819199, 2107, 12, 31, 23, 59, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.input = "\n";
        RunResult r = run_changed(
            *this, [](StoreWriter& fresh) { fresh.game("Celeste").user("1A_2B").container("Save").file("F", "x"); },
            [&] {
                for (const fs::path& f : data_files(root)) {
                    timespec times[2] = {{c.when, 0}, {c.when, 0}};
                    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
                }
            });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        RawZip zip = parse_raw_zip(work / archive("celeste_26"));
        ASSERT_EQ(zip.entries.size(), 1u);
        const auto& h = zip.entries[0].central;
        EXPECT_EQ(h.date, ((c.year - 1980) << 9) | (c.month << 5) | c.day);
        EXPECT_EQ(h.time, (c.hour << 11) | (c.minute << 5) | (c.second / 2));
        EXPECT_EQ(zip.entries[0].local.date, h.date);
    }
}

TEST_F(EndToEnd, AStoreDeeperThanTheClassicWindowsPathLimit) {
    // LOCALAPPDATA over 300 characters deep: with the package, the store,
    // the user folder and two GUIDs, the data files lie past 450.
    fs::path deep = scratch.path();
    while (deep.string().size() < 300) deep /= std::string(60, 'd');
    local = deep / "Local";
    root = local / "Packages";
    fs::create_directories(root);
    options.localappdata = local;
    RunResult r = run_case([&](StoreWriter& fresh) {
        fresh.game("Persona 5 Royal").user("1A_2B").container(std::string(60, 'C')).file("SAVE01", "persona");
    });
    ASSERT_GT(data_files(root).front().string().size(), 450u);
    std::string a = archive("persona_5_royal_26");
    EXPECT_EQ(r.out, banner + "Installed supported games:\n- Persona 5 Royal\n  Save files for user 26:\n  - " +
                         std::string(60, 'C') + "/SAVE01\n" + written(a) + closing);
    EXPECT_EQ(entries(a), (Entries{{std::string(60, 'C') + "/SAVE01", "persona"}}));
}

}  // namespace
}  // namespace sfe::test
