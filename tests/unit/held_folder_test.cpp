// A folder held open: names in it examined, created, renamed and removed
// relative to it, links never followed, and the work staying in the folder
// that was opened when its path is taken over by a link afterwards.
#include "errors.hpp"
#include "platform/held_folder.hpp"
#include "platform/system.hpp"
#include "support/assertions.hpp"
#include "support/links.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#else
#include <windows.h>
#endif

namespace sfe {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::EntryStatus;
using platform::HeldFolder;
using test::Raises;
using test::read_file;
using test::ScratchDir;
using test::write_file;

std::string read_all(InputFile file) {
    std::string bytes(file.size() + 1, '\0');
    bytes.resize(file.read(bytes.data(), bytes.size()));
    return bytes;
}

void write_new(const HeldFolder& folder, const fs::path& name, const std::string& bytes) {
    OutputFile out = folder.create_file(name);
    out.write(bytes.data(), bytes.size());
    out.sync();
    out.close();
}

// A folder with one of each kind of name in it; links where the system
// makes them.
struct Fixture {
    ScratchDir scratch;
    fs::path dest = scratch / "dest";
    fs::path outside = scratch / "outside";
    bool links = false;
    // Wine 8 shows a Linux link to a folder as a reparse point, but a link
    // to a file, or to nothing, as what it points to (or as nothing).
    bool file_links = false;
    bool dangling = false;

    Fixture() {
        fs::create_directories(dest / "folder" / "inner");
        fs::create_directories(outside);
        write_file(dest / "file.sav", "abc");
        write_file(outside / "target.sav", "outside");
        links = test::make_link(outside, dest / "to_folder");
        file_links = links && test::make_link(outside / "target.sav", dest / "to_file.sav");
        dangling = file_links && test::make_link("missing", dest / "dangling");
    }
};

TEST(HeldFolder, OpensAFolderButNeverALinkAsItsLastComponent) {
    Fixture f;
    struct Case {
        const char* name;
        std::optional<std::string> refused;  // the gist of the failure
        bool needs_links = false;
    };
    const Case cases[] = {
        {"folder", std::nullopt},
        {"file.sav", "is no folder"},
        {"missing", "cannot open the folder"},
        {"to_folder", "is a link", true},
        {"dangling", "is a link", true},
    };
    const HeldFolder dest(f.dest);
    for (const Case& c : cases) {
        const std::string_view name = c.name;
        if (c.needs_links && !(name == "dangling" ? f.dangling : name == "to_file.sav" ? f.file_links : f.links)) continue;
        SCOPED_TRACE(c.name);
        // By its path, and by its name in a held folder: the same answer.
        if (c.refused) {
            EXPECT_TRUE(Raises(ErrorKind::Io, *c.refused, [&] { HeldFolder(f.dest / c.name); }));
            EXPECT_TRUE(Raises(ErrorKind::Io, *c.refused, [&] { dest.open_folder(c.name); }));
        } else {
            EXPECT_EQ(HeldFolder(f.dest / c.name).status().identity, dest.open_folder(c.name).status().identity);
        }
    }
    // Links before the last component are the user's own way to the folder.
    if (f.links) {
        write_file(f.outside / "sub" / "x", "x");
        EXPECT_EQ(HeldFolder(f.dest / "to_folder" / "sub").status(fs::path("x")).kind, EntryKind::regular);
    }
}

TEST(HeldFolder, TellsWhatANameIsWithoutFollowingIt) {
    Fixture f;
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((f.dest / "fifo").c_str(), 0600), 0);
#endif
    struct Case {
        const char* name;
        EntryKind kind;
        bool needs_links = false;
    };
    const Case cases[] = {
        {"file.sav", EntryKind::regular},
        {"folder", EntryKind::folder},
        {"missing", EntryKind::absent},
        {"to_file.sav", EntryKind::link, true},
        {"to_folder", EntryKind::link, true},
        {"dangling", EntryKind::link, true},
#ifndef _WIN32
        {"fifo", EntryKind::other},
#endif
    };
    const HeldFolder dest(f.dest);
    for (const Case& c : cases) {
        const std::string_view name = c.name;
        if (c.needs_links && !(name == "dangling" ? f.dangling : name == "to_file.sav" ? f.file_links : f.links)) continue;
        SCOPED_TRACE(c.name);
        const EntryStatus held = dest.status(c.name);
        EXPECT_STREQ(platform::entry_kind_name(held.kind), platform::entry_kind_name(c.kind));
        EXPECT_STREQ(platform::entry_kind_name(platform::entry_status(f.dest / c.name).kind),
                     platform::entry_kind_name(c.kind));
    }
    const EntryStatus file = dest.status("file.sav");
    EXPECT_EQ(file.size, 3u);
    EXPECT_EQ(file.links, 1u);
    EXPECT_FALSE(file.read_only());
    EXPECT_EQ(platform::entry_status(f.dest / "file.sav").identity, file.identity);
    EXPECT_NE(dest.status("folder").identity, file.identity);
}

TEST(HeldFolder, SeesHardLinksAndKnowsAFileByItsIdentity) {
    Fixture f;
    const HeldFolder dest(f.dest);
    fs::create_hard_link(f.dest / "file.sav", f.dest / "second.sav");
    const EntryStatus first = dest.status("file.sav");
    EXPECT_EQ(first.links, 2u);
    EXPECT_EQ(dest.status("second.sav").identity, first.identity);
    EXPECT_TRUE(dest.status("second.sav").unchanged_since(first));

    // A rename keeps the file; what is written anew, or changed, is another.
    dest.rename_replacing("file.sav", "renamed.sav");
    EXPECT_TRUE(dest.status("renamed.sav").unchanged_since(first));
    EXPECT_FALSE(dest.status("file.sav").unchanged_since(first));  // absent now

    write_new(dest, "file.sav", "abc");
    EXPECT_NE(dest.status("file.sav").identity, first.identity);
    EXPECT_FALSE(dest.status("file.sav").unchanged_since(first));

    const platform::ModificationTime earlier{first.modified.seconds - 3600, first.modified.nanoseconds};
    dest.set_modification_time("renamed.sav", earlier);
    EXPECT_EQ(dest.status("renamed.sav").modified, earlier);
    EXPECT_FALSE(dest.status("renamed.sav").unchanged_since(first)) << "the time changed";
    const EntryStatus before = dest.status("second.sav");
    write_file(f.dest / "second.sav", "abcd");  // the same file, longer
    EXPECT_EQ(dest.status("second.sav").identity, before.identity);
    EXPECT_FALSE(dest.status("second.sav").unchanged_since(before));
}

TEST(HeldFolder, WorkStaysInTheHeldFolderWhenItsPathBecomesALink) {
    // A subfolder held, then moved away and a link to another folder put in
    // its place: what is done through the hold lands in the moved folder,
    // never in the link's target.
    Fixture f;
    fs::create_directories(f.dest / "sub");
    write_file(f.dest / "sub" / "old.sav", "old");
    write_file(f.dest / "sub" / "gone.sav", "gone");
    const HeldFolder dest(f.dest);
    const HeldFolder sub = dest.open_folder("sub");
    std::error_code moved;
    fs::rename(f.dest / "sub", f.dest / "sub-moved", moved);
    const fs::path real = moved ? f.dest / "sub" : f.dest / "sub-moved";
    if (moved) {
        // Windows: a held folder cannot be renamed or moved at all.
        EXPECT_TRUE(platform::windows) << moved.message();
    } else if (test::make_link(f.outside, f.dest / "sub")) {
        EXPECT_TRUE(Raises(ErrorKind::Io, "is a link", [&] { dest.open_folder("sub"); }));
    }

    write_new(sub, "new.sav", "new");
    sub.rename_replacing("new.sav", "old.sav");
    EXPECT_TRUE(sub.remove_file("gone.sav"));
    EXPECT_TRUE(sub.create_folder("made"));
    write_new(sub, "added.sav", "added");
    EXPECT_TRUE(sub.rename_no_replace("added.sav", "kept.sav"));
    sub.set_permissions("kept.sav", fs::perms::owner_read);
    sub.sync();

    EXPECT_EQ(test::names_in(f.outside), (std::set<std::string>{"target.sav"}));
    EXPECT_EQ(test::names_in(real), (std::set<std::string>{"kept.sav", "made", "old.sav"}));
    EXPECT_EQ(read_file(real / "old.sav"), "new");
    EXPECT_EQ(read_all(sub.open_file("old.sav")), "new");
    EXPECT_TRUE(platform::entry_status(real / "kept.sav").read_only());
}

TEST(HeldFolder, CreatesOnlyNewFilesAndReadsOnlyRegularOnes) {
    Fixture f;
    const HeldFolder dest(f.dest);
    write_new(dest, "new.sav", "fresh");
    EXPECT_EQ(read_all(dest.open_file("new.sav")), "fresh");
    EXPECT_EQ(dest.open_file("new.sav").path(), f.dest / "new.sav");
    EXPECT_TRUE(Raises(ErrorKind::Archive, "exists already", [&] { dest.create_file("file.sav"); }));
    EXPECT_EQ(read_file(f.dest / "file.sav"), "abc");
    EXPECT_TRUE(Raises(ErrorKind::Io, "not a regular file", [&] { dest.open_file("folder"); }));
    EXPECT_TRUE(Raises(ErrorKind::Io, [&] { dest.open_file("missing"); }));
    if (f.file_links) {
        EXPECT_TRUE(Raises(ErrorKind::Io, "is a link", [&] { dest.open_file("to_file.sav"); }));
    }
    if (f.dangling) {
        // A name taken by a link to nothing: never created through it.
        EXPECT_TRUE(Raises(ErrorKind::Archive, "exists already", [&] { dest.create_file("dangling"); }));
        EXPECT_FALSE(fs::exists(f.dest / "missing"));
    }
}

TEST(HeldFolder, RenamesReplacingOrNot) {
    Fixture f;
    const HeldFolder dest(f.dest);
    write_file(f.dest / "a.sav", "a");
    write_file(f.dest / "b.sav", "b");
    EXPECT_FALSE(dest.rename_no_replace("a.sav", "b.sav"));
    EXPECT_EQ(read_file(f.dest / "a.sav"), "a");
    EXPECT_EQ(read_file(f.dest / "b.sav"), "b");
    EXPECT_TRUE(dest.rename_no_replace("a.sav", "c.sav"));
    dest.rename_replacing("c.sav", "b.sav");
    EXPECT_EQ(read_file(f.dest / "b.sav"), "a");
    EXPECT_EQ(dest.status("c.sav").kind, EntryKind::absent);
    EXPECT_TRUE(Raises(ErrorKind::Io, [&] { dest.rename_replacing("missing", "b.sav"); }));
    if (f.file_links) {
        // A link is renamed as itself; its target stays where it is.
        dest.rename_replacing("to_file.sav", "b.sav");
        EXPECT_EQ(dest.status("b.sav").kind, EntryKind::link);
        EXPECT_EQ(read_file(f.outside / "target.sav"), "outside");
    }
}

// A replace that fails is one sentence: the file replaced, in full, and the
// cause; not the temporary name it was renamed from.
TEST(HeldFolder, AFailedReplaceNamesTheFileAndItsCause) {
    Fixture f;
    const HeldFolder dest(f.dest);
    write_file(f.dest / "new.sav.placing", "new");
    write_file(f.dest / "full" / "inside.sav", "x");  // a folder that holds a file is never replaced by a file
    try {
        dest.rename_replacing("new.sav.placing", "full");
        ADD_FAILURE() << "replaced a folder";
    } catch (const Error& e) {
        const std::string said = e.what();
        EXPECT_TRUE(said.starts_with("cannot replace \"" + display_path(f.dest / "full") + "\": ")) << said;
        EXPECT_EQ(said.find(".placing"), std::string::npos) << said;
        EXPECT_EQ(said.find(platform::file_in_use_text), std::string::npos) << said;
    }
#ifdef _WIN32
    // A game that holds its save open, sharing neither writing nor
    // deleting: the cause is the other program, not "access denied".
    write_file(f.dest / "held.sav", "old");
    HANDLE held = CreateFileW((f.dest / "held.sav").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        dest.rename_replacing("new.sav.placing", "held.sav");
        ADD_FAILURE() << "replaced a file held open";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot replace \"" + display_path(f.dest / "held.sav") + "\": " +
                                             platform::file_in_use_text);
    }
    CloseHandle(held);
    EXPECT_EQ(read_file(f.dest / "held.sav"), "old");
#endif
}

TEST(HeldFolder, RemovesOnlyTheFileItWasToldOf) {
    Fixture f;
    const HeldFolder dest(f.dest);
    EXPECT_FALSE(dest.remove_file("missing"));
    write_file(f.dest / "other.sav", "other");
    const platform::FileIdentity other = dest.status("other.sav").identity;
    EXPECT_TRUE(Raises(ErrorKind::Io, "another file now", [&] { dest.remove_file("file.sav", other); }));
    EXPECT_EQ(read_file(f.dest / "file.sav"), "abc");
    EXPECT_TRUE(dest.remove_file("other.sav", other));
    EXPECT_EQ(dest.status("other.sav").kind, EntryKind::absent);
    EXPECT_TRUE(Raises(ErrorKind::Io, "a folder", [&] { dest.remove_file("folder"); }));
    if (f.links) {
        EXPECT_TRUE(Raises(ErrorKind::Io, [&] { dest.remove_folder("to_folder"); }));
        EXPECT_TRUE(fs::exists(f.outside / "target.sav"));
    }
    if (f.file_links) {
        // Removed as a link; under Wine, whose handles reach a Linux link's
        // target, refused. Never its target.
        try {
            EXPECT_TRUE(dest.remove_file("to_file.sav"));
        } catch (const Error& e) {
            EXPECT_TRUE(platform::windows && test::contains(e.what(), "is a link")) << e.what();
        }
        EXPECT_EQ(read_file(f.outside / "target.sav"), "outside");
    }
    EXPECT_TRUE(Raises(ErrorKind::Io, [&] { dest.remove_folder("folder"); }));  // not empty
    EXPECT_TRUE(dest.open_folder("folder").remove_folder("inner"));
    EXPECT_TRUE(dest.remove_folder("folder"));
    EXPECT_FALSE(dest.remove_folder("folder"));
}

TEST(HeldFolder, ReadOnlyFilesAreToldKeptReplacedAndRemoved) {
    Fixture f;
    const HeldFolder dest(f.dest);
    using P = fs::perms;
    dest.set_permissions("file.sav", P::owner_read | P::group_read | P::others_read);
    EXPECT_TRUE(dest.status("file.sav").read_only());
    if (!platform::windows) {
        dest.set_permissions("file.sav", P::owner_read | P::owner_write | P::group_read);
        EXPECT_EQ(dest.status("file.sav").permissions, P::owner_read | P::owner_write | P::group_read);
        EXPECT_FALSE(dest.status("file.sav").read_only());
        dest.set_permissions("file.sav", P::owner_read);
    }
    // Windows refuses to replace or remove a read-only file by itself.
    write_new(dest, "new.sav", "new");
    dest.rename_replacing("new.sav", "file.sav");
    EXPECT_EQ(read_file(f.dest / "file.sav"), "new");
    EXPECT_FALSE(dest.status("file.sav").read_only()) << "the new file's own attributes";
    dest.set_permissions("file.sav", P::owner_read);
    EXPECT_TRUE(dest.remove_file("file.sav"));
    EXPECT_EQ(dest.status("file.sav").kind, EntryKind::absent);
    if (f.file_links) {
        EXPECT_TRUE(Raises(ErrorKind::Io, "is a link", [&] { dest.set_permissions("to_file.sav", P::owner_read); }));
        EXPECT_TRUE(Raises(ErrorKind::Io, "is a link", [&] { dest.set_modification_time("to_file.sav", {}); }));
        EXPECT_FALSE(platform::entry_status(f.outside / "target.sav").read_only());
    }
}

TEST(HeldFolder, TakesOnlyNamesOfOneComponent) {
    Fixture f;
    const HeldFolder dest(f.dest);
    std::vector<fs::path> names = {"", ".", "..", "folder/inner", "../outside"};
    if (platform::windows) names.insert(names.end(), {"folder\\inner", "file.sav:stream"});
    for (const fs::path& name : names) {
        SCOPED_TRACE(path_text(name));
        EXPECT_TRUE(Raises(ErrorKind::Io, "is no name of a file", [&] { dest.status(name); }));
        EXPECT_TRUE(Raises(ErrorKind::Io, "is no name of a file", [&] { dest.create_file(name); }));
    }
    EXPECT_EQ(test::names_in(f.outside), (std::set<std::string>{"target.sav"}));
}

}  // namespace
}  // namespace sfe
