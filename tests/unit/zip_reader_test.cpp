// The archive reader: the central directory of archives written by our
// writer (ZIP64 forced by small limits) and of the shapes other writers
// give them, read back field by field; what it refuses is in
// zip_check_test.cpp, beside the check, for each damage.
#include "errors.hpp"
#include "support/assertions.hpp"
#include "support/sample_archive.hpp"
#include "support/scratch_dir.hpp"
#include "support/zip_builder.hpp"
#include "zip/zip_reader.hpp"
#include "zip/zip_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace sfe {
namespace {

using test::Raises;
using Bytes = std::vector<std::uint8_t>;

using test::Sample;
using test::sample_time;
using test::three;
using test::written;

std::uint32_t crc_of(const std::string& s) {
    return static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

TEST(ZipReader, ReadsTheWritersArchivesFieldByField) {
    struct Case {
        const char* what;
        std::vector<Sample> samples;
        ZipLimits limits;
        bool zip64_end;
    };
    const Case cases[] = {
        {"no entries", {}, {}, false},
        {"three entries", three, {}, false},
        // Sizes from 100 bytes and offsets from 100 need ZIP64: "big" has
        // ZIP64 sizes, "late" a ZIP64 offset, and the directory's offset
        // sends the end records to ZIP64 too.
        {"ZIP64 sizes and offsets", {{"small", std::string(10, 's')}, {"big", std::string(150, 'b')}, {"late", "12345"}},
         {100, 0xFFFF}, true},
        // From two entries the count needs ZIP64.
        {"ZIP64 entry count", three, {0xFFFFFFFF, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes archive = written(c.samples, c.limits);
        const ZipDirectory dir = read_zip_directory(archive, "test.zip");
        EXPECT_EQ(dir.zip64_end, c.zip64_end);
        ASSERT_EQ(dir.entries.size(), c.samples.size());
        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            SCOPED_TRACE(i);
            const Sample& s = c.samples[i];
            const ZipEntryInfo& e = dir.entries[i];
            const bool zip64_sizes = s.data.size() >= c.limits.marker32;
            EXPECT_EQ(e.raw_name, s.name);
            EXPECT_EQ(e.name, s.name);
            EXPECT_EQ(e.flags, s.name == three[1].name ? 1 << 11 : 0);
            EXPECT_EQ(e.method, 0);
            EXPECT_EQ(e.crc, crc_of(s.data));
            EXPECT_EQ(e.size, s.data.size());
            EXPECT_EQ(e.compressed_size, s.data.size());
            EXPECT_EQ(e.local_offset, offset);
            EXPECT_EQ(e.zip64, zip64_sizes || offset >= c.limits.marker32);
            EXPECT_EQ(e.time.date, sample_time.date);
            EXPECT_EQ(e.time.time, sample_time.time);
            offset += 30 + s.name.size() + (zip64_sizes ? 20 : 0) + s.data.size();
        }
        EXPECT_EQ(dir.directory_offset, offset);
        EXPECT_EQ(dir.directory_offset + dir.directory_size, dir.end_records_offset);
        EXPECT_EQ(archive.size() - dir.end_records_offset, c.zip64_end ? 56 + 20 + 22 : 22);
    }
}

TEST(ZipReader, ReadsOtherWritersShapes) {
    using test::BuiltEntry;
    struct Case {
        const char* what;
        test::ZipBuild zip;
    };
    const Case cases[] = {
        {"deflated, with and without data descriptors",
         {{{.name = "a", .data = "aaaaaaaaaa", .method = 8},
           {.name = "b", .data = "bbb", .method = 8, .descriptor = true},
           {.name = "c", .data = "c", .descriptor = true, .descriptor_signature = false}}}},
        // Info-ZIP's zip -fz: ZIP64 fields on small entries.
        {"ZIP64 fields on small entries", {{{.name = "a", .data = "aaa", .zip64 = true}}, {}, true, true}},
        // Info-ZIP's zip writing from a pipe into a file: a ZIP64 end record
        // where no classic field needs one.
        {"a ZIP64 end record where no field needs it", {{{.name = "a", .data = "aaa"}}, {}, true, false}},
        {"a comment after the end record", {{{.name = "a", .data = "aaa"}}, {}, false, false, "made by hand"}},
        {"no entries, a ZIP64 end record", {{}, {}, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZipDirectory dir = read_zip_directory(test::build_zip(c.zip), "test.zip");
        EXPECT_EQ(dir.zip64_end, c.zip.zip64_end);
        ASSERT_EQ(dir.entries.size(), c.zip.entries.size());
        for (std::size_t i = 0; i < dir.entries.size(); ++i) {
            const BuiltEntry& b = c.zip.entries[i];
            const ZipEntryInfo& e = dir.entries[i];
            EXPECT_EQ(e.name, b.name);
            EXPECT_EQ(e.method, b.method);
            EXPECT_EQ(e.flags, b.descriptor ? 1 << 3 : 0);
            EXPECT_EQ(e.crc, crc_of(b.data));
            EXPECT_EQ(e.size, b.data.size());
            EXPECT_EQ(e.compressed_size, b.method == 8 ? test::deflated(b.data).size() : b.data.size());
            EXPECT_EQ(e.zip64, b.zip64);
        }
    }
}

TEST(ZipReader, NamesAreUtf8ByBit11OrAsTheyAreOrCodePage437) {
    struct Case {
        std::string stored;
        std::uint16_t flags;
        std::string name;  // UTF-8
    };
    const Case cases[] = {
        {"plain/ascii.txt", 0, "plain/ascii.txt"},
        {"Saves/\xC3\xA9t\xC3\xA9", 1 << 11, "Saves/\xC3\xA9t\xC3\xA9"},
        // Info-ZIP on Unix stores the system's UTF-8 names without bit 11.
        {"Saves/\xC3\xA9t\xC3\xA9", 0, "Saves/\xC3\xA9t\xC3\xA9"},
        // Not UTF-8, no bit 11: code page 437, as MS-DOS writers meant it.
        {"caf\x82 \x9B\xE1\xB0", 0, "caf\xC3\xA9 \xC2\xA2\xC3\x9F\xE2\x96\x91"},  // "café ¢ß░"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ZipBuild zip;
        zip.entries.push_back({.name = c.stored, .data = "x", .flags = c.flags});
        const ZipDirectory dir = read_zip_directory(test::build_zip(zip), "names.zip");
        ASSERT_EQ(dir.entries.size(), 1u);
        EXPECT_EQ(dir.entries[0].raw_name, c.stored);
        EXPECT_EQ(dir.entries[0].name, c.name);
    }
    test::ZipBuild bad;
    bad.entries.push_back({.name = "caf\x82", .data = "x", .flags = 1 << 11});
    EXPECT_TRUE(Raises(ErrorKind::Format, "not valid UTF-8", [&] { read_zip_directory(test::build_zip(bad), "bad.zip"); }));
}

// Python's zipfile writes exactly 65,535 entries with the count 0xFFFF in the
// end record and no ZIP64 records: without a locator, a marker is the value.
TEST(ZipReader, CountOfTheMarkerWithoutZip64RecordsIsTheCount) {
    test::ZipBuild zip;
    for (int i = 0; i < 0xFFFF; ++i) zip.entries.push_back({.name = std::to_string(i)});
    const Bytes archive = test::build_zip(zip);
    const ZipDirectory dir = read_zip_directory(archive, "many.zip");
    EXPECT_FALSE(dir.zip64_end);
    ASSERT_EQ(dir.entries.size(), 0xFFFFu);
    EXPECT_EQ(dir.entries.back().name, "65534");
}

TEST(ZipReader, ReadsAFileAsItReadsMemory) {
    test::ScratchDir dir;
    const Bytes archive = written(three, {100, 2});  // ZIP64 end records too
    test::write_file(dir / "a.zip", std::string(archive.begin(), archive.end()));
    const ZipDirectory from_file = read_zip_directory(dir / "a.zip");
    const ZipDirectory from_memory = read_zip_directory(archive, "a.zip");
    ASSERT_EQ(from_file.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(from_file.entries[i].name, from_memory.entries[i].name);
        EXPECT_EQ(from_file.entries[i].crc, from_memory.entries[i].crc);
        EXPECT_EQ(from_file.entries[i].local_offset, from_memory.entries[i].local_offset);
    }
    // A directory larger than the last 64 KiB of the file, and entries before
    // it larger than one read: the file is read further back than the tail.
    std::vector<Sample> many;
    for (int i = 0; i < 2000; ++i) many.push_back({"folder/entry number " + std::to_string(i), std::string(100, 'd')});
    const Bytes big = written(many);
    test::write_file(dir / "big.zip", std::string(big.begin(), big.end()));
    const ZipDirectory big_dir = read_zip_directory(dir / "big.zip");
    ASSERT_EQ(big_dir.entries.size(), many.size());
    EXPECT_GT(big_dir.directory_size, 65557u);
    EXPECT_EQ(big_dir.entries[1234].name, many[1234].name);
}

TEST(ZipReader, FailuresNameTheFileAndTheOffset) {
    Bytes archive = written(three);
    archive[archive.size() - 22 + 10] = 9;  // the entry count, against 3 on this disk
    try {
        read_zip_directory(archive, "named.zip");
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Format);
        const std::string count_at = [&] {
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%zx", archive.size() - 22 + 10);
            return std::string(hex);
        }();
        EXPECT_EQ(std::string(e.what()), "\"named.zip\" at offset " + count_at +
                                             ": end of central directory record: 3 entries on this disk, 9 in all");
    }
}

TEST(ZipReader, AFileThatCannotBeReadRaisesIoError) {
    test::ScratchDir dir;
    EXPECT_TRUE(Raises(ErrorKind::Io, [&] { read_zip_directory(dir / "missing.zip"); }));
    EXPECT_TRUE(Raises(ErrorKind::Io, [&] { read_zip_directory(dir.path()); }));  // a folder
}

}  // namespace
}  // namespace sfe
