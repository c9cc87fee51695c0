// What a placing leaves so that it can be undone: the record in its backup
// archive (read back strictly: it is untrusted), the journal of the
// placings into a folder and its lock, and `place --undo` putting a folder
// back from the archive after a placing that finished or was killed at any
// point.
#include "errors.hpp"
#include "store_cli/common/exit_status.hpp"
#include "core/place/place_backup.hpp"
#include "store_cli/place/place_command.hpp"
#include "core/place/place_files.hpp"
#include "core/place/place_journal.hpp"
#include "core/place/place_record.hpp"
#include "support/assertions.hpp"
#include "support/links.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_console.hpp"
#include "support/tree_digest.hpp"
#include "zip/entry_source.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/zip_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

PlaceRecord sample_record() {
    PlaceRecord r;
    r.folder = fs::absolute("/saves/remote").lexically_normal();
    r.game = "Hades";
    r.package = "Supergiant.Hades_q53c";
    r.user = "Ann 100%";
    r.steam_account = "123";
    r.written = "2024-03-05 14:07:09";
    r.replaced.push_back({"Profile1.sav", 0600, {1709647629, 120}, 120, 0x1a2b3c4d, 130, 0x5e6f7a8b});
    r.replaced.push_back({"Slot 1/data sav", 0444, {-5, 0}, 0, 0, 1, 0xffffffff});
    r.replaced.back().links = 3;  // it had two other names
    r.added.push_back({"Slot2/new.sav", 98, 0x0a0b0c0d});
    r.made.push_back("Slot2");
    r.touched.push_back({"", {1709647000, 0}});
    r.touched.push_back({"Slot 1", {-7, 999999999}});
    return r;
}

TEST(PlaceRecordForm, ReadsBackWhatItWrote) {
    const PlaceRecord r = sample_record();
    const std::string comment = place_record_comment(r);
    EXPECT_NE(comment.find("\nuser: Ann 100%25\n"), std::string::npos) << comment;
    EXPECT_EQ(read_place_record(comment), r);
    // Another form (export's own record) is no record of a placing.
    EXPECT_EQ(read_place_record("savefile-store archive 1\npackage: p\n"), std::nullopt);
    EXPECT_EQ(read_place_record(""), std::nullopt);
}

TEST(PlaceRecordForm, AnyFaultRefusesTheWholeRecord) {
    const std::string good = place_record_comment(sample_record());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string comment;
    };
    const Case cases[] = {
        {"an entry that leaves the folder", replaced("added: 98 0a0b0c0d Slot2/new.sav", "added: 98 0a0b0c0d ../x")},
        {"an absolute entry", replaced("Profile1.sav", "/etc/passwd")},
        {"an entry named twice", replaced("Slot2/new.sav", "Profile1.sav")},
        {"a relative folder", replaced("folder: " + path_text(sample_record().folder), "folder: remote")},
        {"a folder not in plain form", replaced("folder: " + path_text(sample_record().folder),
                                               "folder: " + path_text(sample_record().folder / "..") )},
        {"a folder given twice", good + "folder: /elsewhere\n"},
        {"an unknown line", good + "removed: x\n"},
        {"a line without its end", good + "made: Slot2"},
        {"a missing field", replaced("steam-account: 123\n", "")},
        {"too few fields", replaced("added: 98 0a0b0c0d Slot2/new.sav", "added: 98 Slot2/new.sav")},
        {"a CRC-32 not of 8 digits", replaced("0a0b0c0d", "a0b0c0d")},
        {"a size in hex", replaced("added: 98 ", "added: 0x62 ")},
        {"a mode of other digits", replaced("0600 ", "0800 ")},
        {"nanoseconds past a second", replaced(" 120 120 ", " 1000000000 120 ")},
        {"an unknown escape", replaced("Ann 100%25", "Ann 100%")},
        {"a made folder no file goes into", good + "made: Other\n"},
        {"a bad time", replaced("2024-03-05 14:07:09", "yesterday")},
        {"other names of an added file", good + "linked: 2 Slot2/new.sav\n"},
        {"other names told twice", good + "linked: 2 Slot 1/data sav\n"},
        {"a file linked with itself only", replaced("linked: 3 ", "linked: 1 ")},
        {"a folder's time given twice", good + "touched: 5 0\n"},
        {"a touched folder outside the folder", replaced("touched: -7 999999999 Slot 1", "touched: 5 0 ../up")},
        {"a touched folder's time past a second", replaced("touched: -7 999999999 ", "touched: -7 1000000000 ")},
    };
    for (const Case& c : cases) EXPECT_THROW(read_place_record(c.comment), Error) << c.what << "\n" << c.comment;
}

TEST(PlaceJournalFile, OneRunAtATimeAndAnUnfinishedPlacingIsSeen) {
    ScratchDir scratch;
    const fs::path placings = scratch / "placings", dest = scratch / "dest";
    PlaceJournal first(placings, dest);
    first.lock(std::chrono::milliseconds(0), {});
    PlaceJournal second(placings, dest / "." / "");
    try {
        second.lock(std::chrono::milliseconds(0), {});
        ADD_FAILURE() << "a second run took the lock";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("--wait-lock"), std::string::npos) << e.what();
    }
    // Another folder has a lock of its own.
    PlaceJournal other(placings, scratch / "other");
    EXPECT_NO_THROW(other.lock(std::chrono::milliseconds(0), {}));

    EXPECT_EQ(first.unfinished(), std::nullopt);
    first.begin(scratch / "a.zip");
    EXPECT_EQ(second.unfinished(), scratch / "a.zip");
    EXPECT_EQ(other.unfinished(), std::nullopt);
    first.placed(scratch / "a.zip");
    first.begin(scratch / "b.zip");
    first.undone(scratch / "b.zip");
    EXPECT_EQ(first.unfinished(), std::nullopt);
    EXPECT_TRUE(first.knows(scratch / "a.zip"));
    EXPECT_FALSE(first.knows(scratch / "b.zip"));

    write_file(first.path(), "unfinished: a.zip\nsomething else\n");
    EXPECT_THROW(first.unfinished(), Error);
}

// Bytes in memory as the saves.
std::unique_ptr<EntrySource> memory_save(const std::string& bytes) {
    return std::make_unique<MemorySource>(bytes.data(), bytes.size());
}

// A folder, the placing of three saves into it (one replacing a read-only
// file with an old time, one added in a new folder, one in a folder that is
// there, its time old too), its backup archive with the
// record and the journal, as the placing writes them before its first change.
class UndoScene {
public:
    ScratchDir scratch;
    fs::path dest = scratch / "dest", backups = scratch / "backups", placings = scratch / "placings";
    std::map<std::string, std::string> saves = {{"a.sav", "new a, longer"}, {"new/b.sav", "b"}, {"keep/c.sav", "c"}};
    // The destination's own time (its folders' times below it are in the
    // tree's digest).
    platform::ModificationTime dest_time{1100000000, 700};
    PlacePlan plan;
    std::vector<SaveMeasure> measures;
    PlaceBackup backup;
    std::string before;

    // With `other_name`, a.sav has a second name (a hard link) beside it.
    explicit UndoScene(const char* other_name = nullptr) {
        fs::create_directories(dest / "keep");
        fs::create_directories(backups);
        write_file(dest / "a.sav", "old a");
        if (other_name) fs::create_hard_link(dest / "a.sav", dest / other_name);
        write_file(dest / "keep" / "other", "untouched");
        fs::permissions(dest / "a.sav", fs::perms::owner_read | fs::perms::group_read);
        platform::set_modification_time(dest / "a.sav", {1000000000, 500});
        platform::set_modification_time(dest / "keep", {1050000000, 600});
        platform::set_modification_time(dest, dest_time);
        before = test::tree_digest(dest);
        plan = plan_placement(dest, {{"a.sav", 13}, {"new/b.sav", 1}, {"keep/c.sav", 1}}, {});
        measures = measure_saves(plan, open());
        PlaceRecord record = place_record_of(plan, measures);
        record.game = "Game";
        record.user = "26";
        record.written = "2024-03-05 14:07:09";
        ArchiveOptions options;
        options.folder = backups;
        backup = write_place_backup(plan, "game_26_before-place_2024-03-05_14_07_09", options,
                                    place_record_comment(record));
        PlaceJournal(placings, dest).begin(backup.path);
    }
    OpenSave open() {
        return [this](std::size_t i) { return memory_save(saves.at(plan.files[i].entry)); };
    }
    PlaceOutcome place_all() {
        PlaceFilesOptions o{&backup, std::nullopt, std::nullopt, measures};
        return place_files(plan, open(), o);
    }
    int undo(test::TestConsole& console, std::optional<fs::path> into = std::nullopt) {
        PlaceRequest request;
        request.undo = backup.path;
        request.into = into;
        PlaceMachine machine;
        machine.steam_running = [] { return false; };
        machine.placings = placings;
        return place_saves(request, console, {}, machine);
    }
};

TEST(PlaceUndo, PutsTheFolderBackWhereverThePlacingStopped) {
    // Where a placing that was killed got to: each state is undone to the
    // folder as it was, permissions and times included.
    struct Case {
        const char* what;
        std::function<void(UndoScene&)> killed;
    };
    const Case cases[] = {
        {"before its first change", [](UndoScene&) {}},
        {"while the first save was written",
         [](UndoScene& s) { write_file(s.dest / "a.sav.placing", "new a"); }},
        {"after the first rename, in the second save's folder",
         [](UndoScene& s) {
             fs::permissions(s.dest / "a.sav", fs::perms::owner_all);
             write_file(s.dest / "a.sav", "new a, longer");
             fs::create_directories(s.dest / "new");
             write_file(s.dest / "new" / "b.sav.placing", "");
         }},
        {"after the last rename (a finished placing)", [](UndoScene& s) {
             PlaceOutcome done = s.place_all();
             ASSERT_TRUE(done.done()) << done.failure.value_or("");
             EXPECT_EQ(read_file(s.dest / "a.sav"), "new a, longer");
             // The placed file keeps the permissions of the one it replaced:
             // read-only stays read-only (on Windows the read-only attribute
             // is all there is of them), and on POSIX systems every bit.
             const fs::perms placed = fs::status(s.dest / "a.sav").permissions();
             EXPECT_EQ(placed & fs::perms::owner_write, fs::perms::none);
#ifndef _WIN32
             EXPECT_EQ(placed, fs::perms::owner_read | fs::perms::group_read);
#endif
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UndoScene s;
        c.killed(s);
        test::TestConsole console;
        EXPECT_EQ(s.undo(console), status_done) << console.out() << console.err();
        // The folders' times too, those the placing made names in.
        EXPECT_EQ(test::tree_digest(s.dest), s.before);
        EXPECT_EQ(platform::modification_time(s.dest), s.dest_time);
        // Undone: the journal holds it no more, and a second undo is refused
        // without --into (nothing of this computer's names it).
        EXPECT_EQ(PlaceJournal(s.placings, s.dest).unfinished(), std::nullopt);
    }
}

TEST(PlaceUndo, AFileThatHadOtherNamesGetsItsBytesBackButIsNeverAsItWas) {
    // The placed file took one name of the file; the undo puts the bytes
    // back under that name, but the names share no file any more, and the
    // undo says so rather than "as it was".
    UndoScene s("a-other-name.sav");
    ASSERT_TRUE(s.place_all().done());
    EXPECT_EQ(read_file(s.dest / "a-other-name.sav"), "old a");
    test::TestConsole console;
    EXPECT_EQ(s.undo(console), status_done) << console.out() << console.err();
    EXPECT_EQ(read_file(s.dest / "a.sav"), "old a");
    EXPECT_EQ(read_file(s.dest / "a-other-name.sav"), "old a");
    EXPECT_EQ(fs::hard_link_count(s.dest / "a.sav"), 1u);
    EXPECT_TRUE(test::contains(console.err(), path_text(s.dest / "a.sav") + ": its bytes are back, but it had 2 names"))
        << console.err();
    EXPECT_FALSE(test::contains(console.out(), "the folder is as it was")) << console.out();
    EXPECT_TRUE(test::contains(console.out(), "one file that had other names (hard links) no longer shares them"))
        << console.out();
}

TEST(PlaceUndo, ARecordTooLongForTheCommentIsAnEntryOfTheArchive) {
    // Hundreds of files of long names: their record is longer than the
    // 65,535 bytes of a ZIP comment. The backup holds it as its last entry,
    // and the undo reads it from there.
    ScratchDir scratch;
    const fs::path dest = scratch / "dest", backups = scratch / "backups", placings = scratch / "placings";
    fs::create_directories(backups);
    write_file(dest / "replaced.sav", "old");
    const std::string before = test::tree_digest(dest);
    std::map<std::string, std::string> saves = {{"replaced.sav", "new"}};
    std::vector<PlaceItem> items = {{"replaced.sav", 3}};
    for (int i = 0; i < 600; ++i) {
        const std::string name = std::string(100, 'n') + std::to_string(i) + ".sav";
        saves[name] = "s";
        items.push_back({name, 1});
    }
    const PlacePlan plan = plan_placement(dest, items, {});
    auto open = [&](std::size_t i) { return memory_save(saves.at(plan.files[i].entry)); };
    const std::vector<SaveMeasure> measures = measure_saves(plan, open);
    PlaceRecord record = place_record_of(plan, measures);
    record.game = "Game";
    record.user = "26";
    record.written = "2024-03-05 14:07:09";
    const std::string comment = place_record_comment(record);
    ASSERT_GT(comment.size(), 65535u);
    ArchiveOptions options;
    options.folder = backups;
    const PlaceBackup backup = write_place_backup(plan, "game_26_before-place_2024-03-05_14_07_09", options, comment);
    {
        FileZipInput in(backup.path);
        const ZipDirectory directory = read_zip_directory(in);
        EXPECT_EQ(directory.comment, place_record_in_entry_comment);
        ASSERT_EQ(directory.entries.size(), 2u);
        EXPECT_EQ(directory.entries[0].name, "replaced.sav");
        EXPECT_EQ(place_record_text(in, directory), comment);
    }
    PlaceJournal(placings, dest).begin(backup.path);
    ASSERT_TRUE(place_files(plan, open, {&backup, std::nullopt, std::nullopt, measures}).done());
    EXPECT_EQ(read_file(dest / "replaced.sav"), "new");

    PlaceRequest request;
    request.undo = backup.path;
    PlaceMachine machine;
    machine.steam_running = [] { return false; };
    machine.placings = placings;
    test::TestConsole console;
    EXPECT_EQ(place_saves(request, console, {}, machine), status_done) << console.err();
    EXPECT_EQ(test::tree_digest(dest), before);
}

TEST(PlaceUndo, AFileChangedSinceThePlacingIsLeftAndNamed) {
    UndoScene s;
    ASSERT_TRUE(s.place_all().done());
    fs::permissions(s.dest / "a.sav", fs::perms::owner_all);
    write_file(s.dest / "a.sav", "the game wrote this after");
    write_file(s.dest / "new" / "b.sav", "and this");
    test::TestConsole console;
    EXPECT_EQ(s.undo(console), status_not_put_back) << console.out() << console.err();
    EXPECT_EQ(read_file(s.dest / "a.sav"), "the game wrote this after");
    EXPECT_EQ(read_file(s.dest / "new" / "b.sav"), "and this");
    EXPECT_NE(console.err().find(path_text(s.dest / "a.sav")), std::string::npos) << console.err();
    EXPECT_NE(console.err().find(path_text(s.backup.path)), std::string::npos) << "where its copy is: " << console.err();
    // Still unfinished: the next placing is refused until it is sorted out.
    EXPECT_EQ(PlaceJournal(s.placings, s.dest).unfinished(), fs::absolute(s.backup.path));
}

TEST(PlaceUndo, TheArchiveDecidesNoFolderOnItsOwn) {
    UndoScene s;
    ASSERT_TRUE(s.place_all().done());
    const fs::path elsewhere = s.scratch / "elsewhere";
    fs::create_directories(elsewhere);
    {
        // A placing this computer's journal does not know (the archive moved
        // or came from another computer): the folder must be confirmed.
        PlaceJournal(s.placings, s.dest).undone(s.backup.path);
        test::TestConsole console;
        EXPECT_EQ(s.undo(console), usage_error_status) << console.err();
        EXPECT_NE(console.err().find("--into"), std::string::npos) << console.err();
        EXPECT_EQ(read_file(s.dest / "a.sav"), "new a, longer");
    }
    {
        test::TestConsole console;
        EXPECT_EQ(s.undo(console, elsewhere), status_failed) << console.err();
        EXPECT_EQ(read_file(s.dest / "a.sav"), "new a, longer");
    }
    {
        test::TestConsole console;
        EXPECT_EQ(s.undo(console, s.dest), status_done) << console.err();
        EXPECT_EQ(test::tree_digest(s.dest), s.before);
    }
    {
        // An archive without the record (an earlier version's, or any ZIP).
        test::TestConsole console;
        PlaceRequest request;
        ArchiveOptions options;
        options.folder = s.scratch.path();
        PlaceBackup plain = write_place_backup(s.plan, "plain", options, "");
        request.undo = plain.path;
        PlaceMachine machine;
        machine.steam_running = [] { return false; };
        machine.placings = s.placings;
        EXPECT_EQ(place_saves(request, console, {}, machine), status_failed);
        EXPECT_NE(console.err().find("no record"), std::string::npos) << console.err();
    }
}

TEST(PlaceSaveMeasures, ASaveAlreadyThereIsTheSame) {
    ScratchDir scratch;
    const fs::path dest = scratch / "dest";
    fs::create_directories(dest);
    write_file(dest / "same.sav", "abc");
    write_file(dest / "longer.sav", "abcd");
    write_file(dest / "shorter.sav", "ab");
    write_file(dest / "other.sav", "abd");
    const std::vector<std::string> entries = {"same.sav", "longer.sav", "shorter.sav", "other.sav", "new.sav"};
    std::vector<PlaceItem> items;
    for (const std::string& e : entries) items.push_back({e, 3});
    const PlacePlan plan = plan_placement(dest, items, {});
    const std::string save = "abc";
    std::vector<SaveMeasure> m = measure_saves(plan, [&](std::size_t) { return memory_save(save); });
    ASSERT_EQ(m.size(), 5u);
    const bool same[] = {true, false, false, false, false};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m[i].same, same[i]) << entries[i];
        EXPECT_EQ(m[i].bytes, 3u);
        EXPECT_EQ(m[i].crc, 0x352441c2u) << entries[i];  // CRC-32 of "abc"
    }
    EXPECT_EQ(m[0].replaced_crc, 0x352441c2u);
    EXPECT_EQ(m[1].replaced_crc, 0xed82cd11u) << "the whole longer file";  // CRC-32 of "abcd"
}

}  // namespace
}  // namespace sfe

namespace sfe {
namespace {

// A folder on the way swapped for a link after the plan: nothing is
// written through the link, by the placing or by its undo.
TEST(PlaceThroughHeldFolder, ALinkSwappedInAfterThePlanSendsNothingElsewhere) {
    ScratchDir scratch;
    const fs::path dest = scratch / "dest", outside = scratch / "outside";
    fs::create_directories(dest / "sub");
    fs::create_directories(outside);
    write_file(dest / "first.sav", "old first");
    std::map<std::string, std::string> saves = {{"first.sav", "new first"}, {"sub/a.sav", "new a"}};
    const PlacePlan plan = plan_placement(dest, {{"first.sav", 9}, {"sub/a.sav", 5}}, {});
    ASSERT_FALSE(plan.refused());
    ArchiveOptions options;
    options.folder = scratch.path();
    const PlaceBackup backup = write_place_backup(plan, "held_26_before-place_2024-03-05_14_07_09", options, "");
    fs::remove(dest / "sub");
    if (!test::make_link(outside, dest / "sub")) GTEST_SKIP() << "no link to a folder can be made here";
    PlaceFilesOptions o;
    o.backup = &backup;
    PlaceOutcome r = place_files(plan, [&](std::size_t i) { return memory_save(saves.at(plan.files[i].entry)); }, o);
    EXPECT_FALSE(r.done());
    EXPECT_NE(r.failure.value_or("").find("is no folder now"), std::string::npos) << r.failure.value_or("");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(read_file(dest / "first.sav"), "old first") << "the file placed before is put back";
    EXPECT_TRUE(r.not_restored.empty());
}

}  // namespace
}  // namespace sfe
