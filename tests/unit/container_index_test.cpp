// Reading a user's save folder: the index, the file lists, which data file
// holds each file, and the sync warnings.
#include "errors.hpp"
#include "run.hpp"
#include "store/container_index.hpp"
#include "store/guid.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"

#include "support/dialogue.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::DataFiles;
using test::TestConsole;
using test::UserSpec;

using test::sync_warning;

// Each test describes a user's save folder in a UserSpec, lets write() put it on disk, reads it
// back with read_user_containers and compares the result and the console text with the spec.
// GoogleTest builds a new fixture for each test, so tests share no folder, but cases looped inside
// one test write to the same one.
class ContainerIndex : public ::testing::Test {
protected:
    UserSpec user() {
        UserSpec u;
        u.folder = "1A_2B";
        u.package_identity = u"SupergiantGamesLLC.Hades_q53c1yqmx7pha!App";
        return u;
    }
    // Takes the spec by reference because tests go on using it after the write: they dereference
    // its GUIDs, only after this call, to work out the paths they expect.
    fs::path write(UserSpec& u) {
        fs::path dir = scratch / u.folder;
        test::write_user_folder(dir, u);
        return dir;
    }
    test::ScratchDir scratch;
};

TEST_F(ContainerIndex, ReadsContainersFilesAndPackage) {
    UserSpec u = user();
    u.container("Slot0").file("Data", "d").file("Meta", "m");
    auto& second = u.container("Slot1");
    // A number other than 1, which the first container shows to be the default, proves that the
    // file list's name comes from the record and is not fixed.
    second.number = 7;
    second.file("Data", "x");
    u.container("Empty");
    fs::path dir = write(u);
    TestConsole console;
    UserContainers r = read_user_containers(dir, sync_warnings_to(console));
    EXPECT_EQ(r.store_pkg_name, "SupergiantGamesLLC.Hades_q53c1yqmx7pha");
    ASSERT_EQ(r.containers.size(), 3u);
    EXPECT_EQ(r.containers[0].name, "Slot0");
    EXPECT_EQ(r.containers[0].number, 1);
    ASSERT_EQ(r.containers[0].files.size(), 2u);
    EXPECT_EQ(r.containers[0].files[0].name, "Data");
    // A data file lies two levels down: the user folder, then a folder named by the container's
    // GUID, then a file named by the file's own GUID.
    EXPECT_EQ(r.containers[0].files[0].path.full_path(),
              dir / guid_name(*u.containers[0].guid) / guid_name(*u.containers[0].files[0].guid));
    EXPECT_EQ(r.containers[0].files[1].name, "Meta");
    EXPECT_EQ(r.containers[1].number, 7);  // its file list is container.7
    EXPECT_EQ(r.containers[1].files.size(), 1u);
    EXPECT_TRUE(r.containers[2].files.empty());
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.waits(), 0);
}

TEST_F(ContainerIndex, PackageNameIsTheIdentityUpToItsFirstBang) {
    struct Case {
        std::u16string identity;
        std::string package;
    } cases[] = {
        {u"Pkg_abc!App", "Pkg_abc"},
        {u"Pkg_abc", "Pkg_abc"},  // without "!", the whole text
        {u"Pkg!A!B", "Pkg"},
        {u"!App", ""},
        {u"", ""},
    };
    // The split is at the first "!", so "Pkg!A!B" gives "Pkg" and not "Pkg!A", and a leading "!"
    // gives an empty name rather than an error.
    for (const auto& c : cases) {
        UserSpec u = user();
        u.package_identity = c.identity;
        TestConsole console;
        EXPECT_EQ(read_user_containers(write(u), sync_warnings_to(console)).store_pkg_name, c.package);
    }
}

TEST_F(ContainerIndex, CountsOfZeroOrBelowReadNoRecords) {
    // INT32_MIN is the far end of the range, where negating the count or converting it to unsigned
    // would go wrong.
    for (std::int32_t count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        UserSpec u = user();
        u.container("never read");  // its file list is missing: a read would warn
        u.containers[0].has_file_list = false;
        // Replaces only the count stored in the index. The record itself is still written after
        // it, so a reader that ignored the count would find it and warn.
        u.container_count = count;
        TestConsole console;
        UserContainers r = read_user_containers(write(u), sync_warnings_to(console));
        EXPECT_TRUE(r.containers.empty());
        EXPECT_EQ(console.out(), "");
    }
    // The same rule one level down, for the count inside a file list. Here the container stays in
    // the result with no files, unlike one whose list can't be read, which is dropped.
    for (std::int32_t count : {0, -1}) {
        UserSpec u = user();
        auto& c = u.container("Slot");
        c.file("A", "a");
        c.file_count = count;
        TestConsole console;
        UserContainers r = read_user_containers(write(u), sync_warnings_to(console));
        ASSERT_EQ(r.containers.size(), 1u);
        EXPECT_TRUE(r.containers[0].files.empty());
    }
}

TEST_F(ContainerIndex, ResolvesEachFileRecordToItsDataFile) {
    // With one GUID the data file is listed whether or not it exists. With two, existence decides:
    // exactly one present file is chosen, while both or neither gives a warning and leaves the
    // file out.
    struct Case {
        const char* label;
        bool two_guids;
        DataFiles present;
        int kept_guid;  // 0: left out, 1: the first GUID's file, 2: the second's
        bool warns;
    } cases[] = {
        {"one GUID, data file present", false, DataFiles::First, 1, false},
        {"one GUID, data file missing: listed, no test", false, DataFiles::Neither, 1, false},
        {"two GUIDs, only the first present", true, DataFiles::First, 1, false},
        {"two GUIDs, only the second present", true, DataFiles::Second, 2, false},
        {"two GUIDs, both present", true, DataFiles::Both, 0, true},
        {"two GUIDs, neither present", true, DataFiles::Neither, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UserSpec u = user();
        auto& container = u.container("Slot");
        // "Before" and "After" surround the file under test, so a reader that stopped at the
        // doubtful record, or lost its place in the list, would lose or garble "After".
        container.file("Before", "b");
        if (c.two_guids) {
            container.file_two_guids("Main", "m", c.present);
        } else {
            container.file("Main", "m");
            container.files.back().present = c.present;
        }
        container.file("After", "a");
        fs::path dir = write(u);
        // One newline answers one wait. A second warning would meet the end of the input and
        // throw, so no case can warn twice unnoticed.
        TestConsole console("\n");
        UserContainers r = read_user_containers(dir, sync_warnings_to(console));
        ASSERT_EQ(r.containers.size(), 1u);
        const auto& files = r.containers[0].files;
        // Three files when "Main" is kept, two when it is left out.
        ASSERT_EQ(files.size(), c.kept_guid ? 3u : 2u);
        EXPECT_EQ(files.front().name, "Before");
        EXPECT_EQ(files.back().name, "After");  // the container keeps its other files
        // Index 1 of the spec is "Main" in every case. In the result that holds only when
        // kept_guid isn't 0; otherwise index 1 is "After", so the path checks below depend on
        // kept_guid.
        const auto& spec = container.files[1];
        fs::path folder = dir / guid_name(*container.guid);
        if (c.kept_guid == 1) {
            EXPECT_EQ(files[1].path.full_path(), folder / guid_name(*spec.guid));
        } else if (c.kept_guid == 2) {
            EXPECT_EQ(files[1].path.full_path(), folder / guid_name(*spec.guid2));
        }
        EXPECT_EQ(console.waits(), c.warns ? 1 : 0);
        // Stays empty for the four cases that don't warn, so the comparison at the end also proves
        // their silence.
        std::string expected_out;
        if (c.present == DataFiles::Both) {
            expected_out = sync_warning("Two files exist for container \"Slot\" file \"Main\": " +
                                   guid_message(*spec.guid) + " and " + guid_message(*spec.guid2) +
                                   ", can't choose one");
        } else if (c.two_guids && c.present == DataFiles::Neither) {
            expected_out = sync_warning("Missing file \"Main\" inside container \"Slot\"");
        }
        EXPECT_EQ(console.out(), expected_out);
    }
}

TEST_F(ContainerIndex, FileListThatIsNoRegularFileWarnsAndGoesOn) {
    // What stands where the first container's file list should be.
    struct Case {
        const char* label;
        // Runs after the whole store has been written and damages only the first container. It
        // gets both paths because some cases replace the list and others the folder around it.
        std::function<void(const fs::path& folder, const fs::path& list)> make;
    } cases[] = {
        {"absent", [](const fs::path&, const fs::path& list) { fs::remove(list); }},
        {"a folder",
         [](const fs::path&, const fs::path& list) {
             // The regular file must go first, as a folder can't be created under a name already
             // taken.
             fs::remove(list);
             fs::create_directory(list);
         }},
        {"the container folder absent", [](const fs::path& folder, const fs::path&) { fs::remove_all(folder); }},
        {"the container folder a file",
         [](const fs::path& folder, const fs::path&) {
             // With a plain file in the folder's place, the path to container.1 runs through
             // something that isn't a folder. That must count as a missing list, not as an I/O
             // failure.
             fs::remove_all(folder);
             test::write_file(folder, "not a folder");
         }},
#ifndef _WIN32
        // Opening a FIFO for reading would wait for a writer.
        {"a FIFO",
         [](const fs::path&, const fs::path& list) {
             fs::remove(list);
             // Inside a lambda, ASSERT_EQ returns only from the lambda: a failed mkfifo is
             // recorded, but the case still runs on.
             ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0);
         }},
        {"a link to nothing",
         [](const fs::path&, const fs::path& list) {
             fs::remove(list);
             // A relative target is looked up from the link's own folder, where nothing is called
             // "missing".
             fs::create_symlink("missing", list);
         }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A folder for each case instead of the fixture's, so that a FIFO, link or file left by
        // one case can't affect the next.
        test::ScratchDir dir;
        UserSpec u = user();
        u.container("Gone").file("A", "a");
        u.container("Here").file("B", "b");
        test::write_user_folder(dir.path(), u);
        fs::path folder = dir / guid_name(*u.containers[0].guid);
        c.make(folder, folder / "container.1");
        TestConsole console("\n");
        UserContainers r = read_user_containers(dir.path(), sync_warnings_to(console));
        // The damaged container is dropped after its warning, and reading carries on with the next
        // record.
        ASSERT_EQ(r.containers.size(), 1u);
        EXPECT_EQ(r.containers[0].name, "Here");
        EXPECT_EQ(console.out(), sync_warning("Missing container \"Gone\""));
        EXPECT_EQ(console.waits(), 1);
    }
}

#ifndef _WIN32
TEST_F(ContainerIndex, FileListReachedThroughALinkIsRead) {
    UserSpec u = user();
    u.container("Linked").file("A", "a");
    fs::path dir = write(u);
    fs::path list = dir / guid_name(*u.containers[0].guid) / "container.1";
    // Moves the list out of the user folder, so it can be reached only through the link. Together
    // with the "link to nothing" case this shows that the link's target decides, not the link.
    fs::rename(list, scratch / "elsewhere");
    fs::create_symlink(scratch / "elsewhere", list);
    // No input at all: a warning would wait, find the end and throw.
    TestConsole console("");
    UserContainers r = read_user_containers(dir, sync_warnings_to(console));
    ASSERT_EQ(r.containers.size(), 1u);
    ASSERT_EQ(r.containers[0].files.size(), 1u);
    EXPECT_EQ(r.containers[0].files[0].name, "A");
    EXPECT_EQ(console.out(), "");
}
#endif

TEST_F(ContainerIndex, InputEndingAtAWarningIsAFailure) {
    UserSpec u = user();
    u.container("Gone").has_file_list = false;
    // Empty input makes the wait after the warning fail, and that ends the whole read instead of
    // counting as an answer.
    TestConsole console("");
    try {
        read_user_containers(write(u), sync_warnings_to(console));
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::InputEnded);
    }
    // The block was shown before the wait.
    EXPECT_EQ(console.out(), sync_warning("Missing container \"Gone\""));
}

TEST_F(ContainerIndex, CountLargerThanRecordsWarnsThenFails) {
    UserSpec u = user();
    u.container("Gone").has_file_list = false;
    // Three records announced, one written. Record 0 is read and warned about before record 1 runs
    // past the data, so warnings appear while the index is being read, not after it has been
    // checked as a whole.
    u.container_count = 3;
    // More newlines than the one warning needs, so the input doesn't run out before the data does.
    TestConsole console("\n\n\n");
    EXPECT_THROW(read_user_containers(write(u), sync_warnings_to(console)), Error);
    EXPECT_EQ(console.out(), sync_warning("Missing container \"Gone\""));
}

TEST_F(ContainerIndex, MalformedDataNamesFileOffsetAndField) {
    struct Case {
        const char* label;
        std::function<void(UserSpec&)> edit;
        // Only the end is compared, since the message starts with a path that differs between
        // runs.
        std::string message;  // the end of the message
    } cases[] = {
        {"index cut inside the container count",
         [](UserSpec& u) { u.edit_index = [](Bytes& b) { b.resize(6); }; },
         "containers.index\" at offset 0x4: data ends inside container count"},
        {"negative text length",
         [](UserSpec& u) {
             u.container("A");
             // The first record's name length lies after the 40 header bytes and
             // the package identity.
             std::size_t at = 40 + 2 * u.package_identity.size() + 2 * 36;
             // Four 0xFF bytes read as a signed 32-bit -1. The position is captured by value
             // because this inner lambda runs later, during the write, when the local variable is
             // gone.
             u.edit_index = [at](Bytes& b) { b[at] = b[at + 1] = b[at + 2] = b[at + 3] = 0xFF; };
         },
         "container record 0 name length is negative (-1)"},
        {"unpaired surrogate in a container name",
         [](UserSpec& u) { u.container("A").name = u"A\xD800"; },
         "container record 0 name: unpaired surrogate in UTF-16 text"},
        {"file list cut inside a GUID",
         [](UserSpec& u) {
             auto& c = u.container("A");
             c.file("F", "f");
             // Keeps 8 bytes before the record, its 128-byte name and 10 of the GUID's 16 bytes.
             // The GUID starts at 8 + 128 = 136, the 0x88 in the message.
             c.edit_file_list = [](Bytes& b) { b.resize(8 + 128 + 10); };
         },
         "container.1\" at offset 0x88: data ends inside file record 0 first GUID"},
        {"unpaired surrogate in a file name",
         [](UserSpec& u) {
             auto& c = u.container("A");
             c.file("F", "f");
             // A low surrogate with no high one before it. The name starts at byte 8 and "F" takes
             // two, so the offset 0xa points at the bad unit itself, not at the start of the name.
             c.files[0].name = u"F\xDC00";
         },
         "at offset 0xa: file record 0 name: unpaired surrogate in UTF-16 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UserSpec u = user();
        c.edit(u);
        TestConsole console;
        try {
            read_user_containers(write(u), sync_warnings_to(console));
            // ADD_FAILURE doesn't return, so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Format);
            std::string what = e.what();
            EXPECT_TRUE(what.ends_with(c.message)) << what;
        }
    }
}

TEST_F(ContainerIndex, MissingIndexIsAnIoFailure) {
    TestConsole console;
    try {
        read_user_containers(scratch / "nothing", sync_warnings_to(console));
        FAIL() << "no failure";
    } catch (const Error& e) {
        // An index that can't be opened is Io; Format is kept for one that opens but holds bad
        // data.
        EXPECT_EQ(e.kind(), ErrorKind::Io);
        EXPECT_NE(std::string(e.what()).find("containers.index"), std::string::npos);
    }
}

// Every cut of a small valid index either fails cleanly or, inside the last
// 16 skipped bytes of the last record, reads as the whole index does.
TEST_F(ContainerIndex, CutAtEveryByteFailsCleanlyOrReadsAsComplete) {
    UserSpec u = user();
    u.container("Saves/A.sfs").file("BETHESDAPFH", "h");
    u.container("Slot1").file("Data", "d");
    fs::path dir = write(u);
    Bytes full = test::index_bytes(u);
    TestConsole reference_console;
    UserContainers reference = read_user_containers(dir, sync_warnings_to(reference_console));
    // Starts with an empty file and stops one byte short of the full index, which the reference
    // read above covers.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string bytes(full.begin(), full.begin() + std::ptrdiff_t(cut));
        // Only the index is replaced. The file lists stay whole, so any warning would come from a
        // misread record.
        test::write_file(dir / "containers.index", bytes);
        TestConsole console;
        try {
            UserContainers r = read_user_containers(dir, sync_warnings_to(console));
            // This check and the one in the handler fix the boundary from both sides: a cut at
            // size - 16 must succeed and one at size - 17 must fail.
            EXPECT_GE(cut, full.size() - 16);
            EXPECT_EQ(r.store_pkg_name, reference.store_pkg_name);
            ASSERT_EQ(r.containers.size(), reference.containers.size());
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Format) << e.what();
            EXPECT_LT(cut, full.size() - 16);
        }
        EXPECT_EQ(console.out(), "");
    }
}

TEST_F(ContainerIndex, FileListCutAtEveryByte) {
    UserSpec u = user();
    u.container("Slot").file("A", "a").file("B", "b");
    fs::path dir = write(u);
    Bytes full = test::file_list_bytes(u.containers[0]);
    fs::path list = dir / guid_name(*u.containers[0].guid) / "container.1";
    // Unlike the index, a file list has no tail that may be lost: even one byte short must throw.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        test::write_file(list, std::string(full.begin(), full.begin() + std::ptrdiff_t(cut)));
        TestConsole console;
        EXPECT_THROW(read_user_containers(dir, sync_warnings_to(console)), Error) << cut;
    }
}

TEST(RealStore, ReadsTheStarfieldIndex) {
    // A real index from a user's store; only the index was published, so
    // every container's file list is missing.
    fs::path dir = fs::path(SFE_REALDATA_DIR) / "starfield-store";
    // One newline for each of the five warnings; a sixth would find the input ended and throw.
    TestConsole console("\n\n\n\n\n");
    UserContainers r = read_user_containers(dir, sync_warnings_to(console));
    EXPECT_EQ(r.store_pkg_name, "BethesdaSoftworks.ProjectGold_3275kfvn8vcwc");
    EXPECT_TRUE(r.containers.empty());
    EXPECT_EQ(console.waits(), 5);
    const char* names[] = {
        "Saves/Autosave1_13CA6711_57616C746572205768697465_000039_20231011001742_1_0_4.sfs",
        "Saves/Autosave2_13CA6711_57616C746572205768697465_000043_20231011002150_1_0_4.sfs",
        "Saves/Autosave3_13CA6711_57616C746572205768697465_000038_20231011001614_1_0_4.sfs",
        "Saves/Save1_13CA6711_506C61796572_000008_20231010234537_1_0_4.sfs",
        "Saves/Quicksave0_FC1ED60AM5068696C6970_020934_20231007160123_335_0_4 (1).sfs",
    };
    // Joined in the order of the index records, so the comparison checks the order of the warnings
    // as well as their text.
    std::string expected;
    for (const char* name : names) expected += sync_warning("Missing container \"" + std::string(name) + "\"");
    EXPECT_EQ(console.out(), expected);
}

}  // namespace
}  // namespace sfe
