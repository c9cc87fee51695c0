// Scheduled backups in-process: export --if-changed (an archive only when
// the saves changed, by content), export --keep (a set number of archives
// kept, nothing else ever removed), and verify (archives read whole, and
// compared with the store entry by entry).
#include "errors.hpp"
#include "platform/interrupt.hpp"
#include "platform/system.hpp"
#include "store_cli/common/archive_history.hpp"
#include "store_cli/common/output_lock.hpp"
#include "store_cli/export/backup_history.hpp"
#include "store_cli/store_program.hpp"
#include "support/assertions.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"
#include "support/test_packages.hpp"
#include "support/zip_builder.hpp"
#include "text.hpp"
#include "zip/zip_check.hpp"
#include "zip/zip_reader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::widgets;
using test::contains;
using test::ScratchDir;
using Names = std::set<std::string>;

const std::string owner = "acme.widgets_26_";         // user folder 1A_2B, no gamertag known

// 2024-03-05 at the hour given (the year, for a clock that is wrong).
std::tm at(int hour, int year = 2024) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = hour;
    return t;
}

// The archive name the export gives at that hour.
std::string name_at(int hour, unsigned n = 1, int year = 2024) {
    char time[32];
    std::snprintf(time, sizeof time, "%04d-03-05_%02d_00_00", year, hour);
    return owner + time + (n > 1 ? "-" + std::to_string(n) : "") + ".zip";
}

struct Result {
    int status = -1;
    std::string out, err;
};

class Backups : public ::testing::Test {
protected:
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    fs::path out = scratch / "out";

    // A store of one user of a game outside the catalogue, in place of the
    // one before.
    void write_store(const std::function<void(test::UserSpec&)>& saves) {
        fs::remove_all(root);
        test::StoreWriter store(root);
        saves(store.package(widgets).user("1A_2B"));
        store.write();
    }

    Result store_command(std::vector<std::string> args, std::tm when = at(12)) {
        test::TestConsole console;
        ArchiveOptions options;
        options.clock = [when] { return when; };
        options.limits = limits;
        Result r;
        r.status = run_store_command(args, console, root, root, options);
        r.out = console.out();
        r.err = console.err();
        return r;
    }

    Result export_at(std::tm when, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"export", "--packages", path_text(root), "-o", path_text(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        return store_command(args, when);
    }

    Result verify(std::vector<std::string> args) {
        args.insert(args.begin(), "verify");
        return store_command(args);
    }

    Names names() const {
        Names found;
        if (!fs::exists(out)) return found;
        // The lock file of the runs into --out is no archive.
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().filename() != output_lock_name) found.insert(path_text(e.path().filename()));
        return found;
    }

    std::string shown(const std::string& name) const { return path_text(out / path_from_utf8(name)); }

    std::vector<std::string> entry_names(const std::string& name) const {
        std::vector<std::string> found;
        for (const ZipEntryInfo& e : read_zip_directory(out / path_from_utf8(name)).entries) found.push_back(e.name);
        return found;
    }

    ZipLimits limits;
};

void base_saves(test::UserSpec& u) { u.container("C").file("A", "alpha").file("B", "beta"); }

// Saves large enough that the archive's bytes are read ahead while the save
// is compared (3 MiB and a bit), with one byte changed at `changed_at`.
std::string large_save(std::size_t changed_at = std::string::npos) {
    std::string s(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 13 + i / 4093);
    if (changed_at != std::string::npos) s[changed_at] = static_cast<char>(s[changed_at] ^ 0x20);
    return s;
}
void large_saves(test::UserSpec& u) { u.container("C").file("A", "alpha").file("L", large_save()); }

// An archive is written when anything an extractor would see changed, and
// only then; file times play no part (each store here is written anew).
TEST_F(Backups, IfChangedWritesOnlyWhenTheSavesChanged) {
    struct Case {
        const char* what;
        std::function<void(test::UserSpec&)> saves;
        bool written;
        std::function<void(test::UserSpec&)> before = base_saves;
    };
    const std::vector<Case> cases = {
        {"the same saves written anew", base_saves, false},
        {"one byte changed, the size kept", [](test::UserSpec& u) { u.container("C").file("A", "alphA").file("B", "beta"); }, true},
        {"a file longer", [](test::UserSpec& u) { u.container("C").file("A", "alpha!").file("B", "beta"); }, true},
        {"a file added", [](test::UserSpec& u) { u.container("C").file("A", "alpha").file("B", "beta").file("N", ""); }, true},
        {"a file removed", [](test::UserSpec& u) { u.container("C").file("A", "alpha"); }, true},
        {"a file renamed", [](test::UserSpec& u) { u.container("C").file("A", "alpha").file("b", "beta"); }, true},
        {"the order changed", [](test::UserSpec& u) { u.container("C").file("B", "beta").file("A", "alpha"); }, true},
        {"a container added", [](test::UserSpec& u) { base_saves(u); u.container("D").file("A", "alpha"); }, true},
        {"two files swapped their bytes", [](test::UserSpec& u) { u.container("C").file("A", "beta").file("B", "alpha"); }, true},
        {"a large save the same", large_saves, false, large_saves},
        {"a large save's first byte changed", [](test::UserSpec& u) { u.container("C").file("A", "alpha").file("L", large_save(0)); }, true, large_saves},
        {"a large save's byte changed in its middle", [](test::UserSpec& u) { u.container("C").file("A", "alpha").file("L", large_save(1536 * 1024)); }, true, large_saves},
        {"a large save's last byte changed", [](test::UserSpec& u) { u.container("C").file("A", "alpha").file("L", large_save(3 * 1024 * 1024 + 16)); }, true, large_saves},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        write_store(c.before);
        ASSERT_EQ(export_at(at(12)).status, 0);
        write_store(c.saves);
        Result r = export_at(at(13), {"--if-changed"});
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.written) {
            EXPECT_EQ(names(), (Names{name_at(12), name_at(13)}));
            EXPECT_EQ(r.out, shown(name_at(13)) + "\n");
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(names(), Names{name_at(12)});
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "savefile-store: note: " + widgets + ", user 26: unchanged since " + shown(name_at(12)) + "\n");
        }
    }
}

// The record of a game and user found unchanged, in JSON and in a dry run;
// --quiet silences the note, never the record.
TEST_F(Backups, IfChangedSaysWhichArchiveHoldsTheSaves) {
    write_store(base_saves);
    ASSERT_EQ(export_at(at(12)).status, 0);
    Result r = export_at(at(13), {"--if-changed", "--json", "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    nlohmann::json doc = nlohmann::json::parse(r.out);
    const nlohmann::json& a = doc["archives"][0];
    EXPECT_EQ(a["outcome"], "unchanged");
    EXPECT_EQ(a["unchanged"], shown(name_at(12)));
    EXPECT_EQ(a["path"], shown(name_at(12)));
    EXPECT_EQ(a["entries"], nlohmann::json::parse(R"([{"name": "C/A", "bytes": 5}, {"name": "C/B", "bytes": 4}])"));
    EXPECT_EQ(a["archive_bytes"], fs::file_size(out / path_from_utf8(name_at(12))));
    EXPECT_EQ(a["removed"], nlohmann::json::array());

    // A dry run says the same and creates nothing.
    r = export_at(at(13), {"--if-changed", "--dry-run"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, shown(name_at(12)) + "  (dry run: unchanged, nothing would be written)\n");
    write_store([](test::UserSpec& u) { u.container("C").file("A", "alpha"); });
    r = export_at(at(13), {"--if-changed", "--dry-run"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(shown(name_at(13)) + "  (dry run: 1 entry, 5 bytes)\n")) << r.out;
    EXPECT_EQ(names(), Names{name_at(12)});

    // What is left out is no part of the comparison: it is not written either.
    write_store([](test::UserSpec& u) {
        base_saves(u);
        u.container("Gone").has_file_list = false;
    });
    r = export_at(at(13), {"--if-changed"});
    EXPECT_EQ(r.status, 4);  // saves were left out
    EXPECT_TRUE(contains(r.err, "unchanged since " + shown(name_at(12)))) << r.err;
    EXPECT_EQ(names(), Names{name_at(12)});
}

// A save the writer leaves out (its file's time is before 1980, which no
// archive can hold) is left out of the comparison too: it does not make
// every run write an archive.
TEST_F(Backups, IfChangedLeavesOutWhatTheWriterLeavesOut) {
    write_store([](test::UserSpec& u) { u.container("C").file("A", "alpha").file("B", "before 1980"); });
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && test::read_file(e.path()) == "before 1980")
            fs::last_write_time(e.path(), fs::last_write_time(e.path()) - std::chrono::hours(24 * 365 * 60));
    Result r = export_at(at(12));
    ASSERT_EQ(r.status, 4) << r.err;  // written, a save left out
    ASSERT_EQ(entry_names(name_at(12)), std::vector<std::string>{"C/A"});
    r = export_at(at(13), {"--if-changed"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "cannot read \"C/B\"")) << r.err;
    EXPECT_TRUE(contains(r.err, "unchanged since " + shown(name_at(12)))) << r.err;
    EXPECT_EQ(names(), Names{name_at(12)});

    // A save added beside it is no save left out: written.
    write_store([](test::UserSpec& u) { u.container("C").file("A", "alpha").file("N", "new"); });
    r = export_at(at(13), {"--if-changed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entry_names(name_at(13)), (std::vector<std::string>{"C/A", "C/N"}));
}

// The newest archive stands in for a new one only when it reads back whole:
// a damaged one is never a reason to skip, and is said.
TEST_F(Backups, IfChangedWritesWhenTheNewestArchiveCannotBeTrusted) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        std::string said;
    };
    auto flip = [](const fs::path& p, std::uint64_t at) {
        std::string bytes = test::read_file(p);
        bytes[at] = char(bytes[at] ^ 0x40);
        test::write_file(p, bytes);
    };
    const std::vector<Case> cases = {
        {"cut short", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }, "cannot be compared"},
        {"without its central directory",
         [](const fs::path& p) { fs::resize_file(p, read_zip_directory(p).directory_offset); }, "cannot be compared"},
        {"a byte of data flipped", [&](const fs::path& p) { flip(p, read_zip_directory(p).entries[1].local_offset + 30 + 3 + 1); },
         "is damaged"},
        {"a local header's byte flipped", [&](const fs::path& p) { flip(p, read_zip_directory(p).entries[0].local_offset + 14); },
         "is damaged"},
        // Both headers agree, the data is the save's own: only the data's
        // CRC-32, checked as it is compared, tells.
        {"a CRC-32 changed in both headers",
         [&](const fs::path& p) {
             const ZipEntryInfo e = read_zip_directory(p).entries[1];
             flip(p, e.local_offset + 14);
             flip(p, e.central_offset + 16);
         },
         "is damaged"},
        {"empty", [](const fs::path& p) { fs::resize_file(p, 0); }, "cannot be compared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        write_store(base_saves);
        ASSERT_EQ(export_at(at(12)).status, 0);
        c.damage(out / name_at(12));
        Result r = export_at(at(13), {"--if-changed"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(names(), (Names{name_at(12), name_at(13)}));
        // Said, and no part of the history: nothing to compare with.
        EXPECT_TRUE(r.err.starts_with("savefile-store: warning: " + widgets + ", user 26: \"" + shown(name_at(12)) +
                                      "\" is no backup to compare with or remove: "))
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(entry_names(name_at(13)), (std::vector<std::string>{"C/A", "C/B"}));
    }
}

// The bytes this process has read so far, from files or the page cache
// alike: Linux's count of them; nothing where there is none.
std::optional<std::uint64_t> bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

// Unchanged saves cost one reading of them and one of the newest archive:
// its data is checked against its CRC-32s while it is compared with the
// saves, not read whole once before.
TEST_F(Backups, IfChangedReadsTheNewestArchiveOnce) {
    if (platform::windows) GTEST_SKIP() << "counts what is read through Linux's /proc/self/io";
    write_store(large_saves);
    ASSERT_EQ(export_at(at(12)).status, 0);
    const std::uint64_t archive = fs::file_size(out / name_at(12));
    const std::optional<std::uint64_t> before = bytes_read_so_far();
    if (!before) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    Result r = export_at(at(13), {"--if-changed"});
    const std::uint64_t read = bytes_read_so_far().value_or(0) - *before;
    EXPECT_EQ(names(), Names{name_at(12)}) << r.err;
    // The saves and the archive once (the store's own files and the
    // archive's headers are a few KiB), far from twice.
    const std::uint64_t saves = large_save().size() + 5;
    EXPECT_GE(read, saves + archive - 1024);
    EXPECT_LT(read, saves + archive + archive / 2);
}

// Only this game and user's archives, by the names this command gives them,
// are compared: whatever else lies in --out, newer-looking or not, is not.
TEST_F(Backups, IfChangedLooksOnlyAtThisGameAndUsersArchives) {
    write_store(base_saves);
    ASSERT_EQ(export_at(at(12)).status, 0);
    const std::string later = "2024-03-05_15_00_00";
    const std::vector<std::string> others = {
        owner + later + ".zip.partial",
        "acme.widgets_26_salvage_" + later + ".zip",
        "acme.widgets_15_" + later + ".zip",  // another user
        "hades_26_" + later + ".zip",         // another game
        owner + later + " (1).zip",
        owner + later + "-1.zip",
        owner + later + "-02.zip",
        owner + later + ".ZIP",
        owner + "2024-03-05_15_00.zip",
        owner + later + ".zip.zip",
        "x" + owner + later + ".zip",
    };
    for (const std::string& o : others) test::write_file(out / path_from_utf8(o), "no archive");
    fs::create_directories(out / path_from_utf8(owner + "2024-03-05_16_00_00.zip"));  // a folder
    Result r = export_at(at(13), {"--if-changed"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "savefile-store: note: " + widgets + ", user 26: unchanged since " + shown(name_at(12)) + "\n");

    // The newest by the time in the name, then by the number; the numbered
    // one is newer than the plain one of the same second.
    write_store([](test::UserSpec& u) { u.container("C").file("A", "alpha"); });
    ASSERT_EQ(export_at(at(12)).status, 0);  // name_at(12, 2), of the store as it is now
    write_store(base_saves);
    r = export_at(at(13), {"--if-changed"});
    EXPECT_EQ(r.out, shown(name_at(13)) + "\n");
    r = export_at(at(14), {"--if-changed"});
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "unchanged since " + shown(name_at(13)))) << r.err;
}

// Starfield's saves are put together from pieces as they are written: they
// compare as written, so an unchanged store writes nothing.
TEST_F(Backups, IfChangedComparesChunkedSavesAsWritten) {
    auto saves = [](const std::string& last) {
        return [last](test::UserSpec& u) {
            u.container("Saves/Quicksave0.sfs")
                .file("BETHESDAPFH", std::string(100, 'h'))
                .file("P0P", std::string(33, 'b'))
                .file("P1P", last);
        };
    };
    fs::remove_all(root);
    auto write = [&](const std::string& last) {
        fs::remove_all(root);
        test::StoreWriter store(root);
        saves(last)(store.game("Starfield").user("1A_2B"));
        store.write();
    };
    write("c");
    ASSERT_EQ(export_at(at(12)).status, 0);
    write("c");
    Result r = export_at(at(13), {"--if-changed"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "unchanged since " + path_text(out / "starfield_26_2024-03-05_12_00_00.zip"))) << r.err;
    write("d");  // one byte of the last piece
    r = export_at(at(13), {"--if-changed"});
    EXPECT_EQ(r.out, path_text(out / "starfield_26_2024-03-05_13_00_00.zip") + "\n");
}

TEST(ArchiveHistory, OnlyNamesThisCommandGivesTheOwner) {
    struct Case {
        std::string name;
        std::optional<ArchiveStamp> stamp;
    };
    const std::string t = "2024-03-05_14_07_09";
    const std::vector<Case> cases = {
        {owner + t + ".zip", ArchiveStamp{t, 1}},
        {owner + t + "-2.zip", ArchiveStamp{t, 2}},
        {owner + t + "-10000.zip", ArchiveStamp{t, 10000}},
        {owner + "9999-12-31_23_59_59.zip", ArchiveStamp{"9999-12-31_23_59_59", 1}},  // a clock gone wrong
        {owner + "2024-02-29_00_00_00.zip", ArchiveStamp{"2024-02-29_00_00_00", 1}},
        // Times export can never write: no archive of its.
        {owner + "9999-99-99_99_99_99.zip", std::nullopt},
        {owner + "2024-13-05_14_07_09.zip", std::nullopt},
        {owner + "2024-00-05_14_07_09.zip", std::nullopt},
        {owner + "2023-02-29_14_07_09.zip", std::nullopt},
        {owner + "2024-04-31_14_07_09.zip", std::nullopt},
        {owner + "2024-03-00_14_07_09.zip", std::nullopt},
        {owner + "2024-03-05_24_07_09.zip", std::nullopt},
        {owner + "2024-03-05_14_60_09.zip", std::nullopt},
        {owner + t + "-1.zip", std::nullopt},
        {owner + t + "-0.zip", std::nullopt},
        {owner + t + "-02.zip", std::nullopt},
        {owner + t + "-10001.zip", std::nullopt},
        {owner + t + "-.zip", std::nullopt},
        {owner + t + "-2a.zip", std::nullopt},
        {owner + t + ".zip.partial", std::nullopt},
        {owner + t + "-2.zip.partial", std::nullopt},
        {owner + t + ".ZIP", std::nullopt},
        {owner + t + " (1).zip", std::nullopt},
        {owner + t, std::nullopt},
        {owner + "salvage_" + t + ".zip", std::nullopt},
        {owner + "2024-03-05 14_07_09.zip", std::nullopt},
        {owner + "2024-3-05_14_07_09.zip", std::nullopt},
        {owner + "x024-03-05_14_07_09.zip", std::nullopt},
        {"acme.widgets_15_" + t + ".zip", std::nullopt},
        {"acme.widgets_26_x_" + t + ".zip", std::nullopt},  // a longer label would go there: no label has "_"
        {"acme_widgets_26_" + t + ".zip", std::nullopt},
        {"hades_26_" + t + ".zip", std::nullopt},
        {".zip", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(archive_stamp(c.name, owner), c.stamp) << c.name;
    EXPECT_EQ(archive_stamp(owner + t + ".zip", ""), std::nullopt);
    EXPECT_EQ(archive_owner_prefix("Acme.Widgets", "Player One"), "acme.widgets_Player One_");
    EXPECT_EQ(archive_owner_prefix("A Plague Tale: Requiem", "../x"), "a_plague_tale__requiem_.._x_");
}

// Of the others, the newest keep - 1 stay; the current archive always stays,
// whatever its name says of its time.
TEST(ArchiveHistory, TheCurrentArchiveIsAlwaysKept) {
    auto h = [](std::vector<std::pair<std::string, unsigned>> stamps) {
        std::vector<HistoryArchive> out;
        for (auto& [time, n] : stamps) out.push_back({fs::path(time + "-" + std::to_string(n)), {time, n}});
        return out;
    };
    auto paths = [](const std::vector<HistoryArchive>& v) {
        std::vector<std::string> out;
        for (const HistoryArchive& a : v) out.push_back(a.path.string());
        return out;
    };
    using V = std::vector<std::string>;
    const auto four = h({{"1", 1}, {"2", 1}, {"2", 2}, {"9", 1}});
    EXPECT_EQ(paths(archives_to_remove(four, "9-1", 1)), (V{"1-1", "2-1", "2-2"}));
    EXPECT_EQ(paths(archives_to_remove(four, "9-1", 3)), (V{"1-1"}));
    EXPECT_EQ(paths(archives_to_remove(four, "9-1", 4)), V{});
    EXPECT_EQ(paths(archives_to_remove(four, "9-1", 10)), V{});
    // The current archive named older than the rest (a clock that was
    // ahead before): still kept, the newest others beside it.
    EXPECT_EQ(paths(archives_to_remove(four, "1-1", 1)), (V{"2-1", "2-2", "9-1"}));
    EXPECT_EQ(paths(archives_to_remove(four, "1-1", 2)), (V{"2-1", "2-2"}));
    // Not on the disk yet (a dry run): it counts all the same.
    EXPECT_EQ(paths(archives_to_remove(four, "new", 2)), (V{"1-1", "2-1", "2-2"}));
    EXPECT_EQ(paths(archives_to_remove({}, "new", 1)), V{});
}

// --keep removes the oldest of the game and user's archives, the one just
// written never among them, and nothing else in the folder.
TEST_F(Backups, KeepRemovesTheOldestOfThisGameAndUsersArchivesOnly) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // this owner's archives already there
        std::tm now;
        std::vector<std::string> args;
        Names after;  // of this owner's
        std::string written;
    };
    const std::vector<Case> cases = {
        {"keep 1", {name_at(9), name_at(10), name_at(11)}, at(12), {"--keep", "1"}, {name_at(12)}, name_at(12)},
        {"keep 3 of more", {name_at(8), name_at(9), name_at(10), name_at(11)}, at(12), {"--keep", "3"},
         {name_at(10), name_at(11), name_at(12)}, name_at(12)},
        {"keep 3 of fewer", {name_at(11)}, at(12), {"--keep", "3"}, {name_at(11), name_at(12)}, name_at(12)},
        {"numbers after the time", {name_at(10), name_at(11), name_at(11, 2), name_at(11, 3)}, at(12), {"--keep", "3"},
         {name_at(11, 2), name_at(11, 3), name_at(12)}, name_at(12)},
        {"names from a clock that was ahead", {name_at(10, 1, 2030), name_at(11, 1, 2030)}, at(12), {"--keep", "1"},
         {name_at(12)}, name_at(12)},
        {"the newest of them beside the new one", {name_at(10, 1, 2030), name_at(11, 1, 2030)}, at(12), {"--keep", "2"},
         {name_at(11, 1, 2030), name_at(12)}, name_at(12)},
        {"the same second: the new one numbered", {name_at(12)}, at(12), {"--keep", "1"}, {name_at(12, 2)}, name_at(12, 2)},
    };
    const std::vector<std::string> foreign = {
        owner + "2000-01-01_00_00_00.zip.partial",
        "acme.widgets_26_salvage_2000-01-01_00_00_00.zip",
        "acme.widgets_15_2000-01-01_00_00_00.zip",
        "hades_26_2000-01-01_00_00_00.zip",
        owner + "2000-01-01_00_00_00 (1).zip",
        owner + "2000-01-01_00_00_00-1.zip",
        owner + "2000-01-01_00_00_00.ZIP",
        "notes.txt",
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        write_store(base_saves);
        ASSERT_EQ(export_at(at(1)).status, 0);
        const fs::path model = out / path_from_utf8(name_at(1));
        for (const std::string& b : c.before) fs::copy_file(model, out / path_from_utf8(b));
        fs::remove(model);
        for (const std::string& f : foreign) test::write_file(out / path_from_utf8(f), "kept: " + f);
        const std::string folder = owner + "1999-01-01_00_00_00.zip";
        fs::create_directories(out / path_from_utf8(folder));

        Result r = export_at(c.now, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        Names expected(c.after.begin(), c.after.end());
        expected.insert(foreign.begin(), foreign.end());
        expected.insert(folder);
        EXPECT_EQ(names(), expected);
        for (const std::string& f : foreign) EXPECT_EQ(test::read_file(out / path_from_utf8(f)), "kept: " + f);
        // The archive's path, then each removal.
        std::string said = shown(c.written) + "\n";
        for (const std::string& b : c.before)
            if (!c.after.count(b)) said += "removed " + shown(b) + "\n";
        EXPECT_EQ(r.out, said);
    }
}

// Which archives hold the last copy of a save a run left out, by what the
// store says of it: an entry's name, or a container and file found missing
// before any rule named them.
TEST(ArchivesHoldingLeftOut, TheNewestHolderOfEachSaveLeftOut) {
    auto archive = [](const std::string& path, std::vector<std::string> names) {
        BackupArchive a{path, {}, {}, {}, false};
        for (const std::string& n : names) {
            ZipEntryInfo e;
            e.name = n;
            a.entries.push_back(e);
        }
        return a;
    };
    // Oldest first: S/B went missing after 9; C/D was deleted at 10.
    const std::vector<BackupArchive> history = {
        archive("8", {"C/A", "C/D", "S/B"}), archive("9", {"C/A", "C/D", "S/B", "S/B%3A"}), archive("10", {"C/A"})};
    using Kind = LeftOut::Kind;
    struct Case {
        const char* what;
        std::vector<LeftOut> left_out;
        std::vector<std::string> current;  // the current archive's entries
        std::map<std::string, std::vector<std::string>> kept;
    };
    const std::vector<Case> cases = {
        {"nothing left out", {}, {"C/A"}, {}},
        {"an entry that cannot be read", {{Kind::UnreadableFile, {}, {}, "S/B", {}, "denied"}}, {"C/A"}, {{"9", {"S/B"}}}},
        {"a name the store gives unsafe", {{Kind::UnreadableFile, {}, {}, "S/B:", {}, "denied"}}, {"C/A"},
         {{"9", {"S/B%3A"}}}},
        {"a data file missing", {{Kind::MissingFile, "S", "B", {}, {}, ""}}, {"C/A"}, {{"9", {"S/B"}}}},
        {"two data files", {{Kind::TwoFiles, "S", "B", {}, {"x", "y"}, ""}}, {"C/A"}, {{"9", {"S/B"}}}},
        {"a container's file list missing", {{Kind::MissingContainer, "S", {}, {}, {}, ""}}, {"C/A"},
         {{"9", {"S/B", "S/B%3A"}}}},
        // A rule's names are not container/file: any save gone since may be it.
        {"a missing file no entry is known by", {{Kind::MissingFile, "X", "Y", {}, {}, ""}}, {"C/A"},
         {{"9", {"C/D", "S/B", "S/B%3A"}}}},
        {"a name nothing can hold", {{Kind::NoName, {}, {}, "/", {}, ""}}, {"C/A"}, {}},
        {"held by the current archive again", {{Kind::UnreadableFile, {}, {}, "C/A", {}, "denied"}}, {"C/A"}, {}},
        {"held by no archive", {{Kind::UnreadableFile, {}, {}, "N/new", {}, "denied"}}, {"C/A"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::vector<std::string>> kept;
        for (const KeptForLeftOut& k : archives_holding_left_out(history, "10", c.current, c.left_out))
            kept[path_text(k.path)] = k.holds;
        EXPECT_EQ(kept, c.kept);
    }
}

// Hourly backups with --if-changed --keep 1. A save goes missing or cannot
// be read: the archive before, the last that holds it, is kept beyond the
// count and said, as long as the store lists that save as missing or
// unreadable; it goes once a later archive holds the save again, or once
// the store no longer lists it (the save was deleted).
TEST_F(Backups, KeepNeverCostsTheLastArchiveOfASaveLeftOut) {
    // S/B is the save that goes; C/D is deleted at the same time, and is
    // no save left out.
    const auto before = [](test::UserSpec& u) {
        u.container("C").file("A", "alpha").file("D", "delta");
        u.container("S").file("B", "beta");
    };
    struct Case {
        const char* what;
        std::function<void(test::UserSpec&)> broken;
    };
    const std::vector<Case> cases = {
        {"its data file is missing",
         [](test::UserSpec& u) {
             u.container("C").file("A", "alpha");
             u.container("S").file_two_guids("B", "beta", test::DataFiles::Neither);
         }},
        {"its data file cannot be stored",  // a time before 1980
         [](test::UserSpec& u) {
             u.container("C").file("A", "alpha");
             u.container("S").file("B", "beta", 100);
         }},
        {"its container's file list is missing",
         [](test::UserSpec& u) {
             u.container("C").file("A", "alpha");
             u.container("S").file("B", "beta");
             u.containers.back().has_file_list = false;
         }},
    };
    const std::vector<std::string> hourly = {"--if-changed", "--keep", "1"};
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), hourly.begin(), hourly.end());
        return extra;
    };
    for (const Case& c : cases)
        for (const bool restored : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (restored ? ", then restored" : ", then deleted"));
            fs::remove_all(out);
            write_store(before);
            ASSERT_EQ(export_at(at(9), hourly).status, 0);

            write_store(c.broken);
            Result r = export_at(at(10), hourly);
            EXPECT_EQ(r.status, 4) << r.err;
            EXPECT_EQ(r.out, shown(name_at(10)) + "\nkept " + shown(name_at(9)) +
                                 ": it holds S/B, which this run left out\n");
            EXPECT_EQ(names(), (Names{name_at(9), name_at(10)}));
            EXPECT_EQ(entry_names(name_at(10)), std::vector<std::string>{"C/A"});

            // Still left out: unchanged, and the archive still kept.
            r = export_at(at(11), with({"--json"}));
            EXPECT_EQ(r.status, 4) << r.err;
            nlohmann::json doc = nlohmann::json::parse(r.out);
            EXPECT_EQ(doc["archives"][0]["outcome"], "unchanged");
            EXPECT_EQ(doc["archives"][0]["removed"], nlohmann::json::array());
            EXPECT_EQ(doc["archives"][0]["kept"],
                      nlohmann::json::parse("[{\"path\": " + nlohmann::json(shown(name_at(9))).dump() +
                                            ", \"holds\": [\"S/B\"]}]"));
            EXPECT_EQ(names(), (Names{name_at(9), name_at(10)}));
            r = export_at(at(11), with({"--dry-run"}));
            EXPECT_TRUE(contains(r.out, "would keep " + shown(name_at(9)) + ": it holds S/B, which this run left out\n"))
                << r.out;

            if (restored) {
                // Back: a new archive holds it, and the kept one goes.
                write_store(before);
                r = export_at(at(12), hourly);
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.out, shown(name_at(12)) + "\nremoved " + shown(name_at(9)) + "\nremoved " +
                                     shown(name_at(10)) + "\n");
                EXPECT_EQ(names(), Names{name_at(12)});
            } else {
                // Deleted: the store no longer lists it, nothing holds it back.
                write_store([](test::UserSpec& u) { u.container("C").file("A", "alpha"); });
                r = export_at(at(12), hourly);
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.out, "removed " + shown(name_at(9)) + "\n");
                EXPECT_EQ(names(), Names{name_at(10)});
            }
        }
}

// A dry run says what would be removed and removes nothing; the JSON lists
// the removals in the game and user's record; an unchanged archive is the
// one kept.
TEST_F(Backups, KeepInADryRunAndInJson) {
    write_store(base_saves);
    for (int hour : {9, 10, 11}) ASSERT_EQ(export_at(at(hour)).status, 0);
    const Names before = names();

    Result r = export_at(at(12), {"--keep", "2", "-n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "would remove " + shown(name_at(9)) + "\nwould remove " + shown(name_at(10)) + "\n"))
        << r.out;
    EXPECT_EQ(names(), before);

    r = export_at(at(12), {"--keep", "2", "-n", "--json"});
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["archives"][0]["outcome"], "would_write");
    EXPECT_EQ(doc["archives"][0]["removed"], (nlohmann::json{shown(name_at(9)), shown(name_at(10))}));
    EXPECT_EQ(names(), before);

    // Unchanged: nothing written, and the newest archive is the one kept.
    r = export_at(at(12), {"--keep", "1", "--if-changed", "--json"});
    EXPECT_EQ(r.status, 0);
    doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["archives"][0]["outcome"], "unchanged");
    EXPECT_EQ(doc["archives"][0]["removed"], (nlohmann::json{shown(name_at(9)), shown(name_at(10))}));
    EXPECT_EQ(names(), Names{name_at(11)});
}

// An archive that cannot be removed is a warning: the backup was made.
TEST_F(Backups, AnArchiveThatCannotBeRemovedIsAWarning) {
    if (!platform::windows) GTEST_SKIP() << "a read-only file is removed on Linux; the end-to-end tests take a folder";
    write_store(base_saves);
    ASSERT_EQ(export_at(at(11)).status, 0);
    const fs::path old = out / path_from_utf8(name_at(11));
    fs::permissions(old, fs::perms::owner_read);
    Result r = export_at(at(12), {"--keep", "1"});
    fs::permissions(old, fs::perms::owner_all);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, shown(name_at(12)) + "\n");
    EXPECT_TRUE(r.err.starts_with("savefile-store: warning: " + widgets + ", user 26: cannot remove the older archive \"" +
                                  shown(name_at(11)) + "\": "))
        << r.err;
    EXPECT_EQ(names(), (Names{name_at(11), name_at(12)}));
}

// Whose archive a file in --out is, as its record says: "package folder",
// or nothing.
std::string record_owner(const fs::path& archive) {
    const std::string comment = read_zip_directory(archive).comment;
    auto field = [&](const std::string& key) {
        const std::size_t at = comment.find("\n" + key + ": ");
        if (at == std::string::npos) return std::string();
        const std::size_t start = at + key.size() + 3;
        return comment.substr(start, comment.find('\n', start) - start);
    };
    return field("package") + " " + field("folder");
}

// Each archive export writes says whose saves it holds and when it was
// written, in its comment; --if-changed and --keep go by that.
TEST_F(Backups, EachArchiveRecordsWhoseSavesItHolds) {
    write_store(base_saves);
    ASSERT_EQ(export_at(at(12)).status, 0);
    EXPECT_EQ(read_zip_directory(out / path_from_utf8(name_at(12))).comment,
              "savefile-store archive 1\npackage: " + widgets + "\nfolder: 1A_2B\nuser: 26\nwritten: 2024-03-05 12:00:00\n");
    EXPECT_TRUE(check_zip(out / path_from_utf8(name_at(12))).good());
}

// Two packages whose names give one prefix, and two user folders of one
// user id, share one name pattern in one folder: each keeps its own
// history. Hourly with --if-changed --keep 2, nothing grows while nothing
// changes; a change writes one archive and removes that history's oldest
// only; and when one of them fails, nothing of that name pattern goes.
TEST_F(Backups, PackagesAndFoldersOfOneNamePatternKeepTheirOwnHistories) {
    auto write = [&](const std::string& second, bool second_damaged, const std::string& third = "third") {
        fs::remove_all(root);
        test::StoreWriter store(root);
        store.package("Acme.Widgets_1").user("1A_2B").container("C").file("F", "first");
        store.package("Acme.Widgets_1").user("1A_3C").container("C").file("F", third);
        test::UserSpec& u = store.package("Acme.Widgets_2").user("1A_2B");
        u.container("C").file("F", second);
        if (second_damaged) u.edit_index = [](test::Bytes& b) { b.resize(b.size() / 2); };
        store.write();
    };
    const std::vector<std::string> hourly = {"--if-changed", "--keep", "2", "-q"};
    write("second", false);
    Result r = export_at(at(10), hourly);
    ASSERT_EQ(r.status, 0) << r.err;
    const Names first = names();
    ASSERT_EQ(first, (Names{name_at(10), name_at(10, 2), name_at(10, 3)}));
    std::set<std::string> owners;
    std::string second_first;  // the second package's first archive
    for (const std::string& n : first) {
        owners.insert(record_owner(out / path_from_utf8(n)));
        if (record_owner(out / path_from_utf8(n)) == "Acme.Widgets_2 1A_2B") second_first = n;
    }
    EXPECT_EQ(owners, (std::set<std::string>{"Acme.Widgets_1 1A_2B", "Acme.Widgets_1 1A_3C", "Acme.Widgets_2 1A_2B"}));
    for (int hour : {11, 12, 13}) {
        r = export_at(at(hour), hourly);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "") << hour;
        EXPECT_EQ(names(), first) << hour;
    }
    // One history changes twice: its own oldest goes, the others' stay.
    write("SECOND", false);
    ASSERT_EQ(export_at(at(14), hourly).status, 0);
    write("Second", false);
    r = export_at(at(15), hourly);
    EXPECT_EQ(r.status, 0) << r.err;
    Names expected = first;
    expected.erase(second_first);
    expected.insert(name_at(14));
    expected.insert(name_at(15));
    EXPECT_EQ(names(), expected);
    r = export_at(at(16), hourly);
    EXPECT_EQ(r.out + r.err, "");

    // The second package's index damaged, and the third's saves changed
    // with --keep 1: a failure, the third's new archive written, and no
    // archive of the name pattern removed.
    const Names before = names();
    write("Second", true, "THIRD");
    r = export_at(at(17), {"--if-changed", "--keep", "1"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "savefile-store: error: Acme.Widgets_2, user 26: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "with archives of the same names failed; --keep removes none of them")) << r.err;
    Names after = before;
    after.insert(name_at(17));
    EXPECT_EQ(names(), after);
}

// What lies in --out beside the history: a text file with an archive's name,
// a copy made by another program (the same entries, no record), a name with
// a date that cannot be, a link, and an archive of ours recorded in the
// future. None of them is removed that is not the history's, none stands
// for "unchanged", and the future one does not make every run write.
TEST_F(Backups, KeepAndIfChangedLeaveStrangersAlone) {
    write_store([](test::UserSpec& u) { u.container("C").file("A", "from 2030"); });
    ASSERT_EQ(export_at(at(8, 2030)).status, 0);
    const std::string future = name_at(8, 1, 2030);
    write_store(base_saves);
    ASSERT_EQ(export_at(at(9)).status, 0);
    const fs::path ours = out / path_from_utf8(name_at(9));

    // The other program's copy: our archive without its comment.
    std::string bytes = test::read_file(ours);
    const ZipDirectory dir = read_zip_directory(ours);
    const std::size_t end_record = bytes.size() - dir.comment.size() - 22;
    bytes.resize(bytes.size() - dir.comment.size());
    bytes[end_record + 20] = bytes[end_record + 21] = 0;
    const std::string copy = name_at(11), text = name_at(10), impossible = owner + "2024-13-05_10_00_00.zip",
                      link = name_at(11, 2);
    test::write_file(out / path_from_utf8(copy), bytes);
    ASSERT_TRUE(check_zip(out / path_from_utf8(copy)).good());
    ASSERT_EQ(read_zip_directory(out / path_from_utf8(copy)).comment, "");
    test::write_file(out / path_from_utf8(text), "not an archive");
    fs::copy_file(ours, out / path_from_utf8(impossible));
    Names strangers = {copy, text, impossible};
    if (!platform::windows) {
        fs::create_symlink(ours, out / path_from_utf8(link));
        strangers.insert(link);
    }

    const std::vector<std::string> hourly = {"--if-changed", "--keep", "2"};
    Result r = export_at(at(12), hourly);  // unchanged since 9, the future one kept as the older
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "unchanged since " + shown(name_at(9)) + "\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "\"" + shown(future) + "\" was written at 2030-03-05 08:00:00, after this run's time")) << r.err;
    EXPECT_TRUE(contains(r.err, "\"" + shown(text) + "\" is no backup to compare with or remove")) << r.err;
    Names expected = strangers;
    expected.insert({future, name_at(9)});
    EXPECT_EQ(names(), expected);

    write_store([](test::UserSpec& u) { u.container("C").file("A", "alpha").file("B", "BETA"); });
    r = export_at(at(13), hourly);  // written; the future one goes first
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, shown(name_at(13)) + "\nremoved " + shown(future) + "\n");
    for (int hour : {14, 15}) {
        r = export_at(at(hour), hourly);
        EXPECT_EQ(r.out, "") << hour;
        EXPECT_TRUE(contains(r.err, "unchanged since " + shown(name_at(13)))) << r.err;
    }
    expected = strangers;
    expected.insert({name_at(9), name_at(13)});
    EXPECT_EQ(names(), expected);
    r = export_at(at(16), {"--keep", "1"});
    expected.erase(name_at(9));
    expected.erase(name_at(13));
    expected.insert(name_at(16));
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(test::read_file(out / path_from_utf8(text)), "not an archive");
}

// `like` with other bytes of the same size and CRC-32: its first byte
// changed and its last four chosen to give the CRC-32 back.
std::string forged(const std::string& like) {
    std::array<std::uint32_t, 256> table;
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    auto crc = [](const std::string& s) {
        return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
    };
    std::string y = like;
    y[0] = char(y[0] ^ 0x20);
    const std::size_t n = y.size();
    // The register after the last four bytes decides which table entries
    // they must pick; the bytes then follow from the register before them.
    std::uint32_t reg = ~crc(like);
    std::array<std::uint8_t, 4> picks{};
    for (int k = 3; k >= 0; --k) {
        std::uint32_t i = 0;
        while ((table[i] >> 24) != (reg >> 24)) ++i;
        picks[std::size_t(k)] = std::uint8_t(i);
        reg = (reg ^ table[i]) << 8;
    }
    std::uint32_t r = ~crc(y.substr(0, n - 4));
    for (std::size_t k = 0; k < 4; ++k) {
        y[n - 4 + k] = char((r ^ picks[k]) & 0xFF);
        r = (r >> 8) ^ table[picks[k]];
    }
    return y;
}

// An archive of ours whose entry holds other bytes of the same size and
// CRC-32 (it reads back whole: every check a reader makes passes), and a
// link named as the newest archive: neither is "unchanged", neither makes
// the real backup go.
TEST_F(Backups, AForgedArchiveOrALinkIsNeverUnchanged) {
    const std::string saved = "the real save data";
    write_store([&](test::UserSpec& u) { u.container("C").file("A", saved); });
    ASSERT_EQ(export_at(at(11)).status, 0);
    const std::string fake = forged(saved);
    ASSERT_NE(fake, saved);
    ASSERT_EQ(fake.size(), saved.size());
    std::string bytes = test::read_file(out / path_from_utf8(name_at(11)));
    const std::size_t data = bytes.find(saved);
    ASSERT_NE(data, std::string::npos);
    bytes.replace(data, fake.size(), fake);
    test::write_file(out / path_from_utf8(name_at(12)), bytes);
    ASSERT_TRUE(check_zip(out / path_from_utf8(name_at(12))).good());

    Result r = export_at(at(13), {"--if-changed", "--keep", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, shown(name_at(13)) + "\n");
    EXPECT_FALSE(contains(r.err, "unchanged")) << r.err;
    EXPECT_EQ(names(), (Names{name_at(11), name_at(12), name_at(13)}));
    // Nor does verify take it for the same as the store: the bytes decide.
    Result v = verify({path_text(out / path_from_utf8(name_at(12))), "--against-store", "--packages", path_text(root)});
    EXPECT_EQ(v.status, 4) << v.out << v.err;
    EXPECT_TRUE(contains(v.out, "changed")) << v.out;
    v = verify({path_text(out / path_from_utf8(name_at(13))), "--against-store", "--packages", path_text(root)});
    EXPECT_EQ(v.status, 0) << v.out << v.err;

    if (platform::windows) return;  // links: natively
    // A link named as the newest archive, to the forged one and to the real
    // one: never the history's, never removed.
    for (const std::string& target : {name_at(12), name_at(13)}) {
        SCOPED_TRACE(target);
        fs::remove(out / path_from_utf8(name_at(14)));
        fs::create_symlink(out / path_from_utf8(target), out / path_from_utf8(name_at(14)));
        r = export_at(at(15), {"--if-changed", "--keep", "3"});
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "unchanged since " + shown(name_at(13)) + "\n")) << r.err;
    }
    r = export_at(at(15), {"--if-changed", "--keep", "1"});
    EXPECT_EQ(r.out, "removed " + shown(name_at(11)) + "\nremoved " + shown(name_at(12)) + "\n");
    EXPECT_EQ(names(), (Names{name_at(13), name_at(14)}));
}

// A stop request that comes while --keep removes: the removal under way
// ends, none after it, and the run ends with the request's status.
TEST_F(Backups, AStopRequestEndsTheRemovals) {
    // Asks to stop as the first removal is said, as SIGTERM would.
    class StoppingConsole : public test::TestConsole {
    public:
        void print(std::string_view line) override {
            TestConsole::print(line);
            if (line.starts_with("removed ")) request_stop(StopRequest::terminate);
        }
    };
    write_store(base_saves);
    for (int hour : {8, 9, 10}) ASSERT_EQ(export_at(at(hour)).status, 0);
    StoppingConsole console;
    ArchiveOptions options;
    options.clock = [] { return at(12); };
    int status = -1;
    try {
        status = run_store_command({"export", "--packages", path_text(root), "-o", path_text(out), "--keep", "1"},
                                   console, root, root, options);
    } catch (const Interrupted& e) {
        status = e.status();
    }
    forget_stop_request();
    EXPECT_EQ(status, 143);
    EXPECT_EQ(console.out(), shown(name_at(12)) + "\nremoved " + shown(name_at(8)) + "\n");
    EXPECT_EQ(names(), (Names{name_at(9), name_at(10), name_at(12)}));
}

// An archive written in this run that is gone before --keep comes to it
// (removed by hand, or by a program that does not ask for the lock): its
// history loses nothing more.
TEST_F(Backups, KeepRemovesNothingWhenTheNewArchiveIsGone) {
    // Removes each archive as it is said.
    class RemovingConsole : public test::TestConsole {
    public:
        void print(std::string_view line) override {
            TestConsole::print(line);
            if (!line.starts_with("removed ")) fs::remove(path_from_utf8(std::string(line)));
        }
    };
    write_store(base_saves);
    for (int hour : {8, 9}) ASSERT_EQ(export_at(at(hour)).status, 0);
    write_store([](test::UserSpec& u) { u.container("C").file("A", "changed"); });
    RemovingConsole console;
    ArchiveOptions options;
    options.clock = [] { return at(12); };
    const int status = run_store_command(
        {"export", "--packages", path_text(root), "-o", path_text(out), "--if-changed", "--keep", "1"}, console, root,
        root, options);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.out(), shown(name_at(12)) + "\n");
    EXPECT_TRUE(contains(console.err(), "is no longer in the output folder as written; --keep removes none of the others"))
        << console.err();
    EXPECT_EQ(names(), (Names{name_at(8), name_at(9)}));
}

// A user whose store lists saves of which none could be written is a
// backup missed: status 3, never 1, which stays "no store, no saves".
TEST_F(Backups, AUserWithSavesOfWhichNoneWereWrittenFails) {
    struct Case {
        const char* what;
        std::function<void(test::StoreWriter&)> store;
        int status;
        std::size_t archives;
    };
    const std::vector<Case> cases = {
        {"its only container's file list missing",
         [](test::StoreWriter& s) { s.package(widgets).user("1A_2B").container("C").has_file_list = false; }, 3, 0},
        {"its only data file missing",
         [](test::StoreWriter& s) {
             s.package(widgets).user("1A_2B").container("C").file("F", "x").files.back().present = test::DataFiles::Neither;
         },
         3, 0},
        {"beside a user written",
         [](test::StoreWriter& s) {
             s.package(widgets).user("1A_2B").container("C").has_file_list = false;
             s.package(widgets).user("1A_3C").container("C").file("F", "x");
         },
         3, 1},
        {"a store that lists no saves", [](test::StoreWriter& s) { s.package(widgets).user("1A_2B"); }, 1, 0},
    };
    for (const Case& c : cases) {
        for (bool dry_run : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dry_run ? ", dry run" : ""));
            fs::remove_all(root);
            fs::remove_all(out);
            test::StoreWriter store(root);
            c.store(store);
            store.write();
            Result r = export_at(at(12), dry_run ? std::vector<std::string>{"-n"} : std::vector<std::string>{});
            EXPECT_EQ(r.status, c.status) << r.err;
            if (c.status == 3) {
                EXPECT_TRUE(contains(r.err, "savefile-store: error: " + widgets + ", user 26: none of the saves its store "
                                            "lists could be"))
                    << r.err;
            }
            if (!dry_run) {
                EXPECT_EQ(names().size(), c.archives);
            }
        }
    }
}

TEST_F(Backups, KeepTakesOneOrMore) {
    write_store(base_saves);
    for (const char* bad : {"0", "-1", "two", ""}) {
        Result r = export_at(at(12), {"--keep", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(r.err.starts_with("savefile-store: error: ")) << r.err;
        EXPECT_TRUE(contains(r.err.substr(0, r.err.find('\n')), "--keep")) << r.err;
    }
    EXPECT_TRUE(names().empty());
}

// verify: each archive read whole, one line each; a damaged one with its
// problems, status 3.
TEST_F(Backups, VerifyFindsWhatAReaderWouldStumbleOn) {
    write_store(base_saves);
    ASSERT_EQ(export_at(at(12)).status, 0);
    const fs::path good = out / path_from_utf8(name_at(12));
    const ZipDirectory dir = read_zip_directory(good);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        std::string first_line;  // after the path
        int problems;
    };
    const std::vector<Case> cases = {
        {"good", [](std::string&) {}, ": ok, 2 entries", 0},
        {"a byte of data", [&](std::string& b) { b[dir.entries[0].local_offset + 30 + 3] ^= 1; }, ": damaged, 2 entries, 1 problem", 1},
        {"a local header's CRC-32", [&](std::string& b) { b[dir.entries[1].local_offset + 14] ^= 1; }, ": damaged, 2 entries, 1 problem", 1},
        {"a central header's sizes", [&](std::string& b) { b[dir.entries[1].central_offset + 24] ^= 1; }, ": damaged, 2 entries, 2 problems", 2},
        {"a central header's signature", [&](std::string& b) { b[dir.entries[1].central_offset] ^= 1; }, ": damaged, 0 entries, 1 problem", 1},
        {"cut short", [&](std::string& b) { b.resize(dir.directory_offset + 10); }, ": damaged, 0 entries, 1 problem", 1},
        {"not a zip", [](std::string& b) { b = "not a zip"; }, ": damaged, 0 entries, 1 problem", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = test::read_file(good);
        c.damage(bytes);
        const fs::path p = scratch / "checked.zip";
        test::write_file(p, bytes);
        Result r = verify({path_text(p)});
        EXPECT_EQ(r.status, c.problems ? 3 : 0);
        EXPECT_TRUE(r.out.starts_with(path_text(p) + c.first_line + "\n")) << r.out;
        if (c.problems) {
            EXPECT_EQ(r.err, "savefile-store: error: \"" + path_text(p) + "\" is damaged: " + c.first_line.substr(c.first_line.rfind(", ") + 2) + "\n");
            // Each problem on a line below it.
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.problems + 1) << r.out;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }

    // Several archives: one line each, the worst status; one that is not
    // there cannot be read.
    Result r = verify({path_text(good), path_text(scratch / "missing.zip"), "--json"});
    EXPECT_EQ(r.status, 3);
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["against_store"], false);
    EXPECT_EQ(doc["status"], 3);
    ASSERT_EQ(doc["archives"].size(), 2u);
    EXPECT_EQ(doc["archives"][0]["good"], true);
    EXPECT_EQ(doc["archives"][0]["entries"], 2);
    EXPECT_EQ(doc["archives"][0]["store"], nullptr);
    EXPECT_EQ(doc["archives"][1]["readable"], false);
    EXPECT_EQ(doc["archives"][1]["good"], false);
    EXPECT_TRUE(doc["archives"][1]["error"].is_string());
}

// Entry names from an archive reach the terminal only made harmless. (An
// export makes the names it takes from a store safe; an archive from
// elsewhere may hold anything.)
TEST_F(Backups, VerifyShowsHostileNamesEscaped) {
    test::ZipBuild zip;
    zip.entries.push_back({.name = "C\x1b[2J/F\u202E", .data = "x", .flags = 0x0800});  // bit 11: UTF-8
    const std::vector<std::uint8_t> built = test::build_zip(zip);
    fs::create_directories(out);
    const fs::path p = out / "hostile.zip";
    std::string bytes(built.begin(), built.end());
    test::write_file(p, bytes);
    const ZipEntryInfo entry = read_zip_directory(p).entries[0];
    bytes[entry.local_offset + 30 + entry.raw_name.size()] ^= 1;  // the data
    test::write_file(p, bytes);
    Result r = verify({path_text(p)});
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(contains(r.out, "\x1b")) << r.out;
    EXPECT_FALSE(contains(r.out, "\u202E")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"C\\x1b[2J/F\\u202e\": ")) << r.out;
}

// Archives past the classic limits (ZIP64 forced on small data) verify, and
// compare with the store as any other.
TEST_F(Backups, VerifyReadsZip64Archives) {
    write_store(base_saves);
    limits.marker32 = 3;
    limits.marker16 = 1;
    ASSERT_EQ(export_at(at(12)).status, 0);
    const fs::path p = out / path_from_utf8(name_at(12));
    ASSERT_TRUE(read_zip_directory(p).zip64_end);
    Result r = verify({path_text(p), "--against-store", "--packages", path_text(root)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, path_text(p) + ": ok, 2 entries\n  the same as the store of " + widgets + ", user 26\n");
}

// --against-store: each archive compared with what export would write now
// for the game and user its name belongs to, each difference named.
TEST_F(Backups, VerifyAgainstTheStoreNamesEachDifference) {
    struct Case {
        const char* what;
        std::function<void(test::UserSpec&)> saves;
        std::vector<std::string> lines;  // below the archive's line
        int status;
    };
    const std::vector<Case> cases = {
        {"the same", base_saves, {"  the same as the store of " + widgets + ", user 26"}, 0},
        {"a byte changed", [](test::UserSpec& u) { u.container("C").file("A", "alphA").file("B", "beta"); },
         {"  differs from the store of " + widgets + ", user 26:",
          "    changed: C/A (archive 5 bytes, CRC-32 d0e0396a; store 5 bytes, CRC-32 eb8e19a2)"}, 4},
        {"a size changed", [](test::UserSpec& u) { u.container("C").file("A", "alpha").file("B", "bet"); },
         {"  differs from the store of " + widgets + ", user 26:", "    changed: C/B (archive 4 bytes, CRC-32 8f910463; store 3 bytes)"}, 4},
        {"added and removed", [](test::UserSpec& u) { u.container("C").file("A", "alpha").file("N", "new"); },
         {"  differs from the store of " + widgets + ", user 26:", "    only in the archive: C/B", "    only in the store: C/N"}, 4},
        {"the order", [](test::UserSpec& u) { u.container("C").file("B", "beta").file("A", "alpha"); },
         {"  differs from the store of " + widgets + ", user 26:", "    the entries are in another order"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        write_store(base_saves);
        ASSERT_EQ(export_at(at(12)).status, 0);
        write_store(c.saves);
        const std::string p = shown(name_at(12));
        Result r = verify({p, "--against-store", "--packages", path_text(root)});
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string expected = p + ": ok, 2 entries\n";
        for (const std::string& l : c.lines) expected += l + "\n";
        EXPECT_EQ(r.out, expected);
    }

    // In JSON: every entry with its state.
    Result r = verify({shown(name_at(12)), "--against-store", "--packages", path_text(root), "--json"});
    nlohmann::json store = nlohmann::json::parse(r.out)["archives"][0]["store"];
    EXPECT_EQ(store["matched"], true);
    EXPECT_EQ(store["game"], widgets);
    EXPECT_EQ(store["user"], "26");
    EXPECT_EQ(store["folder"], "1A_2B");
    EXPECT_EQ(store["same"], false);
    EXPECT_EQ(store["same_order"], false);
    EXPECT_EQ(store["entries"][0]["name"], "C/A");
    EXPECT_EQ(store["entries"][0]["state"], "same");
    EXPECT_EQ(store["entries"][0]["archive_crc"], store["entries"][0]["store_crc"]);
    EXPECT_EQ(store["left_out"], nlohmann::json::array());

    // An archive named for no game and user of the store: said, status 4.
    fs::copy_file(out / path_from_utf8(name_at(12)), scratch / "renamed.zip");
    r = verify({path_text(scratch / "renamed.zip"), "--against-store", "--packages", path_text(root)});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, path_text(scratch / "renamed.zip") +
                         ": ok, 2 entries\n  not compared: no game and user of the store has archives of its name\n");
    EXPECT_EQ(r.err, "savefile-store: warning: \"" + path_text(scratch / "renamed.zip") +
                         "\" was not compared with the store: no game and user in \"" + path_text(root) +
                         "\" has archives of its name\n");
}

TEST_F(Backups, VerifyUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string gist;
    };
    fs::create_directories(root);
    const std::vector<Case> cases = {
        {{}, "verify: no archive given"},
        {{"--json"}, "verify: no archive given"},
        {{"--against-store", "--packages", path_text(root)}, "verify: no archive given"},
        {{"a.zip", "--packages", path_text(root)}, "--packages is for comparing with the store: add --against-store"},
        {{"a.zip", "-g", "Hades"}, "--game is for comparing with the store"},
        {{"a.zip", "--raw"}, "--raw is for comparing with the store"},
        {{"a.zip", "--against-store", "--packages", path_text(scratch / "nowhere")}, "does not exist"},
        {{"a.zip", "--bogus"}, "--bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Result r = verify(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("savefile-store: error: ")) << r.err;
        EXPECT_TRUE(contains(r.err.substr(0, r.err.find('\n')), c.gist)) << r.err;
        EXPECT_TRUE(r.err.ends_with("; see 'savefile-store verify --help'\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
}  // namespace sfe
