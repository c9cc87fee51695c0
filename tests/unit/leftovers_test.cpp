// What a user's save folder holds beyond what its index names: lost
// containers, older file lists, unlisted data files and both files of a
// two-file record; their entry names, sizes, times and order; what is left
// alone and why; and that the scan changes nothing in the store.
#include "errors.hpp"
#include "platform/file.hpp"
#include "store/leftovers.hpp"
#include "store/user_folders.hpp"
#include "support/assertions.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_packages.hpp"
#include "support/tree_digest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::hades;
using test::DataFiles;
using test::guid_from_text;
using test::next_guid;
using test::ScratchDir;
using test::UserSpec;
using Kind = Leftover::Kind;

// Base for the files' times: the specs add small offsets such as t0 + 50, so the expected
// newest-first order can be read straight from the offsets.
constexpr std::int64_t t0 = 1'700'000'000;  // 2023-11-14

const std::string acme = "Acme.Widgets_8x7k2p0q";                    // outside it
const char* user_folder = "1A_2B";

// What one found file must be.
struct Expected {
    // Compared exactly, including any suffix that makes it distinct.
    std::string entry_name;
    // Compared through leftover_kind_name, so a mismatch prints words rather than an enum value.
    Kind kind;
    std::string data;
    std::int64_t modified;
};

// The cast matters: std::tolower is defined only for EOF and values an unsigned char can hold, and
// a plain char may be negative.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Sizes the buffer from size(), then trims it to what read() returned, so a short read shows up as
// a content mismatch rather than as trailing zero bytes.
std::string read_all(const FileRef& ref) {
    std::unique_ptr<InputFile> file = ref.open();
    std::string out(file->size(), '\0');
    out.resize(file->read(out.data(), out.size()));
    return out;
}

// GoogleTest builds a fresh fixture for each test, so the scratch folder and the store counter are
// not shared between tests.
class FindLeftovers : public ::testing::Test {
protected:
    // Writes one user of `package` as `describe` says and returns its folder.
    fs::path write_user(const std::string& package, const std::function<void(UserSpec&)>& describe) {
        // A test may call this repeatedly, as the loops over parts and cases do. The counter gives
        // each call its own root (Packages1, Packages2, ...), so one case's files cannot turn up
        // in another's scan.
        fs::path root = scratch / ("Packages" + std::to_string(++stores_));
        test::StoreWriter store(root);
        // The spec must be filled in before write(), which puts it on disk. Callbacks also use
        // this moment to capture GUIDs and expected results for the test to use afterwards.
        describe(store.package(package).user(user_folder));
        store.write();
        return save_store_path(root, package) / user_folder;
    }

    // Compares position by position, so `expected` must already be in the order the scan returns.
    // Checks only the found files; damage, skips and index faults are left to the caller because
    // several tests expect them.
    static void expect_files(const Leftovers& found, std::vector<Expected> expected) {
        // ASSERT leaves only this function, which is enough to keep the loop from indexing past a
        // shorter result. The calling test carries on.
        ASSERT_EQ(found.files.size(), expected.size()) << names(found);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Leftover& f = found.files[i];
            const Expected& e = expected[i];
            SCOPED_TRACE(e.entry_name);
            EXPECT_EQ(f.entry_name, e.entry_name) << names(found);
            EXPECT_EQ(leftover_kind_name(f.kind), std::string(leftover_kind_name(e.kind)));
            EXPECT_EQ(f.size, e.data.size());
            EXPECT_EQ(f.modified, e.modified);
            EXPECT_EQ(read_all(f.source), e.data);
            // Ties the readable source to the reported container folder: the data file must lie
            // directly inside the folder that the leftover names.
            EXPECT_EQ(f.source.full_path().parent_path().filename().string(), f.container_folder);
        }
        // The total must equal the sum over the files. An empty list gives 0, so this also covers
        // scans that find nothing.
        std::uint64_t bytes = 0;
        for (const Expected& e : expected) bytes += e.data.size();
        EXPECT_EQ(found.bytes(), bytes);
    }

    // Puts the whole scan result in one text for failure messages, so a wrong count or name can be
    // diagnosed without running the test again.
    static std::string names(const Leftovers& found) {
        std::string s = "found:";
        for (const Leftover& f : found.files) s += "\n  " + f.entry_name;
        for (const SkippedFile& f : found.skipped) s += "\n  skipped " + f.relative.generic_string() + ": " + f.reason;
        for (const DamagedList& d : found.damaged) s += "\n  damaged " + d.relative.generic_string() + ": " + d.message;
        return s;
    }

    // Asserts that the scan had nothing to complain about. Kept apart from expect_files so that
    // tests with deliberate damage can check the files alone.
    static void expect_clean(const Leftovers& found) {
        EXPECT_TRUE(found.skipped.empty()) << names(found);
        EXPECT_TRUE(found.damaged.empty()) << names(found);
        EXPECT_EQ(found.index_fault, std::nullopt);
    }

    ScratchDir scratch;
    int stores_ = 0;
};

// Newest first, ties by entry name.
std::vector<Expected> in_order(std::vector<Expected> v) {
    // std::sort is not stable, so the name comparison is what settles equal times, such as the two
    // data files of a two-file record, which differ only by GUID.
    std::sort(v.begin(), v.end(), [](const Expected& a, const Expected& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.entry_name < b.entry_name;
    });
    return v;
}

// One kind of leftover: describes it into a user and says what is found.
struct Part {
    const char* label;
    // Returns the expectation from the same call that edits the spec, because entry names contain
    // GUIDs that exist only once next_guid() has run.
    std::function<std::vector<Expected>(UserSpec&)> add;
};

const Part parts[] = {
    {"an older file list beside the current one, with non-ASCII names",
     [](UserSpec& u) -> std::vector<Expected> {
         // The hex escape can be followed directly by `t` because that is not a hexadecimal digit;
         // an `e` there would be absorbed into the escape.
         auto& c = u.container("Sauvegarde \xC3\xA9t\xC3\xA9");
         // The number selects the current list, container.3 here. Lists with other numbers are the
         // older ones, and their number appears in the entry name as v2 and so on.
         c.number = 3;
         // The literal is split after \xA9 because the next letter, `e`, is a hexadecimal digit
         // and would otherwise become part of the escape. This file has the same name as the older
         // one but is in the current list, so it must not be reported.
         c.file("donn\xC3\xA9" "es \xF0\x9F\x8E\xAE", "current", t0 + 50);
         c.older_list(2).file("donn\xC3\xA9" "es \xF0\x9F\x8E\xAE", "yesterday", t0 + 20);
         return {{"Sauvegarde \xC3\xA9t\xC3\xA9/v2/donn\xC3\xA9" "es \xF0\x9F\x8E\xAE", Kind::OlderList, "yesterday",
                  t0 + 20}};
     }},
    {"a data file that no list names",
     [](UserSpec& u) -> std::vector<Expected> {
         // With no list to supply a name, the data file is reported by its GUID under `unnamed`.
         Guid stray = next_guid();
         u.container("Slot 1").file("data", "named", t0 + 50).unlisted_file(stray, "stray bytes", t0 + 10);
         return {{"Slot 1/unnamed/" + guid_name(stray), Kind::Unlisted, "stray bytes", t0 + 10}};
     }},
    {"a container folder that no index record names",
     [](UserSpec& u) -> std::vector<Expected> {
         // Without an index record there is no container name, so entries start with `lost-` and
         // the folder's GUID. Everything in the folder counts as LostContainer, including the
         // files of older lists and the unlisted file, which would have other kinds in an indexed
         // container.
         auto& c = u.lost_container();
         c.guid = next_guid();
         c.number = 5;
         Guid stray = next_guid();
         // The stray file is empty on purpose: a data file of size 0 is still reported.
         c.file("data", "lost save", t0 + 40).unlisted_file(stray, "", t0 + 5);
         c.older_list(4).file("data", "older lost save", t0 + 30);
         std::string lost = "lost-" + guid_name(*c.guid);
         return {{lost + "/v5/data", Kind::LostContainer, "lost save", t0 + 40},
                 {lost + "/v4/data", Kind::LostContainer, "older lost save", t0 + 30},
                 {lost + "/unnamed/" + guid_name(stray), Kind::LostContainer, "", t0 + 5}};
     }},
    {"a record whose two data files both exist",
     [](UserSpec& u) -> std::vector<Expected> {
         // Nothing tells which of the two files is the right one, so both are reported, each with
         // its own GUID after the name. The ordinary file `kept` in the same list is not.
         auto& c = u.container("Slot 2");
         c.number = 9;
         c.file("kept", "kept", t0 + 60);
         c.file_two_guids("both", "either", DataFiles::Both);
         // file_two_guids is called without a time, so it is set here. Both data files are
         // expected to carry it, which leaves their order to the names.
         c.files.back().modified = t0 + 25;
         const test::FileSpec& f = c.files.back();
         return {{"Slot 2/v9/both~" + guid_name(*f.guid), Kind::TwoFiles, "either", t0 + 25},
                 {"Slot 2/v9/both~" + guid_name(*f.guid2), Kind::TwoFiles, "either", t0 + 25}};
     }},
    {"the selected file list is missing; an older one names the data file",
     [](UserSpec& u) -> std::vector<Expected> {
         // container.7 is selected but not written, so nothing current claims the data file. The
         // list numbered 6 refers to that same file through names() and supplies both the name and
         // the v6 in the entry.
         auto& c = u.container("Slot 3");
         c.number = 7;
         c.has_file_list = false;
         c.file("data", "only copy", t0 + 35);
         c.older_list(6).names("data", c.files[0]);
         return {{"Slot 3/v6/data", Kind::OlderList, "only copy", t0 + 35}};
     }},
};

// The combined run shows that the kinds do not disturb one another. The parts use different
// container names, so no entry needs a distinguishing suffix, and the expected offsets run 40, 35,
// 30, 25, 25, 20, 10, 5.
TEST_F(FindLeftovers, FindsEachKindAloneAndTogether) {
    for (const std::string& package : {hades, acme}) {
        SCOPED_TRACE(package);
        for (const Part& part : parts) {
            SCOPED_TRACE(part.label);
            std::vector<Expected> expected;
            // `expected` is assigned while write_user runs the callback, so it is valid only after
            // this call returns.
            fs::path user = write_user(package, [&](UserSpec& u) { expected = part.add(u); });
            Leftovers found = find_leftovers(user);
            expect_files(found, in_order(expected));
            expect_clean(found);
        }
        SCOPED_TRACE("all together");
        std::vector<Expected> expected;
        fs::path user = write_user(package, [&](UserSpec& u) {
            for (const Part& part : parts) {
                std::vector<Expected> more = part.add(u);
                expected.insert(expected.end(), more.begin(), more.end());
            }
        });
        Leftovers found = find_leftovers(user);
        expect_files(found, in_order(expected));
        expect_clean(found);
    }
}

// Covers records of the current list with no data file or just one, whichever of two GUIDs it
// belongs to. None may be reported: a leftover needs a data file on disk that the current list
// does not already account for, or two files for one record.
TEST_F(FindLeftovers, WhatAnExportTakesIsNoLeftover) {
    fs::path user = write_user(acme, [](UserSpec& u) {
        auto& c = u.container("Slot");
        c.file("one GUID", "a");
        c.file("one GUID, data file missing", "b");
        c.files.back().present = DataFiles::Neither;
        c.file_two_guids("first of two", "c", DataFiles::First);
        c.file_two_guids("second of two", "d", DataFiles::Second);
        c.file_two_guids("neither of two", "e", DataFiles::Neither);
        // A container whose selected list is absent and which holds no data files gives neither a
        // leftover nor a damage report.
        u.container("Missing list").has_file_list = false;
        auto& empty = u.container("Empty");
        empty.number = 4;
        // An older list naming what the current one names: nothing more.
        empty.older_list(3).names("old name", c.files[0]);
        // An older list may name a data file that is not there. With no bytes to recover, the name
        // alone must not produce an entry.
        empty.older_list(2).file("never written", "f");
        empty.older_lists.back().files.back().present = DataFiles::Neither;
    });
    Leftovers found = find_leftovers(user);
    EXPECT_TRUE(found.files.empty()) << names(found);
    expect_clean(found);
}

// Lists 1 and 2 both name the shared data file, so it must appear once, under the name from list
// 2. The file only list 1 names keeps its v1 name: an older list is still consulted for whatever
// newer ones do not mention.
TEST_F(FindLeftovers, NewestListThatNamesADataFileGivesItsName) {
    Guid shared = next_guid(), only_first = next_guid(), newer = next_guid();
    fs::path user = write_user(hades, [&](UserSpec& u) {
        auto& c = u.container("Slot");
        c.number = 5;
        c.file("current", "c", t0);
        auto& one = c.older_list(1);
        one.file("first name", "shared data", t0 + 3);
        one.files.back().guid = shared;
        one.file("only in v1", "v1 data", t0 + 2);
        one.files.back().guid = only_first;
        auto& two = c.older_list(2);
        two.names("second name", one.files[0]);
        // A list the index does not select yet, numbered above the current.
        auto& seven = c.older_list(7);
        seven.file("from the future", "v7 data", t0 + 1);
        seven.files.back().guid = newer;
    });
    Leftovers found = find_leftovers(user);
    // List 7 is above the selected number 5 yet is reported as OlderList too, so the kind covers
    // lists on either side of the current one. The times t0 + 3, + 2 and + 1 fix the order.
    expect_files(found, {{"Slot/v2/second name", Kind::OlderList, "shared data", t0 + 3},
                         {"Slot/v1/only in v1", Kind::OlderList, "v1 data", t0 + 2},
                         {"Slot/v7/from the future", Kind::OlderList, "v7 data", t0 + 1}});
    expect_clean(found);
}

// Walks through the successive suffixes: first the data file's GUID, then the container folder's
// GUID, then a counter. A suffix is added only where names still clash, so the file `two` stops
// after the first.
TEST_F(FindLeftovers, EntryNamesThatWouldBeTheSameAreMadeDistinct) {
    Guid g1 = next_guid(), g2 = next_guid(), g3 = next_guid(), same = next_guid();
    // Fixed GUIDs make the folder suffixes sort predictably: the 0A entry precedes the 0B entry
    // when times and the rest of the name are equal.
    Guid folder_a = guid_from_text("0A000000000000000000000000000000");
    Guid folder_b = guid_from_text("0B000000000000000000000000000000");
    std::string a = guid_name(folder_a), b = guid_name(folder_b);
    fs::path user = write_user(acme, [&](UserSpec& u) {
        // One list naming two data files alike, and a third whose name the
        // store spells as the first one's distinct name.
        auto& c = u.container("Slot");
        c.guid = folder_a;
        // Files one and two both start as `data` and become `data~g1` and `data~g2`. The third is
        // literally called `data~g1`, so it now clashes with the first. Both gain the folder's
        // GUID, remain equal, and the third finally receives `~2`.
        c.older_list(2)
            .file("data", "one", t0 + 3)
            .file("data", "two", t0 + 3)
            .file("data~" + guid_name(g1), "three", t0 + 3);
        c.older_lists[0].files[0].guid = g1;
        c.older_lists[0].files[1].guid = g2;
        c.older_lists[0].files[2].guid = g3;
        c.unlisted_file(same, "in a", t0 + 1);
        // Another container of the same name, with a data file of the same name.
        auto& d = u.container("Slot");
        d.guid = folder_b;
        // The same data file GUID under the same container name clashes even after the GUID is
        // appended, which is why the expected names contain that GUID twice. Only the folder GUID
        // separates them.
        d.unlisted_file(same, "in b", t0 + 1);
    });
    Leftovers found = find_leftovers(user);
    std::string s1 = "Slot/v2/data~" + guid_name(g1) + "~" + a;
    // This list is not passed through in_order, so it is written in final order. It relies on the
    // text of g1 sorting before that of g2.
    expect_files(found, {{s1, Kind::OlderList, "one", t0 + 3},
                         {s1 + "~2", Kind::OlderList, "three", t0 + 3},
                         {"Slot/v2/data~" + guid_name(g2), Kind::OlderList, "two", t0 + 3},
                         {"Slot/unnamed/" + guid_name(same) + "~" + guid_name(same) + "~" + a, Kind::Unlisted, "in a",
                          t0 + 1},
                         {"Slot/unnamed/" + guid_name(same) + "~" + guid_name(same) + "~" + b, Kind::Unlisted, "in b",
                          t0 + 1}});
}

// A list that fails partway must contribute no names at all, while the intact lists beside it
// still do. Both positions are tried because losing the current list also changes which data files
// count as accounted for.
TEST_F(FindLeftovers, DamagedListIsReportedAndNamesNothing) {
    // container.3 (current) names "current"; container.2 names another data
    // file "newer name", which container.1 names "old". One of the two
    // newer lists is damaged.
    for (bool damage_current : {false, true}) {
        SCOPED_TRACE(damage_current ? "the current list" : "an older list");
        Guid current = next_guid();
        std::string folder;
        fs::path user = write_user(hades, [&](UserSpec& u) {
            auto& slot = u.container("Slot");
            slot.guid = next_guid();
            folder = guid_name(*slot.guid);
            slot.number = 3;
            slot.file("current", "current data", t0 + 2);
            slot.files[0].guid = current;
            auto& two = slot.older_list(2).file("newer name", "older data", t0 + 1);
            slot.older_list(1).names("old", two.files[0]);
            // Keeps the first 148 bytes, so the list opens normally and fails only inside a
            // record, as the message checked below requires.
            auto cut = [](test::Bytes& b) { b.resize(8 + 140); };  // inside record 0's first GUID
            (damage_current ? slot.edit_file_list : two.edit) = cut;
        });
        Leftovers found = find_leftovers(user);
        if (damage_current) {
            // Nothing is taken from it: what it named is found, unnamed.
            expect_files(found, {{"Slot/unnamed/" + guid_name(current), Kind::Unlisted, "current data", t0 + 2},
                                 {"Slot/v2/newer name", Kind::OlderList, "older data", t0 + 1}});
        } else {
            // The damaged list's name is not used; an intact older one's is.
            expect_files(found, {{"Slot/v1/old", Kind::OlderList, "older data", t0 + 1}});
        }
        ASSERT_EQ(found.damaged.size(), 1u) << names(found);
        // The report gives the path relative to the user folder, so it includes the container
        // folder as well as the list's own name.
        EXPECT_EQ(found.damaged[0].relative, fs::path(folder) / (damage_current ? "container.3" : "container.2"));
        EXPECT_NE(found.damaged[0].message.find("data ends inside file record 0 first GUID"), std::string::npos)
            << found.damaged[0].message;
        EXPECT_TRUE(found.skipped.empty()) << names(found);
    }
}

// Each oddity must be skipped with its own reason, and usable files beside them must still be
// found. Reasons are matched by fragment, so the rest of their wording may change without breaking
// the test.
TEST_F(FindLeftovers, LeavesAloneWhatIsNotTheStoresAndSaysWhy) {
    Guid lost = next_guid(), stray = next_guid();
    std::string slot_folder;
    std::string lower_guid = lower(guid_name(next_guid()));
    std::string mixed_guid = guid_name(next_guid());
    // Forces one lower-case and one upper-case letter into the last two of the 32 digits, so a
    // single lower-case digit is enough for the name to be refused.
    mixed_guid[30] = 'a';
    mixed_guid[31] = 'B';
    std::string folder_guid = guid_name(next_guid());
    std::string plain_file = guid_name(next_guid());
    fs::path user = write_user(acme, [&](UserSpec& u) {
        auto& c = u.container("Slot");
        c.guid = next_guid();
        slot_folder = guid_name(*c.guid);
        c.file("data", "d", t0);
        c.unlisted_file(stray, "stray", t0);
        c.other_file(lower_guid, "lower");
        c.other_file(mixed_guid, "mixed");
        // Its name would suit a data file and container.4 below would suit a file list, but both
        // are folders: the entry's type must be checked as well as its name.
        c.other_folder(folder_guid);
        // Seven written with leading zeros, and one more than the largest byte value. Both look
        // like file lists but are refused because of their number.
        c.other_file("container.007", "");
        c.other_file("container.256", "");
        c.other_folder("container.4");
        c.other_file("desktop.ini", "");
        // The third member makes the entry a folder when true and a file when false. The path is
        // lower-cased, so it is skipped rather than treated as a lost container.
        u.others.push_back({lower(guid_name(lost)), "", true, std::nullopt});
        u.others.push_back({"notes.txt", "", false, std::nullopt});
        u.others.push_back({plain_file, "", false, std::nullopt});
    });
    std::map<std::string, std::string> expected_reasons = {
        {slot_folder + "/" + lower_guid, "lower-case hexadecimal digits"},
        {slot_folder + "/" + mixed_guid, "lower-case hexadecimal digits"},
        {slot_folder + "/" + folder_guid, "a folder inside a container folder"},
        {slot_folder + "/container.007", "no index record's number"},
        {slot_folder + "/container.256", "no index record's number"},
        {slot_folder + "/container.4", "a folder inside a container folder"},
        {slot_folder + "/desktop.ini", "neither a file list"},
        {lower(guid_name(lost)), "lower-case hexadecimal digits"},
        {"notes.txt", "a file beside the index"},
    };
    expected_reasons[plain_file] = "named like a container folder but not a folder";
#ifndef _WIN32
    // Links: to a regular file (followed, as every reader does), to a device,
    // to a folder, and a FIFO.
    fs::path slot = user / slot_folder;
    Guid linked = next_guid();
    std::string device = guid_name(next_guid()), to_folder = guid_name(next_guid()), fifo = guid_name(next_guid());
    test::write_file(scratch / "elsewhere", "linked bytes");
    fs::create_symlink(scratch / "elsewhere", slot / guid_name(linked));
    fs::create_symlink("/dev/null", slot / device);
    // The link points at the scratch folder that holds this very store, so a scan that descended
    // into it would come back to its own files.
    fs::create_directory_symlink(scratch.path(), slot / to_folder);
    // Opening a FIFO for reading normally blocks until a writer appears, so the scan has to
    // recognise it without opening it or this test would hang.
    ASSERT_EQ(mkfifo((slot / fifo).c_str(), 0644), 0);
    expected_reasons[slot_folder + "/" + device] = "not a regular file (a pipe, a device or a socket)";
    expected_reasons[slot_folder + "/" + fifo] = "not a regular file (a pipe, a device or a socket)";
    expected_reasons[slot_folder + "/" + to_folder] = "a folder inside a container folder";
#endif
    Leftovers found = find_leftovers(user);
    std::map<std::string, std::string> reasons;
    for (const SkippedFile& s : found.skipped) reasons[s.relative.generic_string()] = s.reason;
    for (const auto& [path, gist] : expected_reasons) {
        SCOPED_TRACE(path);
        // Must come before the lookup below, since operator[] would insert an empty reason for an
        // absent path.
        ASSERT_TRUE(reasons.count(path)) << names(found);
        EXPECT_NE(reasons[path].find(gist), std::string::npos) << reasons[path];
    }
    // Together with the loop above, equal counts prove that nothing beyond the expected paths was
    // skipped.
    EXPECT_EQ(found.skipped.size(), expected_reasons.size()) << names(found);
    EXPECT_TRUE(std::is_sorted(found.skipped.begin(), found.skipped.end(),
                               [](const SkippedFile& a, const SkippedFile& b) { return a.relative < b.relative; }));
    std::vector<std::string> entries;
    for (const Leftover& f : found.files) entries.push_back(f.entry_name);
    std::vector<std::string> expected_entries = {"Slot/unnamed/" + guid_name(stray)};
#ifndef _WIN32
    expected_entries.push_back("Slot/unnamed/" + guid_name(linked));
#endif
    // Sorted on both sides because the linked file's time is whatever it got when written just
    // now, so its place in the newest-first order is not fixed.
    std::sort(entries.begin(), entries.end());
    std::sort(expected_entries.begin(), expected_entries.end());
    EXPECT_EQ(entries, expected_entries);
}

// A bad index must not stop the scan: the fault is returned in the result, and containers without
// a readable record are treated as lost. Records read before the fault still count.
TEST_F(FindLeftovers, MissingOrMalformedIndexLeavesFoldersLost) {
    struct Case {
        const char* label;
        std::function<void(UserSpec&)> damage;
        const char* fault;      // in index_fault
        // When true, container A keeps its record, and its only file is then in a current list, so
        // A yields no leftover and just B is expected.
        bool first_is_named;    // the record before the fault is read
    } cases[] = {
        {"missing", [](UserSpec& u) { u.has_index = false; }, "is missing", false},
        {"a folder in its place",
         [](UserSpec& u) {
             u.has_index = false;
             u.others.push_back({"containers.index", "", true, std::nullopt});
         },
         "is not a regular file", false},
        {"cut inside its header", [](UserSpec& u) { u.edit_index = [](test::Bytes& b) { b.resize(10); }; },
         "data ends inside package identity", false},
        {"cut inside the second record",
         [](UserSpec& u) {
             // Dropping the last 20 bytes ends the index within its second record. Records are
             // counted from 0, hence `container record 1` in the message.
             u.edit_index = [](test::Bytes& b) { b.resize(b.size() - 20); };
         },
         "container record 1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string first, second;
        fs::path user = write_user(hades, [&](UserSpec& u) {
            auto& a = u.container("A");
            a.guid = next_guid();
            a.file("data", "a", t0 + 2);
            auto& b = u.container("B");
            b.guid = next_guid();
            b.file("data", "b", t0 + 1);
            first = guid_name(*a.guid);
            second = guid_name(*b.guid);
            c.damage(u);
        });
        Leftovers found = find_leftovers(user);
        ASSERT_TRUE(found.index_fault) << names(found);
        EXPECT_NE(found.index_fault->find(c.fault), std::string::npos) << *found.index_fault;
        std::vector<Expected> expected;
        // The specs set no number, so the v1 here relies on the builder's default. A is one second
        // newer than B, which keeps the expectations in scan order.
        if (!c.first_is_named) expected.push_back({"lost-" + first + "/v1/data", Kind::LostContainer, "a", t0 + 2});
        expected.push_back({"lost-" + second + "/v1/data", Kind::LostContainer, "b", t0 + 1});
        expect_files(found, expected);
    }
}

// Reading fails at record 1, past the single real one. Record 0 must survive that failure,
// otherwise container A would be reported as lost.
TEST_F(FindLeftovers, OverstatedIndexCountKeepsEveryRecord) {
    fs::path user = write_user(hades, [](UserSpec& u) {
        u.container("A").file("data", "a");
        u.container_count = 2;  // one record more than there is
    });
    Leftovers found = find_leftovers(user);
    EXPECT_TRUE(found.files.empty()) << names(found);
    ASSERT_TRUE(found.index_fault);
    EXPECT_NE(found.index_fault->find("container record 1"), std::string::npos) << *found.index_fault;
}

// Unlike a missing index, which is noted in the result, a user folder that cannot be listed leaves
// nothing to scan, so the call throws.
TEST_F(FindLeftovers, UserFolderThatCannotBeListedRaises) {
    EXPECT_TRUE(test::Raises(ErrorKind::Io, "absent", [&] { find_leftovers(scratch / "absent"); }));
}

using test::tree_digest;

TEST_F(FindLeftovers, TheStoreIsLeftAsItWas) {
    fs::path user = write_user(acme, [](UserSpec& u) {
        // Uses every kind of leftover plus a cut list and skipped entries, so the scan goes
        // through its many branches before the two digests are compared.
        for (const Part& part : parts) part.add(u);
        auto& c = u.container("Damaged");
        c.older_list(2).file("x", "y").edit = [](test::Bytes& b) { b.resize(12); };
        c.other_file(lower(guid_name(next_guid())), "lower");
        c.other_folder(guid_name(next_guid()));
    });
    std::string before = tree_digest(user);
    Leftovers found = find_leftovers(user);
    // These two checks keep the test from passing merely because the scan found nothing to do.
    EXPECT_FALSE(found.files.empty());
    EXPECT_FALSE(found.damaged.empty());
    EXPECT_EQ(tree_digest(user), before);
}

#ifndef _WIN32
// What a scan shows to a user who may not read everything: run in a child
// process as `nobody` when the tests run as root (root reads any file).
struct Seen {
    std::vector<std::string> entries;
    // Relative path to the reason given for skipping it.
    std::map<std::string, std::string> skipped;
};

Seen scan_without_privileges(const fs::path& user) {
    // Turns the result into lines of text because the child process can hand back only bytes
    // through the pipe. The direct run uses the same form, so one parser below serves both.
    auto scan = [&] {
        Leftovers found = find_leftovers(user);
        std::string text;
        for (const Leftover& f : found.files) text += "F\t" + f.entry_name + "\n";
        for (const SkippedFile& s : found.skipped) text += "S\t" + s.relative.generic_string() + "\t" + s.reason + "\n";
        return text;
    };
    std::string text;
    if (geteuid() != 0) {
        text = scan();
    } else {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // The order is essential: changing groups needs root, so setuid comes last. Exit
            // status 3 marks a failure here, apart from 4 for a failed write.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            std::string t;
            try {
                t = scan();
            } catch (const std::exception& e) {
                // An exception must not escape, or the child would go on running the parent's
                // tests. The E line matches neither known kind, so the parser reports it as a
                // failure.
                t = std::string("E\t") + e.what() + "\n";
            }
            std::size_t done = 0;
            // write() may accept only part of the text, so the loop resumes after the bytes
            // already taken.
            while (done < t.size()) {
                ssize_t k = write(fds[1], t.data() + done, t.size() - done);
                if (k <= 0) _exit(4);
                done += std::size_t(k);
            }
            // _exit skips destructors and exit handlers, so the child neither tears down objects
            // that belong to the parent's test nor flushes its copied output buffers.
            _exit(0);
        }
        // The parent must close its own write end, or the read loop would never see end of file.
        // It also drains the pipe before waiting, since a child with more text than the pipe holds
        // blocks until someone reads.
        close(fds[1]);
        char buf[4096];
        ssize_t k;
        while ((k = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, std::size_t(k));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Seen seen;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Cuts at the first tab, and a skipped entry again at the next one: `S`, path, reason.
        // Entry names and paths must therefore hold no tab or newline.
        std::size_t tab = line.find('\t');
        std::string kind = line.substr(0, tab), rest = line.substr(tab + 1);
        if (kind == "F") seen.entries.push_back(rest);
        else if (kind == "S") seen.skipped[rest.substr(0, rest.find('\t'))] = rest.substr(rest.find('\t') + 1);
        else ADD_FAILURE() << line;
    }
    return seen;
}

// Covers a data file, a file list and a whole container folder, each without read permission. Each
// must become one skipped entry, and the rest of the store must still be scanned.
TEST_F(FindLeftovers, WhatCannotBeReadIsSkippedWithTheSystemsReason) {
    Guid unreadable = next_guid(), named_by_unreadable = next_guid(), readable = next_guid();
    std::string slot, closed;
    fs::path user = write_user(acme, [&](UserSpec& u) {
        auto& c = u.container("Slot");
        c.number = 3;
        c.guid = next_guid();
        slot = guid_name(*c.guid);
        c.unlisted_file(unreadable, "secret").unlisted_file(readable, "open");
        c.older_list(2).file("name", "x");
        c.older_lists[0].files[0].guid = named_by_unreadable;
        auto& lost = u.lost_container();
        lost.guid = next_guid();
        closed = guid_name(*lost.guid);
        lost.file("data", "y");
    });
    // The scratch folder is private to its owner; the scan must reach the store.
    for (fs::path p = user; p != scratch.path().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Write permission alone denies reading to the owner as well, so the test also works when it
    // runs directly as an ordinary user.
    fs::permissions(user / slot / guid_name(unreadable), fs::perms::owner_write);
    fs::permissions(user / slot / "container.2", fs::perms::owner_write);
    fs::permissions(user / closed, fs::perms::owner_write);
    Seen seen = scan_without_privileges(user);
    std::sort(seen.entries.begin(), seen.entries.end());
    // The unreadable list names nothing: its data file is unnamed.
    EXPECT_EQ(seen.entries, (std::vector<std::string>{"Slot/unnamed/" + guid_name(named_by_unreadable),
                                                      "Slot/unnamed/" + guid_name(readable)}));
    // Taken from the system at run time, because the wording for EACCES varies between platforms
    // and locales.
    std::string denied = std::strerror(EACCES);
    for (const std::string& path : {slot + "/" + guid_name(unreadable), slot + "/container.2", closed}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(seen.skipped.count(path));
        EXPECT_NE(seen.skipped[path].find(denied), std::string::npos) << seen.skipped[path];
    }
    // Exactly the three closed items: being unable to read one must not cause its neighbours to be
    // skipped.
    EXPECT_EQ(seen.skipped.size(), 3u);
}
#endif

}  // namespace
}  // namespace sfe
