// What the ZIP writer puts into an archive, checked by readers that share no
// code with it: libarchive (its central-directory and its streaming reader),
// Info-ZIP's unzip and a field-by-field parser of the raw bytes.
#include "errors.hpp"
#include "support/assertions.hpp"
#include "platform/file.hpp"
#include "support/archive_reader.hpp"
#include "support/scratch_dir.hpp"
#include "zip/file_sink.hpp"
#include "zip/zip_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::parse_raw_zip;
using test::RawZip;
using test::read_archive;
using test::ScratchDir;
using test::structure_problems;
using test::unzip_test_ok;
using test::zip64_values;
using test::ZipReader;

constexpr ZipReader both_readers[] = {ZipReader::Seekable, ZipReader::Streaming};

const char* reader_name(ZipReader r) {
    return r == ZipReader::Seekable ? "libarchive seekable" : "libarchive streaming";
}

// 2024-03-05 14:07:09 as the format stores it.
constexpr std::uint16_t kDate = (2024 - 1980) << 9 | 3 << 5 | 5;  // 0x5865
constexpr std::uint16_t kTime = 14 << 11 | 7 << 5 | 9 / 2;        // 0x70E4
constexpr DosDateTime kWhen{kDate, kTime};

struct Input {
    std::string name;
    std::string data;
};

// Writes the inputs from memory into a new archive at `path`.
fs::path write_zip(const fs::path& path, const std::vector<Input>& inputs, ZipLimits limits = {}) {
    FileSink out(path);
    ZipWriter zip(out, limits);
    for (const Input& in : inputs) zip.add_bytes(in.name, in.data.data(), in.data.size(), kWhen);
    zip.finish();
    out.close();
    return path;
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 251) % 256);
    return s;
}

std::uint32_t crc_of(const std::string& s) {
    return static_cast<std::uint32_t>(
        crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

using test::Raises;

// Every reader returns exactly these entries, in this order.
void ExpectReadersReturn(const fs::path& zip, const std::vector<Input>& expected) {
    for (ZipReader reader : both_readers) {
        SCOPED_TRACE(reader_name(reader));
        std::vector<ArchiveEntry> got = read_archive(zip, reader);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            EXPECT_EQ(got[i].name, expected[i].name);
            // Known from the header, before the data: sizes were patched
            // into the local header, no data descriptor follows.
            EXPECT_TRUE(got[i].size_is_set);
            EXPECT_EQ(got[i].size, static_cast<std::int64_t>(expected[i].data.size()));
            // From the central directory's external attributes for a Unix
            // host: a regular file, mode 0644. The streaming reader never
            // sees them (they are not in the local header) and makes up its
            // own mode.
            if (reader == ZipReader::Seekable) {
                EXPECT_EQ(got[i].mode, 0100644u);
            }
            // Compared as sizes and CRCs first so a mismatch in megabytes of
            // data stays readable.
            EXPECT_EQ(got[i].data.size(), expected[i].data.size());
            EXPECT_EQ(crc_of(got[i].data), crc_of(expected[i].data));
            EXPECT_TRUE(got[i].data == expected[i].data);
        }
    }
    std::string names;
    for (const Input& in : expected) names += in.name + "\n";
    EXPECT_EQ(test::unzip_list(zip), names);
    EXPECT_TRUE(unzip_test_ok(zip)) << test::run_unzip("-t", zip).output;
}

// ------------------------------------------------------------- round trip

TEST(ZipWriter, FilesRoundTripByteForByteInOrder) {
    ScratchDir dir;
    const std::vector<Input> inputs = {
        {"empty", ""},
        {"one byte", "x"},
        // Larger than the 1 MiB copy buffer: the copy loops three times.
        {"Slot0/big", pattern((2u << 20) + 17)},
        {"binary", std::string("\0\xff\r\n\x1aPK\x03\x04", 10)},
        // The same name twice: both entries are kept.
        {"dup", "first"},
        {"dup", "second"},
    };
    FileSink out(dir / "a.zip");
    ZipWriter zip(out);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        fs::path source = dir / ("source" + std::to_string(i));
        test::write_file(source, inputs[i].data);
        zip.add_file(inputs[i].name, source);
    }
    EXPECT_EQ(zip.entry_count(), inputs.size());
    zip.finish();
    out.close();

    ExpectReadersReturn(dir / "a.zip", inputs);
    EXPECT_EQ(structure_problems(parse_raw_zip(dir / "a.zip")), std::vector<std::string>{});
}

TEST(ZipWriter, EmptyArchiveIsOnlyTheEndRecord) {
    ScratchDir dir;
    write_zip(dir / "a.zip", {});
    RawZip raw = parse_raw_zip(dir / "a.zip");
    EXPECT_EQ(raw.file_size, 22u);
    EXPECT_EQ(raw.end.entries_total, 0u);
    EXPECT_EQ(raw.end.cd_offset, 0u);
    EXPECT_EQ(structure_problems(raw), std::vector<std::string>{});
    // libarchive's seekable reader does not recognise an archive without
    // entries; its streaming reader reads it.
    EXPECT_EQ(read_archive(dir / "a.zip", ZipReader::Streaming).size(), 0u);
    // unzip takes it for a ZIP archive without entries: a warning, status 1
    // (not 9, "not a zipfile").
    test::CommandResult t = test::run_unzip("-t", dir / "a.zip");
    EXPECT_EQ(t.status, 1) << t.output;
    EXPECT_NE(t.output.find("zipfile is empty"), std::string::npos) << t.output;
}

// ---------------------------------------------------------- header fields

TEST(ZipWriter, HeaderFieldsAreExact) {
    ScratchDir dir;
    write_zip(dir / "a.zip", {{"Slot0/Profile", "hello"}, {"Meta", ""}});
    RawZip raw = parse_raw_zip(dir / "a.zip");
    ASSERT_EQ(raw.entries.size(), 2u);
    EXPECT_EQ(structure_problems(raw), std::vector<std::string>{});

    const auto& l = raw.entries[0].local;
    EXPECT_EQ(l.offset, 0u);                         /* first local header at the start */
    EXPECT_EQ(l.signature, 0x04034b50u);             /* local header signature "PK\3\4" */
    EXPECT_EQ(l.version_needed, 10);                 /* version needed: 1.0, stored */
    EXPECT_EQ(l.flags, 0);                           /* general-purpose flags: ASCII name, no data descriptor */
    EXPECT_EQ(l.method, 0);                          /* method: stored */
    EXPECT_EQ(l.time, 0x70E4);                       /* DOS time 14:07:08 */
    EXPECT_EQ(l.date, 0x5865);                       /* DOS date 2024-03-05 */
    EXPECT_EQ(l.crc, crc_of("hello"));               /* CRC-32, patched after the data */
    EXPECT_EQ(l.crc, 0x3610A686u);                   /* CRC-32 of "hello" */
    EXPECT_EQ(l.compressed_size, 5u);                /* compressed size, patched */
    EXPECT_EQ(l.uncompressed_size, 5u);              /* uncompressed size, patched */
    EXPECT_EQ(l.name_length, 13);                    /* name length */
    EXPECT_EQ(l.extra_length, 0);                    /* no extra field */
    EXPECT_EQ(l.name, "Slot0/Profile");              /* name */
    EXPECT_EQ(l.data_offset, 30u + 13);              /* data right after the header */
    EXPECT_EQ(raw.entries[0].data, "hello");         /* stored data */

    const std::uint64_t cd_offset = 2 * 30 + 13 + 5 + 4;
    const std::uint64_t cd_size = 2 * 46 + 13 + 4;
    const auto& c = raw.entries[0].central;
    EXPECT_EQ(c.offset, cd_offset);                  /* central directory right after the last data */
    EXPECT_EQ(c.signature, 0x02014b50u);             /* central header signature "PK\1\2" */
    EXPECT_EQ(c.version_made_by, 0x031E);            /* made by: host 3 (Unix), version 3.0 */
    EXPECT_EQ(c.version_needed, 10);                 /* version needed: 1.0 */
    EXPECT_EQ(c.flags, 0);                           /* general-purpose flags */
    EXPECT_EQ(c.method, 0);                          /* method: stored */
    EXPECT_EQ(c.time, 0x70E4);                       /* DOS time */
    EXPECT_EQ(c.date, 0x5865);                       /* DOS date */
    EXPECT_EQ(c.crc, 0x3610A686u);                   /* CRC-32 */
    EXPECT_EQ(c.compressed_size, 5u);                /* compressed size */
    EXPECT_EQ(c.uncompressed_size, 5u);              /* uncompressed size */
    EXPECT_EQ(c.name_length, 13);                    /* name length */
    EXPECT_EQ(c.extra_length, 0);                    /* no extra field */
    EXPECT_EQ(c.comment_length, 0);                  /* no comment */
    EXPECT_EQ(c.disk_start, 0);                      /* disk number start */
    EXPECT_EQ(c.internal_attributes, 0);             /* internal attributes: binary */
    EXPECT_EQ(c.external_attributes, 0x81A40000u);   /* external attributes: regular file, mode 0644 */
    EXPECT_EQ(c.local_header_offset, 0u);            /* local header offset */
    EXPECT_EQ(c.name, "Slot0/Profile");              /* name */

    const auto& l2 = raw.entries[1].local;
    EXPECT_EQ(l2.offset, 30u + 13 + 5);              /* second local header right after the first data */
    EXPECT_EQ(l2.crc, 0u);                           /* CRC-32 of nothing */
    EXPECT_EQ(l2.compressed_size, 0u);               /* compressed size */
    EXPECT_EQ(l2.uncompressed_size, 0u);             /* uncompressed size */
    EXPECT_EQ(raw.entries[1].central.local_header_offset, 30u + 13 + 5); /* its offset in the central header */

    EXPECT_EQ(raw.end.offset, cd_offset + cd_size);  /* end record right after the central directory */
    EXPECT_EQ(raw.end.signature, 0x06054b50u);       /* end record signature "PK\5\6" */
    EXPECT_EQ(raw.end.disk, 0);                      /* this disk */
    EXPECT_EQ(raw.end.cd_disk, 0);                   /* disk with the central directory */
    EXPECT_EQ(raw.end.entries_on_disk, 2);           /* entries on this disk */
    EXPECT_EQ(raw.end.entries_total, 2);             /* entries in total */
    EXPECT_EQ(raw.end.cd_size, cd_size);             /* central directory size */
    EXPECT_EQ(raw.end.cd_offset, cd_offset);         /* central directory offset */
    EXPECT_EQ(raw.end.comment_length, 0);            /* no archive comment */
    EXPECT_EQ(raw.file_size, raw.end.offset + 22);   /* nothing after the end record */
    EXPECT_FALSE(raw.zip64_locator.has_value());     /* no ZIP64 records */
}

TEST(ZipWriter, Utf8FlagOnlyForNonAsciiNames) {
    struct Case {
        const char* name;
        bool utf8;
    };
    const Case cases[] = {
        {"Save 1/profile.dat", false},
        {"tilde~ and DEL\x7f", false},  // 0x7F is still ASCII
        {"Sauvegarde é", true},
        {"セーブ/データ", true},
        {"emoji \xF0\x9F\x8E\xAE", true},
    };
    ScratchDir dir;
    std::vector<Input> inputs;
    for (const Case& c : cases) inputs.push_back({c.name, c.name});
    write_zip(dir / "a.zip", inputs);

    RawZip raw = parse_raw_zip(dir / "a.zip");
    ASSERT_EQ(raw.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::uint16_t want = cases[i].utf8 ? 0x0800 : 0;
        EXPECT_EQ(raw.entries[i].local.flags, want);    /* general-purpose bit 11: UTF-8 name */
        EXPECT_EQ(raw.entries[i].central.flags, want);  /* the same in the central header */
        EXPECT_EQ(raw.entries[i].central.name, cases[i].name);  /* the bytes are kept as given */
    }
    // The names come back exactly from every reader (unzip -Z1 included).
    ExpectReadersReturn(dir / "a.zip", inputs);
    // unzip -l converts names from the DOS code page unless the host is Unix
    // (version made by 0x03xx): the accented name must show unchanged.
    test::CommandResult listing = test::run_unzip("-l", dir / "a.zip");
    EXPECT_EQ(listing.status, 0) << listing.output;
    EXPECT_NE(listing.output.find("  Sauvegarde é\n"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("  セーブ/データ\n"), std::string::npos) << listing.output;
}

// ------------------------------------------------------------------ ZIP64

struct Zip64Case {
    const char* what;
    ZipLimits limits;
    std::vector<std::size_t> sizes;  // entry i is named "a" + i (one byte)
    // Per entry: which classic fields hold the marker, their value in the
    // ZIP64 extra field.
    std::vector<bool> big_size;
    std::vector<bool> big_offset;
    // End record fields that hold the marker; any of them brings the ZIP64
    // end record and its locator.
    bool big_count = false;
    bool big_cd_size = false;
    bool big_cd_offset = false;
};

// Names the case in test listings (instead of its bytes).
void PrintTo(const Zip64Case& c, std::ostream* os) { *os << c.what; }

// Layout, for one-byte names: a local header is 31 bytes (+ 20 of ZIP64
// extra field with big sizes), a central header 47 bytes (+ 4 + 8 for each
// ZIP64 value).
const Zip64Case zip64_cases[] = {
    {"size one below the 32-bit limit", {10, 0xFFFF}, {9}, {false}, {false},
     false, true, true},
    {"size exactly at the 32-bit limit", {10, 0xFFFF}, {10}, {true}, {false},
     false, true, true},
    {"size above the 32-bit limit", {10, 0xFFFF}, {11}, {true}, {false},
     false, true, true},
    // Second local header at 31 + 9 = 40.
    {"local header offset exactly at the limit", {40, 0xFFFF}, {9, 0}, {false, false},
     {false, true}, false, true, true},
    {"local header offset one below the limit", {40, 0xFFFF}, {8, 0}, {false, false},
     {false, false}, false, true, true},
    // Central directory at 31 + 29 = 60, 47 bytes long.
    {"central directory offset exactly at the limit", {60, 0xFFFF}, {29}, {false}, {false},
     false, false, true},
    {"central directory offset one below the limit", {60, 0xFFFF}, {28}, {false}, {false},
     false, false, false},
    // Central directory at 31, 47 bytes long.
    {"central directory size exactly at the limit", {47, 0xFFFF}, {0}, {false}, {false},
     false, true, false},
    {"central directory size one below the limit", {48, 0xFFFF}, {0}, {false}, {false},
     false, false, false},
    {"entry count exactly at the 16-bit limit", {0xFFFFFFFF, 3}, {1, 1, 1},
     {false, false, false}, {false, false, false}, true, false, false},
    {"entry count one below the 16-bit limit", {0xFFFFFFFF, 3}, {1, 1},
     {false, false}, {false, false}, false, false, false},
    // Offsets 0, 31 + 20 + 10 = 61, 61 + 31 = 92.
    {"every field at once", {10, 3}, {10, 0, 12}, {true, false, true}, {false, true, true},
     true, true, true},
};

class ZipWriterZip64 : public testing::TestWithParam<Zip64Case> {};

TEST_P(ZipWriterZip64, MarkersAndZip64FieldsExactlyWhereAValueReachesTheLimit) {
    const Zip64Case& c = GetParam();
    ScratchDir dir;
    std::vector<Input> inputs;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
        inputs.push_back({std::string(1, char('a' + i)), pattern(c.sizes[i])});
    write_zip(dir / "a.zip", inputs, c.limits);

    RawZip raw = parse_raw_zip(dir / "a.zip");
    ASSERT_EQ(raw.entries.size(), inputs.size());
    EXPECT_EQ(structure_problems(raw), std::vector<std::string>{});

    std::uint64_t offset = 0;   // where entry i's local header belongs
    std::uint64_t cd_size = 0;  // the central directory's expected size
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const auto& e = raw.entries[i];
        const std::uint64_t size = c.sizes[i];
        const bool zip64 = c.big_size[i] || c.big_offset[i];

        EXPECT_EQ(e.size, size);                  /* the size a reader uses */
        EXPECT_EQ(e.local_header_offset, offset); /* the offset a reader uses */
        EXPECT_EQ(e.data, inputs[i].data);

        // Local header: ZIP64 sizes are both, uncompressed first, behind
        // markers in both classic size fields.
        EXPECT_EQ(e.local.uncompressed_size, c.big_size[i] ? 0xFFFFFFFF : size); /* uncompressed size */
        EXPECT_EQ(e.local.compressed_size, c.big_size[i] ? 0xFFFFFFFF : size);   /* compressed size */
        const std::vector<std::uint64_t> local_want =
            c.big_size[i] ? std::vector<std::uint64_t>{size, size} : std::vector<std::uint64_t>{};
        EXPECT_EQ(zip64_values(e.local.extras), local_want); /* local ZIP64 extra field */
        EXPECT_EQ(e.local.extras.size(), c.big_size[i] ? 1u : 0u); /* no other extra field */

        // Central header: exactly the overflowing values, in the order
        // uncompressed size, compressed size, local header offset.
        std::vector<std::uint64_t> want;
        if (c.big_size[i]) want = {size, size};
        if (c.big_offset[i]) want.push_back(offset);
        EXPECT_EQ(e.central.uncompressed_size, c.big_size[i] ? 0xFFFFFFFF : size); /* uncompressed size */
        EXPECT_EQ(e.central.compressed_size, c.big_size[i] ? 0xFFFFFFFF : size);   /* compressed size */
        EXPECT_EQ(e.central.local_header_offset, c.big_offset[i] ? 0xFFFFFFFF : offset); /* local header offset */
        EXPECT_EQ(zip64_values(e.central.extras), want);          /* central ZIP64 extra field */
        EXPECT_EQ(e.central.extra_length, want.empty() ? 0 : 4 + 8 * want.size()); /* extra length */
        EXPECT_EQ(e.central.version_needed, zip64 ? 45 : 10);     /* version needed: 4.5 with ZIP64 */

        offset += 31 + (c.big_size[i] ? 20 : 0) + size;
        cd_size += 47 + e.central.extra_length;
    }

    const std::uint64_t cd_offset = offset;
    const std::uint64_t n = inputs.size();
    EXPECT_EQ(raw.cd_offset, cd_offset);
    EXPECT_EQ(raw.cd_size, cd_size);
    EXPECT_EQ(raw.end.entries_on_disk, c.big_count ? 0xFFFF : n);            /* entries on this disk */
    EXPECT_EQ(raw.end.entries_total, c.big_count ? 0xFFFF : n);              /* entries in total */
    EXPECT_EQ(raw.end.cd_size, c.big_cd_size ? 0xFFFFFFFF : cd_size);        /* central directory size */
    EXPECT_EQ(raw.end.cd_offset, c.big_cd_offset ? 0xFFFFFFFF : cd_offset);  /* central directory offset */

    const bool zip64_end = c.big_count || c.big_cd_size || c.big_cd_offset;
    ASSERT_EQ(raw.zip64_end.has_value(), zip64_end);
    if (zip64_end) {
        const auto& x = *raw.zip64_end;
        EXPECT_EQ(x.offset, cd_offset + cd_size);  /* right after the central directory */
        EXPECT_EQ(x.signature, 0x06064b50u);       /* ZIP64 end record signature "PK\6\6" */
        EXPECT_EQ(x.record_size, 44u);             /* size of the rest of the record */
        EXPECT_EQ(x.version_made_by, 0x031E);      /* made by: Unix, 3.0 */
        EXPECT_EQ(x.version_needed, 45);           /* version needed: 4.5 */
        EXPECT_EQ(x.disk, 0u);                     /* this disk */
        EXPECT_EQ(x.cd_disk, 0u);                  /* disk with the central directory */
        EXPECT_EQ(x.entries_on_disk, n);           /* entries on this disk */
        EXPECT_EQ(x.entries_total, n);             /* entries in total */
        EXPECT_EQ(x.cd_size, cd_size);             /* central directory size */
        EXPECT_EQ(x.cd_offset, cd_offset);         /* central directory offset */
        const auto& l = *raw.zip64_locator;
        EXPECT_EQ(l.offset, x.offset + 56);        /* locator right after the ZIP64 end record */
        EXPECT_EQ(l.signature, 0x07064b50u);       /* locator signature "PK\6\7" */
        EXPECT_EQ(l.end_disk, 0u);                 /* disk with the ZIP64 end record */
        EXPECT_EQ(l.end_offset, x.offset);         /* where the ZIP64 end record is */
        EXPECT_EQ(l.total_disks, 1u);              /* total disks */
        EXPECT_EQ(raw.end.offset, l.offset + 20);  /* end record right after the locator */
    } else {
        EXPECT_EQ(raw.end.offset, cd_offset + cd_size); /* end record right after the central directory */
    }

    // Readers take the ZIP64 values although the real ones would have fit.
    ExpectReadersReturn(dir / "a.zip", inputs);
}

INSTANTIATE_TEST_SUITE_P(Zip64, ZipWriterZip64, testing::ValuesIn(zip64_cases),
                         [](const testing::TestParamInfo<Zip64Case>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ------------------------------------------------------------ entry names

TEST(ZipWriter, StoresNormalisedNames) {
    ScratchDir dir;
    write_zip(dir / "a.zip", {{"C:\\..\\Saves\\.\\slot", "1"}, {"../../escape", "2"}});
    ExpectReadersReturn(dir / "a.zip", {{"Saves/slot", "1"}, {"escape", "2"}});
}

TEST(ZipWriter, NameLengthIsCheckedAfterNormalising) {
    struct Case {
        const char* what;
        std::string name;
        std::size_t stored;  // 0: refused
    };
    const std::string longest(0xFFFF, 'n');
    const Case cases[] = {
        {"65535 bytes: the most the field holds", longest, 0xFFFF},
        {"65536 bytes", longest + "n", 0},
        {"65536 bytes with a leading separator", "/" + longest, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        FileSink out(dir / "a.zip");
        ZipWriter zip(out);
        zip.add_bytes("before", "b", 1, kWhen);
        const std::uint64_t before = out.position();
        if (c.stored == 0) {
            EXPECT_TRUE(Raises(ErrorKind::Archive, [&] { zip.add_bytes(c.name, "x", 1, kWhen); }));
            EXPECT_EQ(out.position(), before);  // nothing written
        } else {
            zip.add_bytes(c.name, "x", 1, kWhen);
        }
        zip.finish();
        out.close();
        RawZip raw = parse_raw_zip(dir / "a.zip");
        EXPECT_EQ(structure_problems(raw), std::vector<std::string>{});
        ASSERT_EQ(raw.entries.size(), c.stored ? 2u : 1u);
        if (c.stored) {
            EXPECT_EQ(raw.entries[1].local.name_length, c.stored);    /* local name length */
            EXPECT_EQ(raw.entries[1].central.name_length, c.stored);  /* central name length */
        }
        // unzip truncates names longer than its path limit with a warning,
        // so only libarchive reads them back.
        std::vector<ArchiveEntry> read = read_archive(dir / "a.zip", ZipReader::Streaming);
        ASSERT_EQ(read.size(), raw.entries.size());
        if (c.stored) {
            EXPECT_EQ(read[1].name, longest);
        }
    }
}

// -------------------------------------------------------------- DOS times

// Sets TZ for one test and restores it afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        set(tz);
    }
    ~TimeZone() { set(old_ ? old_->c_str() : nullptr); }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    static void set(const char* tz) {
        if (tz) setenv("TZ", tz, 1);
        else unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> old_;
};

TEST(ZipWriter, FileTimesAreStoredInLocalTime) {
    using namespace std::chrono;
    // 2024-03-05 12:07:09 UTC.
    const sys_seconds when = sys_days{year{2024} / March / 5} + 12h + 7min + 9s;
    struct Case {
        const char* tz;
        std::uint16_t date, time;
    };
    const Case cases[] = {
        {"UTC0", 0x5865, 12 << 11 | 7 << 5 | 4},
        {"EST5", 0x5865, 7 << 11 | 7 << 5 | 4},        // UTC-5
        {"<+14>-14", 0x5866, 2 << 11 | 7 << 5 | 4},    // UTC+14: already March 6th
    };
    ScratchDir dir;
    test::write_file(dir / "save", "data");
    fs::last_write_time(dir / "save", file_clock::from_sys(when));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        TimeZone tz(c.tz);
        DosDateTime t = file_dos_time(dir / "save");
        EXPECT_EQ(t.date, c.date);
        EXPECT_EQ(t.time, c.time);

        // The entry carries the same fields, and a reader in the same zone
        // gets the file's time back (rounded down to even seconds).
        fs::path zip = dir / (std::string("a") + std::to_string(&c - cases) + ".zip");
        {
            FileSink out(zip);
            ZipWriter writer(out);
            writer.add_file("save", dir / "save");
            writer.finish();
            out.close();
        }
        RawZip raw = parse_raw_zip(zip);
        ASSERT_EQ(raw.entries.size(), 1u);
        EXPECT_EQ(raw.entries[0].central.date, c.date);
        EXPECT_EQ(raw.entries[0].central.time, c.time);
        std::vector<ArchiveEntry> read = read_archive(zip);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].mtime, system_clock::to_time_t(when) - 1);
    }
}

// ------------------------------------------------------- failing sources

TEST(ZipWriter, SizeIsWhatWasCopiedNotWhatWasAnnounced) {
#ifdef __linux__
    // /proc files announce a size of 0 and yield their text when read.
    ScratchDir dir;
    FileSink out(dir / "a.zip");
    ZipWriter zip(out);
    zip.add_file("status", "/proc/self/status");
    zip.finish();
    out.close();
    RawZip raw = parse_raw_zip(dir / "a.zip");
    ASSERT_EQ(raw.entries.size(), 1u);
    EXPECT_GT(raw.entries[0].size, 0u);
    EXPECT_EQ(raw.entries[0].local.uncompressed_size, raw.entries[0].size);
    EXPECT_EQ(structure_problems(raw), std::vector<std::string>{});
    ExpectReadersReturn(dir / "a.zip", {{"status", raw.entries[0].data}});
#else
    GTEST_SKIP() << "needs a file whose announced size is not its content's";
#endif
}

struct FailingSource {
    const char* what;
    std::function<fs::path(const ScratchDir&)> make;
    ErrorKind kind;
    ZipLimits limits;
};

const FailingSource failing_sources[] = {
    {"missing file: the open fails before anything is written",
     [](const ScratchDir& d) { return d / "missing"; }, ErrorKind::Io, {}},
    {"folder: opened, then the read fails after the local header",
     [](const ScratchDir& d) {
         fs::create_directory(d / "folder");
         return d / "folder";
     },
     ErrorKind::Io, {}},
#ifdef __linux__
    {"announced size below the limit, copied size at it",
     [](const ScratchDir&) { return fs::path("/proc/self/status"); }, ErrorKind::Archive,
     {200, 0xFFFF}},
#endif
};

TEST(ZipWriter, FailedEntryIsCutOffAndTheArchiveStaysValid) {
    for (const FailingSource& f : failing_sources) {
        for (bool another_after : {false, true}) {
            SCOPED_TRACE(std::string(f.what) + (another_after ? ", then one more entry" : ""));
            ScratchDir dir;
            fs::path source = f.make(dir);
            test::write_file(dir / "good", "good data");
            FileSink out(dir / "a.zip");
            ZipWriter zip(out, f.limits);
            zip.add_file("first", dir / "good");
            const std::uint64_t before = zip.size();

            EXPECT_TRUE(Raises(f.kind, [&] { zip.add_file("broken", source); }));
            EXPECT_EQ(zip.size(), before); /* cut back to its local header */
            EXPECT_LE(fs::file_size(dir / "a.zip"), before);
            EXPECT_EQ(zip.entry_count(), 1u);

            std::vector<Input> expected = {{"first", "good data"}};
            if (another_after) {
                zip.add_file("third", dir / "good");
                expected.push_back({"third", "good data"});
            }
            zip.finish();
            out.close();

            RawZip raw = parse_raw_zip(dir / "a.zip");
            EXPECT_EQ(structure_problems(raw), std::vector<std::string>{});
            ASSERT_EQ(raw.entries.size(), expected.size());
            if (another_after) {
                EXPECT_EQ(raw.entries[1].local.offset, before); /* where the failed entry began */
                EXPECT_EQ(raw.cd_offset, before + 30 + 5 + 9);
            } else {
                EXPECT_EQ(raw.cd_offset, before);
            }
            EXPECT_FALSE(raw.zip64_end.has_value());
            EXPECT_EQ(raw.file_size, raw.cd_offset + raw.cd_size + 22);
            ExpectReadersReturn(dir / "a.zip", expected);
        }
    }
}

}  // namespace
}  // namespace sfe
