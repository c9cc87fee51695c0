// savefile-store place in-process: which entry names may be placed, the plan
// a destination folder gives, and the undo of a placing that fails part-way.
#include "errors.hpp"
#include "platform/held_folder.hpp"
#include "platform/system.hpp"
#include "core/place/place_backup.hpp"
#include "core/place/place_files.hpp"
#include "core/place/place_plan.hpp"
#include "text.hpp"
#include "support/assertions.hpp"
#include "support/links.hpp"
#include "support/scratch_dir.hpp"
#include "support/tree_digest.hpp"
#include "zip/entry_source.hpp"

#include <gtest/gtest.h>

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

// Bytes in memory as the source of a placed file, or a failure when opened.
class Saves {
public:
    std::map<std::string, std::string> bytes;
    std::optional<std::string> fail_on;  // opening this entry fails

    OpenSave opener(const PlacePlan& plan) {
        return [this, &plan](std::size_t i) -> std::unique_ptr<EntrySource> {
            const std::string& entry = plan.files[i].entry;
            if (fail_on == entry) throw Error(ErrorKind::Io, "cannot read " + entry);
            const std::string& b = bytes.at(entry);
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
    saves.fail_on = "c.sav";
    PlaceOutcome failed = place_files(plan, saves.opener(plan), {&backup, std::nullopt, std::nullopt, std::vector<SaveMeasure>()});
    EXPECT_FALSE(failed.done());
    EXPECT_EQ(failed.failure, "cannot read c.sav");
    EXPECT_EQ(failed.placed, (std::vector<fs::path>{dest / "a.sav", dest / "new" / "b.sav"}));
    EXPECT_TRUE(failed.not_restored.empty());
    EXPECT_EQ(test::tree_digest(dest), before);

    saves.fail_on.reset();
    PlaceOutcome done = place_files(plan, saves.opener(plan), {&backup, std::nullopt, std::nullopt, std::vector<SaveMeasure>()});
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

}  // namespace
}  // namespace sfe
