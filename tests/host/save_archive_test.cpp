// One user's archive as other readers see it: written into the working
// directory, and still valid when an entry fails.
#include "errors.hpp"
#include "support/assertions.hpp"
#include "layouts/save_entry.hpp"
#include "save_archive.hpp"
#include "support/archive_reader.hpp"
#include "support/dialogue.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::parse_raw_zip;
using test::RawZip;
using test::read_archive;
using test::ScratchDir;
using test::structure_problems;
using test::unzip_test_ok;

using test::fixed_moment;

using test::WorkingDirectory;

// A scratch folder with a working folder "work" (the current directory while
// the object lives) and source files beside it.
class SaveArchiveWrite : public testing::Test {
protected:
    SaveArchiveWrite() {
        fs::create_directories(dir / "work");
        test::write_file(dir / "profile", "profile bytes");
        // The length 6 is spelled out because the data starts with a NUL byte: built from the bare
        // literal, the string would be empty.
        test::write_file(dir / "meta", std::string("\0meta\xff", 6));
        // The archive name carries the clock's time, so a fixed clock lets the tests spell out the
        // whole file name.
        options.clock = fixed_moment;
    }

    std::vector<fs::path> files_in_work() const {
        std::vector<fs::path> files;
        // Only file names are kept, in the unspecified order of directory_iterator. The tests
        // compare against a list of one name, so the order does not matter and a stray second file
        // fails them.
        for (const auto& f : fs::directory_iterator(dir / "work")) files.push_back(f.path().filename());
        return files;
    }

    using Entries = std::vector<std::pair<std::string, std::string>>;

    // Name and bytes of every entry, after the structure checks; the same
    // from both of libarchive's readers (the seekable one only reads
    // archives with entries).
    Entries entries(const fs::path& zip) const {
        RawZip raw = parse_raw_zip(zip);
        EXPECT_EQ(structure_problems(raw), std::vector<std::string>{});
        Entries streaming;
        for (auto& e : read_archive(zip, test::ZipReader::Streaming)) streaming.emplace_back(e.name, e.data);
        if (!raw.entries.empty()) {
            Entries seekable;
            for (auto& e : read_archive(zip, test::ZipReader::Seekable)) seekable.emplace_back(e.name, e.data);
            // Lists of pairs are compared, so the two readers must agree on the order of the
            // entries as well as on names and bytes.
            EXPECT_EQ(seekable, streaming);
        }
        return streaming;
    }

    ScratchDir dir;
    ArchiveOptions options;
};

TEST_F(SaveArchiveWrite, WritesTheEntriesIntoANewArchiveInTheWorkingDirectory) {
    // The parts of a name are joined with "/", so {"Slot0", "Profile"} is expected as the entry
    // "Slot0/Profile".
    const std::vector<SaveEntry> saves = {
        {{"Slot0", "Profile"}, dir / "profile"},  // chunk folders: a path
        {{"Meta"}, dir / "meta"},
    };
    std::string name;
    {
        // The inner block ends the change of directory before the checks. The returned name is a
        // bare file name, so the checks put dir / "work" in front of it.
        WorkingDirectory cwd(dir / "work");
        name = write_save_archive("Wo Long: Fallen Dynasty", "Player One", saves, options);
    }
    // The title is lower-cased and its colon and spaces each become "_", which gives the double
    // underscore after "long". The user name keeps its capitals and its space.
    EXPECT_EQ(name, "wo_long__fallen_dynasty_Player One_2024-03-05_14_07_09.zip");
    EXPECT_EQ(files_in_work(), std::vector<fs::path>{name});
    const fs::path zip = dir / "work" / name;
    EXPECT_EQ(entries(zip), (Entries{{"Slot0/Profile", "profile bytes"},
                                     {"Meta", std::string("\0meta\xff", 6)}}));
    EXPECT_TRUE(unzip_test_ok(zip)) << test::run_unzip("-t", zip).output;
}

TEST_F(SaveArchiveWrite, HandsItsZipLimitsToTheWriter) {
    options.limits = {10, 2};
    std::string name;
    {
        WorkingDirectory cwd(dir / "work");
        name = write_save_archive("Hades", "26", {{{"Profile"}, dir / "profile"}}, options);
    }
    RawZip raw = parse_raw_zip(dir / "work" / name);
    ASSERT_EQ(raw.entries.size(), 1u);
    // 13 bytes of data reach the lowered 32-bit limit.
    EXPECT_EQ(test::zip64_values(raw.entries[0].central.extras), (std::vector<std::uint64_t>{13, 13}));
    // One entry is below the count limit of 2, so the record is due to the central directory. It
    // starts at 30 + 7 + 20 + 13 = 70 (header, name, ZIP64 field, data), past the limit of 10.
    EXPECT_TRUE(raw.zip64_end.has_value());
    EXPECT_EQ(entries(dir / "work" / name), (Entries{{"Profile", "profile bytes"}}));
}

TEST_F(SaveArchiveWrite, FailingEntryLeavesAValidArchiveOfTheEntriesBefore) {
    struct Case {
        const char* what;
        std::function<std::vector<SaveEntry>(const fs::path&)> saves;
        Entries kept;
    };
    const Case cases[] = {
        {"first entry missing",
         [](const fs::path& d) {
             return std::vector<SaveEntry>{{{"Gone"}, d / "missing"}, {{"Profile"}, d / "profile"}};
         },
         {}},
        {"first entry a folder: it fails after its local header",
         [](const fs::path& d) {
             return std::vector<SaveEntry>{{{"Folder"}, d}, {{"Profile"}, d / "profile"}};
         },
         {}},
        {"second entry missing",
         [](const fs::path& d) {
             // "Meta" is readable but not among the kept entries: writing stops at the first
             // failure instead of skipping over it.
             return std::vector<SaveEntry>{{{"Profile"}, d / "profile"}, {{"Gone"}, d / "missing"},
                                           {{"Meta"}, d / "meta"}};
         },
         {{"Profile", "profile bytes"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixed clock gives every case the same archive name, so a leftover of the case before
        // could pass for this one's result.
        for (const auto& f : fs::directory_iterator(dir / "work")) fs::remove(f.path());
        try {
            // An exception leaving the try block still destroys cwd, so the checks after the
            // handler run with the former directory restored.
            WorkingDirectory cwd(dir / "work");
            write_save_archive("Hades", "26", c.saves(dir.path()), options);
            ADD_FAILURE() << "the failing entry must be reported";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Io) << e.what();
        }
        // The call threw and returned no name, so it is spelled out here.
        const std::string name = "hades_26_2024-03-05_14_07_09.zip";
        // Fatal on a mismatch, as the lines below open the archive by this name.
        ASSERT_EQ(files_in_work(), std::vector<fs::path>{name});
        const fs::path zip = dir / "work" / name;
        EXPECT_EQ(entries(zip), c.kept);
        if (c.kept.empty()) {
            EXPECT_EQ(fs::file_size(zip), 22u);  // the end record alone
            // unzip takes it for a ZIP archive without entries: a warning,
            // status 1 (not 9, "not a zipfile").
            test::CommandResult t = test::run_unzip("-t", zip);
            EXPECT_EQ(t.status, 1) << t.output;
            EXPECT_NE(t.output.find("zipfile is empty"), std::string::npos) << t.output;
        } else {
            EXPECT_TRUE(unzip_test_ok(zip)) << test::run_unzip("-t", zip).output;
        }
    }
}

}  // namespace
}  // namespace sfe
