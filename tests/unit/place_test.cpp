// savefile-store place in-process: which entry names may be placed, the plan
// a destination folder gives, and the undo of a placing that fails part-way.
#include "errors.hpp"
#include "platform/held_folder.hpp"
#include "platform/system.hpp"
#include "core/place/place_backup.hpp"
#include "core/place/place_files.hpp"
#include "core/place/place_plan.hpp"
#include "core/place/place_source.hpp"
#include "store_cli/command_line.hpp"
#include "store_cli/common/archive_record.hpp"
#include "store_cli/common/exit_status.hpp"
#include "store_cli/place/place_command.hpp"
#include "text.hpp"
#include "support/assertions.hpp"
#include "support/links.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"
#include "support/tree_digest.hpp"
#include "support/zip_builder.hpp"
#include "zip/crc32.hpp"
#include "zip/entry_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;
using Action = PlannedFile::Action;

TEST(PlaceEntryName, OnlyPlainComponentsArePlaced) {
    struct Case {
        const char* name;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"Profile1.sav", std::nullopt},
        {"Slot 1/data", std::nullopt},
        {"savedata/DATA.DAT", std::nullopt},
        {"", "the name is empty"},
        {"../outside", "the name has a \"..\" component"},
        {"a/../../outside", "the name has a \"..\" component"},
        {"./a", "the name has a \".\" component"},
        {"/etc/passwd", "the name is an absolute path"},
        {"C:evil", "the name starts with a drive"},
        {"a\\..\\b", "the name holds a backslash"},
        {"a//b", "the name has an empty component"},
        {"a/", "the name has an empty component"},
        {"file:stream", "the name holds a colon"},
        {"bell\x07", "the name holds a control character"},
    };
    for (const Case& c : cases) EXPECT_EQ(unsafe_entry_name(c.name), c.reason) << c.name;
}

TEST(PlaceEntryName, NeverPlacedByNameOrByFolder) {
    const std::string_view rules[] = {"local_settings.json", "SYSTEMSAVEDATA00", "SYSTEMSAVEDATA00/"};
    struct Case {
        const char* entry;
        bool never;
    };
    const Case cases[] = {
        {"local_settings.json", true},
        {"LOCAL_SETTINGS.JSON", true},              // Windows takes it for the same file
        {"SYSTEMSAVEDATA00", true},
        {"SYSTEMSAVEDATA00/SYSTEMSAVEDATA00", true},  // and what lies in it
        {"SYSTEMSAVEDATA001", false},
        {"SAVEDATA00/SAVEDATA00", false},
        {"slot/local_settings.json", false},        // only the name given, where it is given
    };
    for (const Case& c : cases) EXPECT_EQ(is_never_placed(c.entry, rules), c.never) << c.entry;
}

TEST(PlacePlanning, EachEntryByWhatItsDestinationHoldsNow) {
    ScratchDir scratch;
    const fs::path dest = scratch / "dest";
    fs::create_directories(dest / "folder.sav");
    write_file(dest / "old.sav", "four");
    write_file(dest / "file", "x");
    fs::create_directories(dest / "sub");
    write_file(dest / "sub" / "in.sav", "12");
    // Wine shows a Linux link to a file as that file: these cases run where
    // the system shows links (the held folder's own tests run the Wine ones).
    const bool links = !platform::windows && test::make_link(dest / "sub", dest / "linked") &&
                       test::make_link(dest / "old.sav", dest / "link.sav");
    struct Case {
        std::string entry;
        Action action;
        fs::path destination;  // relative to dest; empty: none
        bool needs_links = false;
    };
    const std::vector<Case> cases = {
        {"new.sav", Action::add, "new.sav"},
        {"old.sav", Action::replace, "old.sav"},
        {"folder.sav", Action::refused, "folder.sav"},
        {"sub/in.sav", Action::replace, "sub/in.sav"},
        {"missing/deeper/new.sav", Action::add, "missing/deeper/new.sav"},
        {"file/x.sav", Action::refused, "file/x.sav"},
        {"../escape.sav", Action::refused, ""},
        {"OLD.SAV", Action::refused, "old.sav"},  // after old.sav: the same file on Windows
        {"settings.ini", Action::never_placed, "settings.ini"},
        {"linked/in.sav", Action::refused, "linked/in.sav", true},
        {"link.sav", Action::refused, "link.sav", true},
    };
    std::vector<PlaceItem> items;
    for (const Case& c : cases)
        if (links || !c.needs_links) items.push_back({c.entry, 7});
    const std::string_view never[] = {"settings.ini"};
    const std::string before = test::tree_digest(dest);
    PlacePlan plan = plan_placement(dest, items, never);
    EXPECT_EQ(test::tree_digest(dest), before) << "planning changes nothing";
    ASSERT_EQ(plan.files.size(), items.size());
    std::size_t i = 0;
    for (const Case& c : cases) {
        if (!links && c.needs_links) continue;
        const PlannedFile& f = plan.files[i++];
        EXPECT_EQ(f.entry, c.entry);
        EXPECT_EQ(action_name(f.action), std::string(action_name(c.action))) << c.entry << ": " << f.reason;
        EXPECT_EQ(f.destination, c.destination.empty() ? fs::path() : dest / c.destination) << c.entry;
        EXPECT_EQ(f.bytes, 7u);
        EXPECT_EQ(f.reason.empty(), c.action == Action::add || c.action == Action::replace) << c.entry;
    }
    EXPECT_EQ(plan.files[1].replaced_bytes, 4u);
    EXPECT_TRUE(plan.refused());
    EXPECT_THROW(plan_placement(dest / "old.sav", items, never), Error);
}

TEST(PlacePlanning, TellsWhatItKnowsOfEachReplacedFile) {
    ScratchDir scratch;
    const fs::path dest = scratch / "dest";
    using P = fs::perms;
    write_file(dest / "read-only.sav", "ro");
    fs::permissions(dest / "read-only.sav", P::owner_read | P::group_read | P::others_read);
    write_file(dest / "private.sav", "private");
    fs::permissions(dest / "private.sav", P::owner_read | P::owner_write | P::group_read);
    write_file(dest / "linked.sav", "two names");
    fs::create_hard_link(dest / "linked.sav", dest / "other-name.sav");
    write_file(dest / "Slot.sav", "slot");
    write_file(dest / path_from_utf8("\xC3\x84rger.sav"), "u");  // Ärger.sav
    write_file(dest / "Saves" / "in.sav", "in");
    struct Case {
        std::string entry;
        Action action;
        fs::path destination;  // relative to dest
        std::vector<std::string> notes;  // a part of each note, in order
    };
    const std::vector<Case> cases = {
        {"read-only.sav", Action::replace, "read-only.sav", {"is read-only; the placed file is made read-only too"}},
        {"private.sav", Action::replace, "private.sav", {}},
        {"linked.sav", Action::replace, "linked.sav", {"has 2 names (hard links)"}},
        // Windows and Proton open "Slot.sav" for "SLOT.SAV": it is replaced,
        // under its own name.
        {"SLOT.SAV", Action::replace, "Slot.sav", {"\"SLOT.SAV\" differs only in case from \"Slot.sav\""}},
        {"saves/in.sav", Action::replace, "Saves/in.sav", {"it goes into that folder"}},
        {"SAVES/new.sav", Action::add, "Saves/new.sav", {"it goes into that folder"}},
        {"slot.sav", Action::refused, "Slot.sav", {}},  // one file with SLOT.SAV
        // Not only ASCII letters: "ärger.sav" is "Ärger.sav" for Windows.
        {"\xC3\xA4rger.sav", Action::replace, path_from_utf8("\xC3\x84rger.sav"), {"differs only in case"}},
        {"new-\xC3\x84.sav", Action::add, path_from_utf8("new-\xC3\x84.sav"), {}},
        {"NEW-\xC3\xA4.SAV", Action::refused, path_from_utf8("NEW-\xC3\xA4.SAV"), {}},  // as the one before
    };
    std::vector<PlaceItem> items;
    for (const Case& c : cases) items.push_back({c.entry, 1});
    const PlacePlan plan = plan_placement(dest, items, {});
    ASSERT_EQ(plan.files.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const PlannedFile& f = plan.files[i];
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(action_name(f.action), std::string(action_name(c.action))) << f.reason;
        EXPECT_EQ(f.destination, dest / c.destination);
        ASSERT_EQ(f.notes.size(), c.notes.size()) << (f.notes.empty() ? "" : f.notes.front());
        for (std::size_t n = 0; n < c.notes.size(); ++n) EXPECT_TRUE(test::contains(f.notes[n], c.notes[n])) << f.notes[n];
        if (f.action == Action::replace) {
            // The facts a run checks before it renames over the file.
            const platform::EntryStatus now = platform::entry_status(f.destination);
            EXPECT_TRUE(now.unchanged_since(f.replaced_status));
            EXPECT_EQ(f.replaced_bytes, now.size);
            EXPECT_EQ(f.replaced_read_only(), c.entry == "read-only.sav");
        } else {
            EXPECT_EQ(f.replaced_status.kind, platform::EntryKind::absent);
        }
    }
    EXPECT_EQ(plan.files[2].replaced_status.links, 2u);
    if (!platform::windows) {
        EXPECT_EQ(plan.files[1].replaced_permissions, P::owner_read | P::owner_write | P::group_read);
    }
}

TEST(PlacePlanning, NamesThatDifferOnlyInCaseAreSeveralFilesHereButOneForWindows) {
    if (platform::windows) GTEST_SKIP() << "Windows keeps one file of such names";
    ScratchDir scratch;
    const fs::path dest = scratch / "dest";
    write_file(dest / "a.sav", "lower");
    write_file(dest / "A.sav", "upper");
    const PlacePlan plan = plan_placement(dest, {{"a.SAV", 1}, {"A.sav", 1}}, {});
    // No way to know which one the game opens: nothing is placed.
    EXPECT_EQ(action_name(plan.files[0].action), std::string("refused"));
    EXPECT_TRUE(test::contains(plan.files[0].reason, "several files here")) << plan.files[0].reason;
    // The name itself is there: it is the file the game finds first.
    EXPECT_EQ(action_name(plan.files[1].action), std::string("replace"));
}

// Bytes in memory that request a stop (as SIGTERM would) once they are read
// to their end.
class StopAtEnd : public MemorySource {
public:
    explicit StopAtEnd(const std::string& bytes) : MemorySource(bytes.data(), bytes.size()) {}
    std::size_t read(std::uint8_t* buf, std::size_t n) override {
        const std::size_t k = MemorySource::read(buf, n);
        if (k == 0) request_stop(StopRequest::terminate);
        return k;
    }
};

// Bytes in memory as the source of a placed file, or a failure when opened.
class Saves {
public:
    std::map<std::string, std::string> bytes;
    std::optional<std::string> fail_on;  // opening this entry fails
    // Called as an entry is opened, just before it is written: what a game
    // or Steam does meanwhile.
    std::function<void(const std::string& entry)> on_open;
    // A stop request comes as this entry's last byte has been read: while
    // it is flushed, before its rename.
    std::optional<std::string> stop_at_end_of;

    OpenSave opener(const PlacePlan& plan) {
        return [this, &plan](std::size_t i) -> std::unique_ptr<EntrySource> {
            const std::string& entry = plan.files[i].entry;
            if (on_open) on_open(entry);
            if (fail_on == entry) throw Error(ErrorKind::Io, "cannot read " + entry);
            const std::string& b = bytes.at(entry);
            if (stop_at_end_of == entry) return std::make_unique<StopAtEnd>(b);
            return std::make_unique<MemorySource>(b.data(), b.size());
        };
    }
};

TEST(PlaceFiles, AFailurePartWayLeavesTheFolderAsItWas) {
    // In the order placed: a file replaced, a file added in a new folder,
    // then the failure; each step before it is undone.
    ScratchDir scratch;
    const fs::path dest = scratch / "dest", backups = scratch / "backups";
    fs::create_directories(backups);
    fs::create_directories(dest / "keep");
    write_file(dest / "a.sav", "old a");
    write_file(dest / "keep" / "other", "untouched");
    fs::permissions(dest / "a.sav", fs::perms::owner_read | fs::perms::owner_write);
    // Times that a file written now would not have (where the system lets them be set).
    std::error_code ignored;
    fs::last_write_time(dest / "a.sav", fs::file_time_type::clock::now() - std::chrono::hours(50), ignored);
    fs::last_write_time(dest, fs::file_time_type::clock::now() - std::chrono::hours(30), ignored);
    Saves saves;
    saves.bytes = {{"a.sav", "new a, longer"}, {"new/b.sav", "b"}, {"c.sav", "c"}};
    std::vector<PlaceItem> items = {{"a.sav", 13}, {"new/b.sav", 1}, {"c.sav", 1}};
    const PlacePlan plan = plan_placement(dest, items, {});
    ASSERT_FALSE(plan.refused());
    ArchiveOptions options;
    options.folder = backups;
    const PlaceBackup backup = write_place_backup(plan, "game_26_before-place_2024-03-05_14_07_09", options, "");
    EXPECT_EQ(backup.entries, std::vector<std::string>{"a.sav"});
    EXPECT_EQ(backup.path, backups / "game_26_before-place_2024-03-05_14_07_09.zip");

    const std::string before = test::tree_digest(dest);
    // A save that cannot be read: every file is written before the first
    // rename, so nothing was placed, and no temporary file is left.
    saves.fail_on = "c.sav";
    PlaceOutcome unread = place_files(plan, saves.opener(plan), {&backup, std::nullopt, std::nullopt, std::vector<SaveMeasure>()});
    EXPECT_EQ(unread.failure, "cannot read c.sav");
    EXPECT_TRUE(unread.placed.empty());
    EXPECT_TRUE(unread.not_restored.empty());
    EXPECT_EQ(test::tree_digest(dest), before);

    // A failure between the renames (c.sav appears meanwhile): the files
    // renamed before it are undone.
    saves.fail_on.reset();
    saves.on_open = [&](const std::string& entry) {
        if (entry == "c.sav") write_file(dest / "c.sav", "the game's");
    };
    PlaceOutcome failed = place_files(plan, saves.opener(plan), {&backup, std::nullopt, std::nullopt, std::vector<SaveMeasure>()});
    saves.on_open = nullptr;
    EXPECT_FALSE(failed.done());
    EXPECT_TRUE(test::contains(failed.failure.value_or(""), "appeared while the saves were placed")) << *failed.failure;
    EXPECT_EQ(failed.placed, (std::vector<fs::path>{dest / "a.sav", dest / "new" / "b.sav"}));
    EXPECT_TRUE(failed.not_restored.empty());
    EXPECT_EQ(read_file(dest / "c.sav"), "the game's");
    fs::remove(dest / "c.sav");
    EXPECT_EQ(test::tree_digest(dest), before);

    // Planned again: the file put back is written anew, another file than
    // the one the first plan saw.
    const PlacePlan again = plan_placement(dest, items, {});
    PlaceOutcome done = place_files(again, saves.opener(again), {&backup, std::nullopt, std::nullopt, std::vector<SaveMeasure>()});
    EXPECT_TRUE(done.done()) << done.failure.value_or("");
    EXPECT_EQ(read_file(dest / "a.sav"), "new a, longer");
    EXPECT_EQ(read_file(dest / "new" / "b.sav"), "b");
    EXPECT_EQ(read_file(dest / "c.sav"), "c");
    EXPECT_EQ(read_file(dest / "keep" / "other"), "untouched");
    EXPECT_EQ(test::names_in(dest), (std::set<std::string>{"a.sav", "c.sav", "keep", "new"}));
}

TEST(PlaceFiles, AStopRequestAfterAFileUndoesIt) {
    ScratchDir scratch;
    const fs::path dest = scratch / "dest";
    fs::create_directories(dest);
    Saves saves;
    saves.bytes = {{"a.sav", "a"}, {"b.sav", "b"}};
    const PlacePlan plan = plan_placement(dest, {{"a.sav", 1}, {"b.sav", 1}}, {});
    const std::string before = test::tree_digest(dest);
    PlaceFilesOptions stop_after_one;
    stop_after_one.stop_after = 1;
    PlaceOutcome stopped = place_files(plan, saves.opener(plan), stop_after_one);
    forget_stop_request();
    EXPECT_EQ(stopped.stop, StopRequest::terminate);
    EXPECT_EQ(stopped.placed, std::vector<fs::path>{dest / "a.sav"});
    EXPECT_TRUE(stopped.not_restored.empty());
    EXPECT_EQ(test::tree_digest(dest), before);
}

TEST(PlaceFiles, AnUndoneFileThatHadOtherNamesIsToldApart) {
    // Its bytes come back under its name, but not as the file its other
    // name (a hard link) still is: the outcome says which files.
    ScratchDir scratch;
    const fs::path dest = scratch / "dest", backups = scratch / "backups";
    fs::create_directories(backups);
    write_file(dest / "linked.sav", "old");
    fs::create_hard_link(dest / "linked.sav", dest / "other-name.sav");
    write_file(dest / "plain.sav", "old");
    Saves saves;
    saves.bytes = {{"linked.sav", "new"}, {"plain.sav", "new"}, {"c.sav", "c"}};
    // c.sav appears before its rename: the placing fails there.
    saves.on_open = [&](const std::string& entry) {
        if (entry == "c.sav") write_file(dest / "c.sav", "the game's");
    };
    const PlacePlan plan = plan_placement(dest, {{"linked.sav", 3}, {"plain.sav", 3}, {"c.sav", 1}}, {});
    ArchiveOptions options;
    options.folder = backups;
    const PlaceBackup backup = write_place_backup(plan, "game_before-place", options, "");
    const PlaceOutcome failed =
        place_files(plan, saves.opener(plan), {&backup, std::nullopt, std::nullopt, std::vector<SaveMeasure>()});
    EXPECT_FALSE(failed.done());
    EXPECT_TRUE(failed.not_restored.empty());
    EXPECT_EQ(failed.unlinked, std::vector<fs::path>{dest / "linked.sav"});
    for (const char* name : {"linked.sav", "other-name.sav", "plain.sav"}) EXPECT_EQ(read_file(dest / name), "old");
}

TEST(PlaceFiles, AStopWhileTheLastFileIsFlushedIsObeyedBeforeItsRename) {
    // The last file written whole, the stop request comes: nothing is
    // renamed any more, and what was placed before is undone.
    ScratchDir scratch;
    const fs::path dest = scratch / "dest", backups = scratch / "backups";
    fs::create_directories(backups);
    write_file(dest / "b.sav", "old b");
    Saves saves;
    saves.bytes = {{"a.sav", "a"}, {"b.sav", "new b"}};
    saves.stop_at_end_of = "b.sav";
    const PlacePlan plan = plan_placement(dest, {{"a.sav", 1}, {"b.sav", 5}}, {});
    ArchiveOptions options;
    options.folder = backups;
    const PlaceBackup backup = write_place_backup(plan, "game_before-place", options, "");
    const std::string before = test::tree_digest(dest);
    const PlaceOutcome stopped =
        place_files(plan, saves.opener(plan), {&backup, std::nullopt, std::nullopt, std::vector<SaveMeasure>()});
    forget_stop_request();
    EXPECT_EQ(stopped.stop, StopRequest::terminate);
    EXPECT_EQ(std::count(stopped.placed.begin(), stopped.placed.end(), dest / "b.sav"), 0);
    EXPECT_TRUE(stopped.not_restored.empty());
    EXPECT_EQ(test::tree_digest(dest), before);
}

// Standard output that fails from a line on (a closed pipe; on Windows an
// error, not a signal).
class OutputFailsFrom : public test::TestConsole {
public:
    explicit OutputFailsFrom(std::string start) : start_(std::move(start)) {}
    void print(std::string_view line) override {
        if (failing_ || line.starts_with(start_)) {
            failing_ = true;
            throw Error(ErrorKind::Io, "cannot write to standard output: Broken pipe");
        }
        TestConsole::print(line);
    }

private:
    std::string start_;
    bool failing_ = false;
};

TEST(PlaceSaves, OutputThatFailsOnceEveryFileIsPlacedChangesNothing) {
    // The placing is done: an output failure then is a warning, the status
    // stays that of the placing, and the files stay placed.
    struct Case {
        const char* what;
        std::vector<std::string> more;  // options
        const char* fails_from;         // the first line that cannot be written
    };
    const std::vector<Case> cases = {
        {"the report's list of files", {}, "placed "},
        {"the JSON document", {"--json"}, "{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        const fs::path root = scratch / "Packages", dest = scratch / "dest";
        test::StoreWriter store(root);
        store.game("Hades").user("1A_2B").container("Hades").file("Profile1.sav", "new").file("Profile2.sav", "two");
        store.write();
        write_file(dest / "Profile1.sav", "old");
        fs::create_directories(scratch / "backups");
        std::vector<std::string> args = {"place", "--packages", path_text(root), "--into", path_text(dest),
                                         "--backup-dir", path_text(scratch / "backups")};
        args.insert(args.end(), c.more.begin(), c.more.end());
        StoreCommand command = parse_store_command_line(args, root, root);
        const auto* request = std::get_if<PlaceRequest>(&command);
        ASSERT_NE(request, nullptr) << std::get<CommandLineReply>(command).text;
        PlaceMachine machine;
        machine.steam_running = [] { return false; };
        machine.placings = scratch / "placings";
        OutputFailsFrom console(c.fails_from);
        EXPECT_EQ(place_saves(*request, console, {}, machine), status_done) << console.out() << console.err();
        EXPECT_EQ(read_file(dest / "Profile1.sav"), "new");
        EXPECT_EQ(read_file(dest / "Profile2.sav"), "two");
        if (c.more.empty()) {
            EXPECT_TRUE(test::contains(console.err(), "the saves are placed, but the output failed: cannot write"))
                << console.err();
        }
    }
}

// A file written anew under the same name, with the same size and time as
// the one it takes the place of (a game writes a save beside it and renames
// it over it, then sets its time): only its identity tells it from the
// file the run saw.
void swap_in_same_size_and_time(const fs::path& file, const std::string& bytes) {
    ASSERT_EQ(bytes.size(), fs::file_size(file));
    const fs::file_time_type time = fs::last_write_time(file);
    const fs::path beside = file.parent_path() / "swapped-in.tmp";
    write_file(beside, bytes);
    fs::last_write_time(beside, time);
    fs::rename(beside, file);
}

TEST(PlaceFiles, AFileWrittenAnewWithTheSameSizeAndTimeIsNeverReplacedNorRemoved) {
    // Before a rename over a file, and before each step of the undo, the
    // file must be the very one seen: its identity too, not only its size
    // and time.
    struct Case {
        const char* what;
        const char* swapped;      // the file swapped for another
        const char* when_opened;  // as this save is opened (before any rename) ...
        const char* when_placed;  // ... or as this one is placed, and a stop request then
        bool not_restored;        // named as not put back (else: the failure names it)
    };
    const std::vector<Case> cases = {
        {"the file to replace, before its rename", "b.sav", "b.sav", nullptr, false},
        {"a file replaced, before the undo puts it back", "a.sav", nullptr, "a.sav", true},
        {"a file added, before the undo removes it", "c.sav", nullptr, "c.sav", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        const fs::path dest = scratch / "dest", backups = scratch / "backups";
        fs::create_directories(backups);
        write_file(dest / "a.sav", "old a");
        write_file(dest / "b.sav", "old b");
        std::error_code ignored;
        for (const char* name : {"a.sav", "b.sav"})
            fs::last_write_time(dest / name, fs::file_time_type::clock::now() - std::chrono::hours(50), ignored);
        Saves saves;
        saves.bytes = {{"a.sav", "new a"}, {"b.sav", "new b"}, {"c.sav", "new c"}, {"d.sav", "new d"}};
        const PlacePlan plan = plan_placement(dest, {{"a.sav", 5}, {"b.sav", 5}, {"c.sav", 5}, {"d.sav", 5}}, {});
        ASSERT_FALSE(plan.refused());
        ArchiveOptions options;
        options.folder = backups;
        const PlaceBackup backup = write_place_backup(plan, "game_before-place", options, "");
        const std::string swapped_bytes = "GAME!";
        saves.on_open = [&](const std::string& entry) {
            if (c.when_opened && entry == c.when_opened) swap_in_same_size_and_time(dest / c.swapped, swapped_bytes);
        };
        PlaceFilesOptions o{&backup, std::nullopt, std::nullopt, std::vector<SaveMeasure>()};
        o.on_placed = [&](const fs::path& placed) {
            if (c.when_placed && placed == dest / c.when_placed) {
                swap_in_same_size_and_time(dest / c.swapped, swapped_bytes);
                request_stop(StopRequest::terminate);
            }
        };
        const PlaceOutcome outcome = place_files(plan, saves.opener(plan), o);
        forget_stop_request();
        ASSERT_FALSE(outcome.done());
        // The game's write is there, whatever else happened.
        EXPECT_EQ(read_file(dest / c.swapped), swapped_bytes);
        if (c.not_restored) {
            ASSERT_EQ(outcome.not_restored.size(), 1u) << *outcome.failure;
            EXPECT_EQ(outcome.not_restored[0].path, dest / c.swapped);
            EXPECT_TRUE(test::contains(outcome.not_restored[0].what, "not the file this run placed"))
                << outcome.not_restored[0].what;
        } else {
            EXPECT_TRUE(outcome.not_restored.empty());
            EXPECT_TRUE(test::contains(*outcome.failure, path_text(dest / c.swapped))) << *outcome.failure;
            EXPECT_TRUE(test::contains(*outcome.failure, "changed since its backup was taken")) << *outcome.failure;
        }
        // Everything else is as it was, and no temporary file is left.
        for (const char* name : {"a.sav", "b.sav"}) {
            if (std::string(name) == c.swapped) continue;
            EXPECT_EQ(read_file(dest / name), std::string("old ") + name[1 - 1]);
        }
        std::set<std::string> names = {"a.sav", "b.sav"};
        names.insert(c.swapped);
        EXPECT_EQ(test::names_in(dest), names);
    }
}

// An archive of Hades's saves whose entry `damaged` (if any) has one byte of
// its data changed after it was written: its CRC-32 no longer fits.
fs::path hades_archive(const fs::path& folder, const std::map<std::string, std::string>& saves,
                       const std::string& damaged = "") {
    test::ZipBuild zip;
    for (const auto& [name, data] : saves) zip.entries.push_back({.name = name, .data = data});
    std::vector<std::uint8_t> bytes = test::build_zip(zip);
    std::string text(bytes.begin(), bytes.end());
    if (!damaged.empty()) {
        const std::size_t at = text.find(saves.at(damaged));
        EXPECT_NE(at, std::string::npos);
        text[at] ^= 0x20;
    }
    const fs::path archive = folder / "hades_Ann_2024-03-05_14_07_09.zip";
    write_file(archive, text);
    return archive;
}

TEST(PlaceFromArchive, ASavesBytesAreCheckedAsTheyAreReadNotBefore) {
    // The real run leaves each save's CRC-32 to the reading that places it,
    // so that a large save is read once; what it knows before reading (the
    // CRC-32 of the record) is the archive's.
    ScratchDir scratch;
    const std::map<std::string, std::string> saves = {{"Profile1.sav", "first save"}, {"Profile2.sav", "second save"}};
    const fs::path archive = hades_archive(scratch.path(), saves, "Profile2.sav");
    try {
        saves_from_archive(archive, std::nullopt);
        ADD_FAILURE() << "a damaged archive checked whole passed";
    } catch (const Error& e) {
        EXPECT_TRUE(test::contains(e.what(), "is damaged")) << e.what();
    }
    const PlaceSource s = saves_from_archive(archive, std::nullopt, StoredData::left_to_reader);
    ASSERT_EQ(s.items.size(), 2u);
    EXPECT_EQ(s.items[0].crc, crc32_update(0, reinterpret_cast<const std::uint8_t*>("first save"), 10));
    auto read_all = [&](std::size_t i) {
        std::unique_ptr<EntrySource> source = s.open(i);
        std::string out;
        std::uint8_t buf[4];  // several reads, the last one at the end
        for (std::size_t k; (k = source->read(buf, sizeof buf)) != 0;) out.append(reinterpret_cast<char*>(buf), k);
        return out;
    };
    EXPECT_EQ(read_all(0), "first save");
    try {
        read_all(1);
        ADD_FAILURE() << "the damaged save was read without a failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Archive);
        EXPECT_TRUE(test::contains(e.what(), "is damaged: its entry \"Profile2.sav\" does not have its CRC-32"))
            << e.what();
    }
}

TEST(PlaceSaves, ADamagedSaveFoundWhileTheSavesAreWrittenPlacesNothing) {
    // The file in place of Profile1.sav is to be replaced, Profile2.sav
    // added; Profile3.sav's bytes are damaged in the archive. Whether the
    // damaged save is written or compared with a file that holds its bytes
    // (which it must never be taken for), nothing is placed and every file
    // stays as it was.
    struct Case {
        const char* what;
        std::map<std::string, std::string> there;  // in the folder before
    };
    const std::vector<Case> cases = {
        {"the damaged save is added", {{"Profile1.sav", "old one"}}},
        {"the damaged save's bytes are there already", {{"Profile1.sav", "old one"}, {"Profile3.sav", "Third save"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        const fs::path dest = scratch / "dest";
        fs::create_directories(dest);
        fs::create_directories(scratch / "backups");
        for (const auto& [name, data] : c.there) write_file(dest / name, data);
        const fs::path archive = hades_archive(
            scratch.path(), {{"Profile1.sav", "new one"}, {"Profile2.sav", "two"}, {"Profile3.sav", "third save"}},
            "Profile3.sav");
        StoreCommand command = parse_store_command_line({"place", "--from", path_text(archive), "--into",
                                                         path_text(dest), "--backup-dir", path_text(scratch / "backups")},
                                                        scratch.path(), scratch.path());
        const auto* request = std::get_if<PlaceRequest>(&command);
        ASSERT_NE(request, nullptr) << std::get<CommandLineReply>(command).text;
        PlaceMachine machine;
        machine.steam_running = [] { return false; };
        machine.placings = scratch / "placings";
        test::TestConsole console;
        EXPECT_EQ(place_saves(*request, console, {}, machine), status_failed) << console.out() << console.err();
        EXPECT_TRUE(test::contains(console.err(), "is damaged: its entry \"Profile3.sav\"")) << console.err();
        std::set<std::string> names;
        for (const auto& [name, data] : c.there) {
            names.insert(name);
            EXPECT_EQ(read_file(dest / name), data);
        }
        EXPECT_EQ(test::names_in(dest), names);
    }
}

TEST(PlaceFiles, ASaveIsSameOnlyWhenTheFileHoldsAllOfItsBytes) {
    // A save whose CRC-32 its source knows is read only as far as it is
    // compared with the file it would replace; the file is read whole, for
    // the record's CRC-32.
    struct Case {
        const char* what;
        std::string save, there;
        bool same;
    };
    const std::vector<Case> cases = {
        {"the same bytes", "saved bytes", "saved bytes", true},
        {"the last byte differs", "saved bytes", "saved bytez", false},
        {"the first byte differs", "saved bytes", "Saved bytes", false},
        {"the file is shorter", "saved bytes", "saved", false},
        {"the file is longer", "saved bytes", "saved bytes and more", false},
        {"both empty", "", "", true},
    };
    auto crc_of = [](const std::string& s) {
        return crc32_update(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    for (const Case& c : cases) {
        for (const bool known : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (known ? ", its CRC-32 known" : ", its CRC-32 found by reading"));
            ScratchDir scratch;
            write_file(scratch / "Profile1.sav", c.there);
            PlaceItem item{"Profile1.sav", c.save.size()};
            if (known) item.crc = crc_of(c.save);
            const PlacePlan plan = plan_placement(scratch.path(), {item}, {});
            ASSERT_EQ(action_name(plan.files.at(0).action), std::string("replace"));
            Saves saves;
            saves.bytes["Profile1.sav"] = c.save;
            const std::vector<SaveMeasure> m = measure_saves(plan, saves.opener(plan));
            EXPECT_EQ(m.at(0).same, c.same);
            EXPECT_EQ(m[0].bytes, c.save.size());
            EXPECT_EQ(m[0].crc, crc_of(c.save));
            EXPECT_EQ(m[0].replaced_crc, crc_of(c.there));
        }
    }
}

TEST(PlaceFromArchive, OnlySavesAsTheGamesRuleNamesThemArePlaced) {
    // A raw export holds the store's containers, not the saves; another
    // game's archive holds names the game's rule never gives. Both are the
    // wrong input: refused, naming what to give instead.
    const std::string hades_package(*package_of("Hades"));
    ArchiveRecord exported{hades_package, "1A_2B", "Ann", "2024-03-05 14:07:09"};
    ArchiveRecord raw = exported;
    raw.raw = true;
    struct Case {
        const char* what;
        std::string name;
        std::string comment;
        std::vector<std::string> entries;
        std::optional<std::string> game;   // --game
        const char* refused;               // part of the refusal; nullptr: placed
    };
    const std::vector<Case> cases = {
        {"export's archive", "my saves.zip", archive_record_comment(exported), {"Profile1.sav"}, std::nullopt, nullptr},
        {"export's raw archive", "my saves.zip", archive_record_comment(raw), {"Hades/Profile1.sav"}, std::nullopt,
         "(export --raw)"},
        {"a raw archive of before its record said so", "hades_Ann_2024-03-05_14_07_09.zip", "",
         {"Hades/Profile1.sav"}, std::nullopt, "as export --raw writes them?"},
        {"Starfield's raw containers", "my saves.zip", "", {"Saves/Autosave.sfs/BETHESDAPFH"},
         std::string("Starfield"), "which is no name Starfield's saves have"},
        {"Starfield's saves", "my saves.zip", "", {"Autosave.sfs", "Save2.sfs"}, std::string("Starfield"), nullptr},
        {"Hades's archive given as Starfield's", "hades_Ann_2024-03-05_14_07_09.zip", "", {"Profile1.sav"},
         std::string("Starfield"), "holds saves of Hades (its name says so), not of Starfield"},
        {"Hades's archive given as Hades's", "hades_Ann_2024-03-05_14_07_09.zip", "", {"Profile1.sav"},
         std::string("Hades"), nullptr},
        {"a name without the suffix the rule appends", "my saves.zip", "", {"Slot1"}, std::string("Atomic Heart"),
         "\"Slot1\", which is no name Atomic Heart's saves have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        test::ZipBuild zip;
        for (const std::string& e : c.entries) zip.entries.push_back({.name = e, .data = "bytes of " + e});
        zip.comment = c.comment;
        const std::vector<std::uint8_t> bytes = test::build_zip(zip);
        write_file(scratch / c.name, std::string(bytes.begin(), bytes.end()));
        if (c.refused) {
            try {
                saves_from_archive(scratch / c.name, c.game);
                ADD_FAILURE() << "placed";
            } catch (const NotPlaceableArchive& e) {
                EXPECT_TRUE(test::contains(e.what(), c.refused)) << e.what();
                EXPECT_TRUE(test::contains(e.what(), "nothing was written")) << e.what();
            }
        } else {
            const PlaceSource s = saves_from_archive(scratch / c.name, c.game);
            EXPECT_EQ(s.items.size(), c.entries.size());
        }
    }
}

}  // namespace
}  // namespace sfe
