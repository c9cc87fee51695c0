// The archive check, and what the archive reader refuses: archives of our
// writer and of other writers' shapes check clean; each damage to one (a
// byte of data, each field of a local header, of a central header and of the
// end records, the file cut short, the directory missing, bytes before or
// after the archive) is found where it is, by the reader when the directory
// cannot be read, by the check otherwise. Archives of real other writers are
// checked in tests/host/zip_check_test.cpp.
#include "errors.hpp"
#include "support/assertions.hpp"
#include "support/sample_archive.hpp"
#include "support/scratch_dir.hpp"
#include "support/zip_builder.hpp"
#include "zip/zip_check.hpp"
#include "zip/zip_reader.hpp"
#include "zip/zip_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace sfe {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::BuiltEntry;
using test::ZipBuild;

using test::Sample;
using test::three;
using test::written;

// Renders the problems one per line as entry, decimal offset and words, with "-" where a problem
// belongs to no entry. Besides filling failure messages, the text serves as an equality test: two
// checks with the same text found the same problems in the same order. An empty list gives "
// none", which reads on from "the problems:".
std::string text_of(const ZipCheck& check) {
    std::string t;
    for (const ZipProblem& p : check.problems)
        t += "\n  entry " + (p.entry ? std::to_string(*p.entry) : std::string("-")) + " at " +
             std::to_string(p.offset) + ": " + p.what;
    return t.empty() ? " none" : t;
}

// Where the records of an undamaged archive lie, as its directory gives them.
struct Layout {
    // One element per entry, in the order of the central directory, so that index i here is the
    // entry number i that a problem carries.
    std::vector<std::uint64_t> local, data, central;
    std::uint64_t directory = 0;    // the central directory
    std::uint64_t end_records = 0;  // the ZIP64 end record when there is one
    std::uint64_t locator = 0;      // the ZIP64 locator, when there is one
    std::uint64_t end = 0;          // the end record
    std::uint64_t size = 0;
};

// Finds the records through the reader itself, so it must be given an archive the reader accepts.
// Callers therefore take the layout before they apply any damage.
Layout layout_of(const Bytes& archive) {
    const ZipDirectory dir = read_zip_directory(archive, "undamaged.zip");
    Layout l;
    for (const ZipEntryInfo& e : dir.entries) {
        // The local header is read from the raw bytes, since the start of the data depends on this
        // header's own name and extra field lengths, which may differ from the central header's.
        const std::uint8_t* h = archive.data() + e.local_offset;
        l.local.push_back(e.local_offset);
        // The data follows the 30 fixed bytes, the name (length at 26) and the extra field (length
        // at 28), both lengths little-endian. With a name of 12 bytes and no extra field, the data
        // starts 42 bytes after the header.
        l.data.push_back(e.local_offset + 30 + (h[26] | h[27] << 8) + (h[28] | h[29] << 8));
        l.central.push_back(e.central_offset);
    }
    l.directory = dir.directory_offset;
    // Without ZIP64 records this is the place of the end record itself, the same as `end`.
    l.end_records = dir.end_records_offset;
    // Holds only for an archive without a comment, where the 22 fixed bytes of the end record are
    // the last of the file.
    l.end = archive.size() - 22;
    // The locator takes the 20 bytes just before the end record. In an archive without ZIP64
    // records this points at other bytes, so only the ZIP64 damages may use it.
    l.locator = l.end - 20;
    l.size = archive.size();
    return l;
}

// Inverting all eight bits changes the byte whatever its value was, so the damage cannot turn out
// to be a no-op. `at` throws on an offset outside the archive, which shows a wrong row instead of
// writing past the end.
void flip(Bytes& b, std::uint64_t at) { b.at(at) ^= 0xFF; }
// ZIP fields are little-endian, so the low byte goes first. Higher bits of `v` are dropped, and
// the neighbouring fields stay as they are.
void set16(Bytes& b, std::uint64_t at, std::uint64_t v) {
    for (int i = 0; i < 2; ++i) b.at(at + i) = std::uint8_t(v >> (8 * i));
}
// For example, 301 is 0x012D and is written as the bytes 2D 01 00 00.
void set32(Bytes& b, std::uint64_t at, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = std::uint8_t(v >> (8 * i));
}
// The eight-byte fields are those of the ZIP64 records and of the ZIP64 extra field.
void set64(Bytes& b, std::uint64_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.at(at + i) = std::uint8_t(v >> (8 * i));
}
// Makes the archive longer without touching its records, so offsets taken from the layout still
// hold afterwards.
void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Stands in a table for a problem of the archive as a whole. It has to be compared before an entry
// number is cast to std::size_t, as has_problem does, because -1 would become a huge index.
constexpr int none = -1;

// One row of a damage table, run by expect_found. A row names one problem that must be among those
// found; when the reader does not refuse the archive, the check may report others too. Two rows
// can therefore share one damage and each look for a different problem of it.
struct Damage {
    const char* what;
    // Receives a fresh copy of the archive and the layout from before the damage. A plain function
    // pointer is enough because the rows' lambdas capture nothing.
    void (*apply)(Bytes&, const Layout&);
    // Whether the reader refuses the damaged archive: then the check reports
    // that alone, with no entry.
    bool refused;
    // A problem the check reports: its entry (none), where, and words of it.
    int entry;
    // The offset expected in the damaged archive, though worked out from the undamaged layout. A
    // row that moves bytes must add the shift itself, as the one that puts 100 bytes in front
    // does.
    std::uint64_t (*at)(const Layout&);
    // Matched as a part of the message, so a row can leave out what varies, such as the CRC-32
    // values.
    const char* gist;
};

// "Layout" below is `l`; `b` the archive's bytes.
#define AT(expr) [](const Layout& l) -> std::uint64_t { (void)l; return (expr); }
// Several statements are separated by semicolons, since a comma outside parentheses would split
// the macro's argument. The cast to void keeps rows that do not use the layout free of warnings
// about an unused parameter.
#define APPLY(stmts) [](Bytes& b, const Layout& l) { (void)l; stmts; }

// The numbers in the messages follow from the sample. Its names take 5, 12 and 5 bytes and its
// data 11, 300 and 0, so the entries fill 3 * 30 + 22 + 311 = 423 bytes and the directory 3 * 46 +
// 22 = 160. A count of 4 is refused because four headers need at least 184 bytes. Where a value
// stands in two fields, as the entry count does, a row changes both, so that the two agree and a
// later test has to find the fault. A change to the samples means working these numbers out again.
const Damage damages_to_three[] = {
    // The data.
    {"a byte of data", APPLY(flip(b, l.data[0] + 3)), false, 0, AT(l.data[0]), "data's CRC-32 is"},
    // Each field of a local header.
    {"local header signature", APPLY(flip(b, l.local[1])), false, 1, AT(l.local[1]), "no local header signature"},
    {"local header flags: bit 11 cleared", APPLY(b[l.local[1] + 7] &= 0xF7), false, 1, AT(l.local[1] + 6),
     "local header flags 0x0000, the central directory says 0x0800"},
    {"local header method", APPLY(set16(b, l.local[1] + 8, 8)), false, 1, AT(l.local[1] + 8),
     "local header method 8, the central directory says 0"},
    {"local header time", APPLY(flip(b, l.local[1] + 10)), false, 1, AT(l.local[1] + 10), "time and date differ"},
    {"local header date", APPLY(flip(b, l.local[1] + 12)), false, 1, AT(l.local[1] + 10), "time and date differ"},
    {"local header CRC-32", APPLY(flip(b, l.local[1] + 14)), false, 1, AT(l.local[1] + 14), "local header CRC-32"},
    {"local header compressed size", APPLY(set32(b, l.local[1] + 18, 301)), false, 1, AT(l.local[1] + 18),
     "local header compressed size 301, the central directory says 300"},
    {"local header size", APPLY(set32(b, l.local[1] + 22, 299)), false, 1, AT(l.local[1] + 22),
     "local header size 299, the central directory says 300"},
    {"local header name length", APPLY(set16(b, l.local[1] + 26, 13)), false, 1, AT(l.local[1] + 26),
     "local header name length 13, the central directory says 12"},
    {"local header name", APPLY(flip(b, l.local[1] + 31)), false, 1, AT(l.local[1] + 30), "local header name differs"},
    // The data read as an extra field: "xx" as an ID, "xx" as a length.
    {"local header extra field length", APPLY(set16(b, l.local[1] + 28, 4)), false, 1, AT(l.local[1] + 30 + 12 + 2),
     "field 0x7878 of 30840 bytes runs past its end"},

    // A central header: read, but it disagrees with the local header or
    // the data.
    {"central CRC-32", APPLY(flip(b, l.central[0] + 16)), false, 0, AT(l.local[0] + 14), "local header CRC-32"},
    {"central size", APPLY(set32(b, l.central[0] + 24, 12)), false, 0, AT(l.local[0] + 22),
     "local header size 11, the central directory says 12"},
    {"central compressed size", APPLY(set32(b, l.central[0] + 20, 12)), false, 0, AT(l.central[0] + 20),
     "stored, yet its compressed size 12 differs from its size 11"},
    {"central flags: bit 11 cleared", APPLY(b[l.central[1] + 9] &= 0xF7), false, 1, AT(l.local[1] + 6),
     "local header flags 0x0800, the central directory says 0x0000"},
    {"central method 12", APPLY(set16(b, l.central[0] + 10, 12)), false, 0, AT(l.data[0]), "method 12 not supported"},
    {"central local header offset, one byte on", APPLY(set32(b, l.central[1] + 42, l.local[1] + 1)), false, 1,
     AT(l.local[1] + 1), "no local header signature"},
    {"central local header offset, one byte on: the byte before", APPLY(set32(b, l.central[1] + 42, l.local[1] + 1)),
     false, none, AT(l.local[1]), "1 bytes that belong to no entry"},
    {"central local header offset, two entries at one", APPLY(set32(b, l.central[1] + 42, 0)), false, 1, AT(0),
     "its local header lies inside entry 0"},
    {"central local header offset, out of order", APPLY(set32(b, l.central[2] + 42, 0)), false, 2,
     AT(l.central[2]), "its local header lies before that of entry 1"},
    // A central header the reader refuses.
    {"central header signature", APPLY(flip(b, l.central[1])), true, none, AT(l.central[1]),
     "central header 1: no signature 0x02014B50"},
    {"central name length", APPLY(set16(b, l.central[0] + 28, 6)), true, none, AT(l.central[1] + 1),
     "central header 1: no signature"},
    {"central extra field length", APPLY(set16(b, l.central[2] + 30, 4)), true, none, AT(l.central[2] + 46 + 5),
     "central header 2 extra field runs past the end of the central directory"},
    {"central comment length", APPLY(set16(b, l.central[0] + 32, 1)), true, none, AT(l.central[1] + 1),
     "central header 1: no signature"},
    {"central local header offset in the directory", APPLY(set32(b, l.central[1] + 42, l.directory)), true, none,
     AT(l.central[1] + 42), "leaves no room for a local header"},
    {"central compressed size past the directory", APPLY(set32(b, l.central[0] + 20, 1000)), true, none,
     AT(l.central[0] + 20), "the compressed size 1000 runs past the central directory"},
    {"central disk number", APPLY(set16(b, l.central[0] + 34, 1)), true, none, AT(l.central[0] + 34),
     "starts on disk 1"},
    {"central size holds the ZIP64 marker", APPLY(set32(b, l.central[0] + 24, 0xFFFFFFFF)), true, none,
     AT(l.central[0] + 24), "holds the ZIP64 marker, but there is no ZIP64 extra field"},
    {"central name not UTF-8 under bit 11", APPLY(b[l.central[1] + 46 + 6] = 0xC3; b[l.central[1] + 46 + 7] = 'e'),
     true, none, AT(l.central[1] + 46), "not valid UTF-8"},

    // The end record.
    {"end record signature", APPLY(flip(b, l.end)), true, none, AT(l.size), "no end of central directory record"},
    {"entry count one short", APPLY(set16(b, l.end + 8, 2); set16(b, l.end + 10, 2)), true, none, AT(l.central[2]),
     "after the 2 headers"},
    {"entry count one more", APPLY(set16(b, l.end + 8, 4); set16(b, l.end + 10, 4)), true, none, AT(l.end + 10),
     "4 entries cannot fit in a 160-byte central directory"},
    {"entry count of the marker", APPLY(set16(b, l.end + 8, 0xFFFF); set16(b, l.end + 10, 0xFFFF)), true, none,
     AT(l.end + 10), "65535 entries cannot fit"},
    {"entries on this disk", APPLY(set16(b, l.end + 8, 2)), true, none, AT(l.end + 10), "2 entries on this disk, 3 in all"},
    {"directory size", APPLY(set32(b, l.end + 12, 161)), true, none, AT(l.end + 16),
     "does not end where the end records begin"},
    {"directory offset", APPLY(set32(b, l.end + 16, l.directory - 1)), true, none, AT(l.end + 16),
     "does not end where the end records begin"},
    {"comment length", APPLY(set16(b, l.end + 20, 1)), true, none, AT(l.end + 20), "comment length does not reach"},
    {"disk number", APPLY(set16(b, l.end + 4, 1)), true, none, AT(l.end + 4), "split over several disks"},
    {"directory's disk number", APPLY(set16(b, l.end + 6, 1)), true, none, AT(l.end + 4), "split over several disks"},

    // Cut short, at several points.
    {"cut to nothing", APPLY(b.clear()), true, none, AT(0), "fewer than the record's 22"},
    {"cut after 10 bytes", APPLY(b.resize(10)), true, none, AT(0), "fewer than the record's 22"},
    {"cut inside a local header", APPLY(b.resize(l.local[1] + 20)), true, none, AT(l.local[1] + 20),
     "no end of central directory record"},
    {"cut inside data", APPLY(b.resize(l.data[1] + 100)), true, none, AT(l.data[1] + 100),
     "no end of central directory record"},
    {"cut inside the directory", APPLY(b.resize(l.central[1] + 10)), true, none, AT(l.central[1] + 10),
     "no end of central directory record"},
    {"cut inside the end record", APPLY(b.resize(l.size - 1)), true, none, AT(l.size - 1),
     "no end of central directory record"},

    // No directory.
    {"the entries alone", APPLY(b.resize(l.directory)), true, none, AT(l.directory), "no end of central directory record"},
    {"the entries and an end record of no entries",
     APPLY(b.resize(l.directory + 22); std::fill(b.begin() + l.directory, b.end(), 0);
           set32(b, l.directory, 0x06054b50); set32(b, l.directory + 16, l.directory)),
     false, none, AT(0), "423 bytes that belong to no entry"},

    // Bytes around the archive.
    {"bytes appended", APPLY(append(b, "appended")), true, none, AT(l.end + 20), "comment length does not reach"},
    // A self-extractor's program before the archive: refused, not guessed at.
    {"bytes prepended", APPLY(b.insert(b.begin(), 100, 'M')), true, none, AT(l.end + 100 + 16),
     "does not end where the end records begin"},
};

// Entry 0 "small" (10 bytes), entry 1 "big" (150 bytes, ZIP64 sizes),
// entry 2 "late" (a ZIP64 offset); the entry count needs ZIP64 too.
const std::vector<Sample> zip64_samples = {
    {"small", std::string(10, 's')}, {"big", std::string(150, 'b')}, {"late", "12345"}};
// Limits this low bring out ZIP64 fields in an archive of a few hundred bytes: 150 bytes of data
// exceed 100, and 3 entries exceed 2. "late" starts at 45 + 203 = 248, also over 100, while "big"
// at 45 keeps its plain offset.
const ZipLimits small_limits{100, 2};

// Offsets such as 30 + 3 + 4 step over the fixed local header, the name "big" and the extra
// field's ID and length, to its first value. The entries take 45 + 203 + 39 = 287 bytes and the
// directory 51 + 69 + 62 = 182, so the ZIP64 end record lies at 469, and one byte on gives the 470
// of the message. Four entries would need 184 bytes, more than the 182 there are.
const Damage damages_to_zip64[] = {
    {"ZIP64 end record signature", APPLY(flip(b, l.end_records)), true, none, AT(l.end_records),
     "ZIP64 end record: no signature"},
    {"ZIP64 locator's offset, one byte back", APPLY(set64(b, l.locator + 8, l.end_records - 1)), true, none,
     AT(l.end_records - 1), "ZIP64 end record: no signature"},
    {"ZIP64 locator's offset, one byte on", APPLY(set64(b, l.locator + 8, l.end_records + 1)), true, none,
     AT(l.locator + 8), "the ZIP64 end record's offset 470 leaves no room for the record before the locator"},
    {"ZIP64 locator's offset at the locator", APPLY(set64(b, l.locator + 8, l.locator)), true, none,
     AT(l.locator + 8), "leaves no room for the record"},
    {"ZIP64 locator's disk count", APPLY(set32(b, l.locator + 16, 2)), true, none, AT(l.locator + 4),
     "split over several disks"},
    {"ZIP64 end record's size", APPLY(set64(b, l.end_records + 4, 45)), true, none, AT(l.end_records + 4),
     "does not reach the locator"},
    {"ZIP64 end record's count one more", APPLY(set64(b, l.end_records + 24, 4); set64(b, l.end_records + 32, 4)),
     true, none, AT(l.end_records + 32), "4 entries cannot fit in a 182-byte central directory"},
    {"ZIP64 end record's directory offset", APPLY(set64(b, l.end_records + 48, l.directory + 1)), true, none,
     AT(l.end_records + 48), "does not end where the end records begin"},
    {"classic directory offset neither the marker nor the same",
     APPLY(set32(b, l.end + 16, 5)), true, none, AT(l.end + 16),
     "directory offset 5 disagrees with the ZIP64 end record's"},
    {"central ZIP64 field's ID", APPLY(set16(b, l.central[1] + 46 + 3, 2)), true, none, AT(l.central[1] + 24),
     "holds the ZIP64 marker, but there is no ZIP64 extra field"},
    {"central ZIP64 field one value short", APPLY(set16(b, l.central[1] + 46 + 3 + 2, 8)), true, none,
     AT(l.central[1] + 46 + 3 + 2), "a ZIP64 extra field of 8 bytes, where the fields holding the marker call for 16"},
    {"central ZIP64 field where no field holds the marker", APPLY(set32(b, l.central[2] + 42, l.local[2])), true, none,
     AT(l.central[2] + 46 + 4), "a ZIP64 extra field, yet no field holds the marker"},
    {"local ZIP64 field's ID", APPLY(set16(b, l.local[1] + 30 + 3, 2)), false, 1, AT(l.local[1] + 18),
     "holds the ZIP64 marker, but there is no ZIP64 extra field"},
    {"local ZIP64 size", APPLY(set64(b, l.local[1] + 30 + 3 + 4, 151)), false, 1, AT(l.local[1] + 22),
     "local header size 151, the central directory says 150"},
    {"local ZIP64 field one value short", APPLY(set16(b, l.local[1] + 30 + 3 + 2, 8)), false, 1,
     AT(l.local[1] + 30 + 3 + 2), "local ZIP64 extra field of 8 bytes, not the 16 of both sizes"},
};

#undef APPLY
#undef AT

// Entry, offset and words must all match in one and the same problem; matches spread over several
// do not count. Other problems in the list do no harm, so a caller that wants exactly one must
// also test the number.
testing::AssertionResult has_problem(const ZipCheck& check, int entry, std::uint64_t at, const std::string& gist) {
    for (const ZipProblem& p : check.problems)
        if ((entry == none ? !p.entry : p.entry == std::size_t(entry)) && p.offset == at &&
            p.what.find(gist) != std::string::npos)
            return testing::AssertionSuccess();
    // Lists everything the check did find, so that a failing row shows whether the place, the
    // entry or the wording is off.
    return testing::AssertionFailure() << "no problem of entry " << entry << " at " << at << " with \"" << gist
                                       << "\"; the problems:" << text_of(check);
}

// Runs one row through the reader, the check in memory, the check of a file and the check that
// leaves stored data unread, and holds their answers against each other. The undamaged archive is
// not changed, so rows do not affect one another.
void expect_found(const Bytes& undamaged, const Damage& d, const test::ScratchDir& dir) {
    SCOPED_TRACE(d.what);
    // Must come before the damage: layout_of needs a readable directory, and many rows destroy
    // just that.
    const Layout l = layout_of(undamaged);
    Bytes b = undamaged;
    d.apply(b, l);
    const std::uint64_t at = d.at(l);

    bool refused = false;
    // Only the project's Error is caught. Any other exception, such as one from an access out of
    // range, leaves the function and fails the test.
    try {
        read_zip_directory(b, "damaged.zip");
    } catch (const Error& e) {
        refused = true;
        EXPECT_EQ(e.kind(), ErrorKind::Format);
        // Room for the longest text: 26 characters up to and including "0x", 16 hexadecimal
        // digits, a colon, a space and the closing zero make 45.
        char where[48];
        std::snprintf(where, sizeof where, "\"damaged.zip\" at offset 0x%llx: ", static_cast<unsigned long long>(at));
        // A result of 0 from rfind with start 0 means that the message begins with this text, so
        // file name and offset are both compared exactly.
        EXPECT_EQ(std::string(e.what()).rfind(where, 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(d.gist), std::string::npos) << e.what();
    }
    // Compares both ways: a row fails when the reader accepts what it should refuse, and also when
    // it refuses what should be left to the check.
    EXPECT_EQ(refused, d.refused);

    // For an archive the reader refuses, the check must not throw but return the refusal as a
    // problem.
    const ZipCheck check = check_zip(b, "damaged.zip");
    EXPECT_FALSE(check.good());
    EXPECT_TRUE(has_problem(check, d.entry, at, d.gist));
    if (d.refused) {
        // With no directory there are no entries to go through, so the refusal is all there is to
        // report.
        EXPECT_EQ(check.problems.size(), 1u) << text_of(check);
        EXPECT_TRUE(check.entries.empty());
    } else {
        // The count comes from the damaged directory, not the original one: an end record that
        // claims no entries must give 0 here, not 3.
        EXPECT_EQ(check.entries.size(), read_zip_directory(b, "damaged.zip").entries.size());
    }

    // Read from a file, through the platform layer: the same problems.
    test::write_file(dir / "damaged.zip", std::string(b.begin(), b.end()));
    // This overload opens the file itself. Comparing the texts covers the entry, offset and words
    // of every problem kept, and their order.
    const ZipCheck from_file = check_zip(dir / "damaged.zip");
    EXPECT_EQ(text_of(from_file), text_of(check));

    // The stored data left to its reader: every problem but a stored
    // entry's CRC-32 is found all the same, where it is.
    ZipCheck without_data = check;
    // What remains is the list expected when stored data is not read, since a wrong CRC-32 is the
    // one problem here that needs that data.
    std::erase_if(without_data.problems,
                  [](const ZipProblem& p) { return p.what.find("data's CRC-32 is") != std::string::npos; });
    const ZipCheck left = check_zip(b, "damaged.zip", {}, StoredData::left_to_reader);
    EXPECT_EQ(text_of(left), text_of(without_data));
    // Only where the CRC-32 was the sole problem does the check now pass, as for the row with a
    // byte of data changed.
    EXPECT_EQ(left.good(), without_data.problems.empty());
}

// The archive is built once, and each row damages its own copy. The trace set in expect_found
// names the row in a failure message.
TEST(ZipCheck, FindsEachDamageWhereItIs) {
    test::ScratchDir dir;
    const Bytes archive = written(three);
    for (const Damage& d : damages_to_three) expect_found(archive, d, dir);
}

// Kept apart from the test above because the rows depend on the samples: their offsets assume
// ZIP64 records and the names "big" and "late".
TEST(ZipCheck, FindsEachDamageToZip64FieldsWhereItIs) {
    test::ScratchDir dir;
    const Bytes archive = written(zip64_samples, small_limits);
    for (const Damage& d : damages_to_zip64) expect_found(archive, d, dir);
}

// The counterpart of the damage tests: a check that reported too much would pass those, but not
// this one.
TEST(ZipCheck, TheWritersArchivesCheckClean) {
    struct Case {
        const char* what;
        std::vector<Sample> samples;
        ZipLimits limits;
    };
    // Data longer than the check's buffer of 64 KiB, so that it is read in
    // several parts.
    std::string long_data(200 * 1024, '\0');
    // i * 7 alone repeats every 256 bytes, which would make all parts of 64 KiB alike. The slow
    // second term sets them apart: byte 0 is 0 and byte 65536 is 65, so parts that were swapped or
    // read twice would give another CRC-32.
    for (std::size_t i = 0; i < long_data.size(); ++i) long_data[i] = char(i * 7 + i / 1000);
    const Case cases[] = {
        {"no entries", {}, {}},
        {"three entries", three, {}},
        {"a long entry between short ones", {{"a", "1"}, {"long", long_data}, {"b", "2"}}, {}},
        {"ZIP64 sizes, offsets and count", zip64_samples, small_limits},
    };
    test::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes archive = written(c.samples, c.limits);
        const ZipCheck check = check_zip(archive, "good.zip");
        EXPECT_TRUE(check.good()) << text_of(check);
        // Also guards against an archive that passes because its entries were not seen at all.
        EXPECT_EQ(check.entries.size(), c.samples.size());
        test::write_file(dir / "good.zip", std::string(archive.begin(), archive.end()));
        EXPECT_TRUE(check_zip(dir / "good.zip").good());
    }
}

TEST(ZipCheck, OtherWritersShapesCheckClean) {
    std::string text;
    // Gives 208890 bytes, more than three times 64 KiB, so inflating it has to go through the
    // output buffer several times.
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";  // inflates past 64 KiB
    const struct {
        const char* what;
        ZipBuild zip;
    } cases[] = {
        {"deflated", {{{.name = "text", .data = text, .method = 8},
                       {.name = "empty", .data = "", .method = 8},
                       {.name = "short", .data = "abc", .method = 8}}}},
        {"data descriptors with and without a signature",
         {{{.name = "a", .data = "stored", .descriptor = true},
           {.name = "b", .data = text, .method = 8, .descriptor = true},
           {.name = "c", .data = "no signature", .descriptor = true, .descriptor_signature = false},
           {.name = "d", .data = "", .descriptor = true}}}},
        // Info-ZIP's zip -fz, and Python's zipfile with force_zip64.
        {"ZIP64 fields on small entries",
         {{{.name = "a", .data = "abc", .zip64 = true},
           {.name = "b", .data = text, .method = 8, .descriptor = true, .zip64 = true}},
          {}, true, true}},
        {"a ZIP64 end record where no field needs it", {{{.name = "a", .data = "abc"}}, {}, true, false}},
        {"a comment", {{{.name = "a", .data = "abc"}}, {}, false, false, "a comment"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The archive is built in memory with fields our writer need not produce, and goes to the
        // check under default limits and with all data read.
        const ZipCheck check = check_zip(test::build_zip(c.zip), "other.zip");
        EXPECT_TRUE(check.good()) << text_of(check);
        EXPECT_EQ(check.entries.size(), c.zip.entries.size());
    }
}

// Unlike the damage tables, these cases rest on shapes put together by build_zip. Some are at
// fault as built, others are changed afterwards.
TEST(ZipCheck, FindsProblemsOfOtherWritersShapes) {
    const std::string text = "hello hello hello hello";
    const ZipBuild deflated{{{.name = "a", .data = text, .method = 8}, {.name = "b", .data = "bbb"}}};
    const ZipBuild described{{{.name = "a", .data = text, .descriptor = true}, {.name = "b", .data = "bbb"}}};
    // Needed to work out where the compressed data ends. It must equal the size build_zip gives
    // entry "a", or the offsets in the rows below miss their place.
    const std::uint64_t deflated_size = test::deflated(text).size();
    struct Case {
        const char* what;
        ZipBuild zip;
        // std::function rather than a plain pointer, because some rows capture `text` and
        // `deflated_size`. It is null where the archive as built already has the problem.
        std::function<void(Bytes&, const Layout&)> apply;
        int entry;
        std::function<std::uint64_t(const Layout&)> at;
        const char* gist;
    };
    // In the rows on descriptors, entry "a" has 23 bytes of stored data, so its descriptor starts
    // at data + 23: the signature first, the CRC-32 at + 4, the compressed size at + 8 and the
    // size at + 12. The problem is reported at the descriptor's start, not at the field.
    const Case cases[] = {
        // BFINAL 1, BTYPE 3: no such block type.
        {"deflated data damaged", deflated, [](Bytes& b, const Layout& l) { b[l.data[0]] = 0xFF; }, 0,
         [](const Layout& l) { return l.data[0]; }, "its deflated data is damaged (zlib: invalid block type)"},
        {"deflated data cut short",
         deflated,
         [&](Bytes& b, const Layout& l) {
             // The compressed size is lowered in the local header (at 18) and in the central one
             // (at 20) alike. If they differed, the check would have a disagreement of headers to
             // report, not just a stream that stops early.
             set32(b, l.local[0] + 18, deflated_size - 2);
             set32(b, l.central[0] + 20, deflated_size - 2);
         },
         0, [&](const Layout& l) { return l.data[0] + deflated_size - 2; }, "ends before its last block"},
        {"deflated data longer than its size",
         deflated,
         [&](Bytes& b, const Layout& l) {
             // Both headers now say 22 while the data inflates to 23 bytes, so the excess can be
             // noticed only by inflating.
             set32(b, l.local[0] + 22, text.size() - 1);
             set32(b, l.central[0] + 24, text.size() - 1);
         },
         0, [](const Layout& l) { return l.data[0]; }, "inflates to more than its size 22"},
        {"another method", {{{.name = "a", .data = "raw", .method = 12}}}, nullptr, 0,
         [](const Layout& l) { return l.data[0]; }, "method 12 not supported"},
        {"encrypted", {{{.name = "a", .data = "secret", .flags = 1}}}, nullptr, 0,
         [](const Layout& l) { return l.data[0]; }, "encrypted"},
        {"the central directory in another order", {{{.name = "a", .data = "1"}, {.name = "b", .data = "2"}}, {1, 0}},
         nullptr, 1, [](const Layout& l) { return l.central[1]; }, "its local header lies before that of entry 0"},
        {"a data descriptor's CRC-32", described,
         [](Bytes& b, const Layout& l) { flip(b, l.data[0] + 23 + 4); }, 0,
         [](const Layout& l) { return l.data[0] + 23; }, "data descriptor CRC-32"},
        {"a data descriptor's size", described,
         [](Bytes& b, const Layout& l) { set32(b, l.data[0] + 23 + 12, 5); }, 0,
         [](const Layout& l) { return l.data[0] + 23; }, "data descriptor size 5, the central directory says 23"},
        {"a local size under bit 3 neither 0 nor the size", described,
         [](Bytes& b, const Layout& l) { set32(b, l.local[0] + 22, 5); }, 0,
         [](const Layout& l) { return l.local[0] + 22; }, "local header size 5, the central directory says 23"},
        // Bit 3 in both headers, no descriptor after the data.
        {"a missing data descriptor", {{{.name = "a", .data = "abc"}}},
         [](Bytes& b, const Layout& l) {
             // Bit 3, value 8, announces a descriptor; the flags stand at 6 in a local header and
             // at 8 in a central one. As this is the only entry, its data ends where the directory
             // starts, and there is no room for the descriptor.
             b[l.local[0] + 6] |= 8;
             b[l.central[0] + 8] |= 8;
         },
         0, [](const Layout& l) { return l.directory; }, "its data descriptor runs into the central directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = test::build_zip(c.zip);
        // Taken before the change, and it requires that the reader accept each archive as built,
        // including the encrypted one and the one with its directory out of order.
        const Layout l = layout_of(b);
        if (c.apply) c.apply(b, l);
        const ZipCheck check = check_zip(b, "other.zip");
        // Looks for the one problem named; a shortened or lengthened entry may lead to others,
        // which are not tested here.
        EXPECT_TRUE(has_problem(check, c.entry, c.at(l), c.gist));
        // Only stored data is left to its reader: none of these is.
        EXPECT_EQ(text_of(check_zip(b, "other.zip", {}, StoredData::left_to_reader)), text_of(check));
    }
}

TEST(ZipCheck, AFileThatCannotBeReadRaisesIoError) {
    test::ScratchDir dir;
    // Failing to read is an exception, not a problem in the list: a damaged archive is a result of
    // the check, a file that cannot be read means there is no result.
    EXPECT_TRUE(test::Raises(ErrorKind::Io, [&] { check_zip(dir / "missing.zip"); }));
    EXPECT_TRUE(test::Raises(ErrorKind::Io, [&] { check_zip(dir.path()); }));  // a folder
}

}  // namespace
}  // namespace sfe

namespace sfe {
namespace {

// What the check keeps of many problems: the first ones, at most so many an
// entry and an archive, of entries whose names stay within a total length;
// each problem is kept, counted with its entry, or counted as unlisted, and
// never two of these.
TEST(ZipCheck, KeepsTheFirstProblemsAndCountsTheRest) {
    struct Case {
        const char* what;
        std::size_t name_length;
        // In the order used below: problems kept for one entry, problems kept for the archive, and
        // bytes of names of the entries referred to. An empty pair of braces takes the defaults.
        ZipProblemLimits limits;
        // `entries_referred` counts the entries with at least one problem kept, and `unlisted` the
        // problems of all the others. With 4 an entry and 10 an archive, entries 0 and 1 keep 4
        // each and entry 2 keeps 2: 3 entries, and 140 - 21 = 119 unlisted. With names of 400
        // bytes and 1000 allowed, a third name would make 1200, so it stops at 2 entries and 8
        // problems.
        std::size_t kept, entries_referred, unlisted;
    };
    // 20 entries whose local headers disagree with the central directory in
    // 7 fields each: 140 problems.
    const std::vector<Case> cases = {
        {"the defaults", 10, {}, 64, 16, 4 * 7},
        {"4 an entry, 10 an archive", 10, {4, 10, 1 << 20}, 10, 3, 140 - 3 * 7},
        {"names of 400 bytes, 1000 of names", 400, {4, 64, 1000}, 8, 2, 140 - 2 * 7},
        {"the first problem's name over the length", 400, {4, 64, 10}, 4, 1, 140 - 7},
        {"one an entry", 10, {1, 64, 1 << 20}, 20, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipBuild zip;
        for (int i = 0; i < 20; ++i) {
            std::string name = std::to_string(i) + "/";
            // Fills the name up to the exact length wanted, with the number in front keeping the
            // names distinct. name_length must be at least 3, the length of "19/", or the unsigned
            // subtraction wraps round.
            name += std::string(c.name_length - name.size(), 'n');
            zip.entries.push_back({.name = name, .data = "data " + std::to_string(i), .local_disagrees = true});
        }
        const ZipCheck check = check_zip(test::build_zip(zip), "many.zip", c.limits);
        // The total is not subject to the limits: it stays 140 however few problems are kept.
        EXPECT_EQ(check.problem_count, 140u) << text_of(check);
        EXPECT_FALSE(check.good());
        EXPECT_EQ(check.problems.size(), c.kept) << text_of(check);
        ASSERT_EQ(check.problem_entries.size(), c.entries_referred) << text_of(check);
        EXPECT_EQ(check.unlisted(), c.unlisted);
        // The three groups must add up without overlap. In the case of 10 an archive that is 10
        // kept, 11 more of the same 3 entries and 119 unlisted, together 140.
        EXPECT_EQ(check.problems.size() + check.unkept_of_entries() + check.unlisted(), check.problem_count);
        std::size_t name_bytes = 0;
        for (std::size_t k = 0; k < check.problem_entries.size(); ++k) {
            const ZipProblemEntry& e = check.problem_entries[k];
            EXPECT_EQ(e.entry, k);  // the entries in the order of the file
            // All 7 problems of the entry are counted, also where only 1 or 4 of them were kept.
            EXPECT_EQ(e.problems, 7u);
            const auto kept = std::count_if(check.problems.begin(), check.problems.end(),
                                            [&](const ZipProblem& p) { return p.entry == e.entry; });
            // An entry is referred to on account of a problem kept, so there must be one for each.
            EXPECT_GE(kept, 1);
            EXPECT_LE(std::size_t(kept), c.limits.per_entry);
            name_bytes += check.entries[e.entry].raw_name.size();
        }
        // The first entry is accepted even if its name alone exceeds the limit, as with 400 bytes
        // against 10; otherwise such an archive would show no problem at all. From the second
        // entry on, the limit holds for the sum.
        if (check.problem_entries.size() > 1) {
            EXPECT_LE(name_bytes, c.limits.entries_bytes);
        }
        // Every problem kept is of an entry referred to.
        for (const ZipProblem& p : check.problems) {
            // Stops the test on an empty entry, since the next line dereferences it.
            ASSERT_TRUE(p.entry);
            EXPECT_LT(*p.entry, c.entries_referred);
        }
    }
}

}  // namespace
}  // namespace sfe

namespace sfe {
namespace {

// An archive in memory that counts the bytes read from it.
class CountedZipInput : public ZipInput {
public:
    explicit CountedZipInput(std::span<const std::uint8_t> bytes) : inner_(bytes, "counted.zip") {}
    std::uint64_t size() const override { return inner_.size(); }
    // Counts the bytes asked for, before the inner read. Bytes read twice count twice, so the
    // total measures the work done and not how much of the archive was covered.
    void read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
        read += n;
        inner_.read_at(offset, buf, n);
    }
    std::filesystem::path name() const override { return inner_.name(); }
    // Starts at 0 with each object, so every case needs an input of its own.
    std::uint64_t read = 0;

private:
    MemoryZipInput inner_;
};

// A check of the headers alone passes over the data unread: it finds what
// the headers and the entries' places say, never a flipped byte of data,
// which the caller's own reading of the data is to find by its CRC-32.
TEST(ZipCheck, OfTheHeadersAloneReadsNoData) {
    // The flipped byte is the telling case: the headers alone must look sound, while the full
    // check at the end of the loop must find it.
    struct Case {
        const char* what;
        bool local_disagrees;
        bool data_flipped;
        bool headers_problem;  // found by a check of the headers
    };
    const Case cases[] = {
        {"sound", false, false, false},
        {"a byte of data flipped", false, true, false},
        {"a local header at odds with the central one", true, false, true},
    };
    // Larger than the check's window onto the archive (1 MiB on Windows),
    // so that most of it lies beyond what reading a header brings in.
    const std::string data(4 * 1024 * 1024, 'd');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ZipBuild zip;
        zip.entries.push_back({.name = "small", .data = "abc"});
        zip.entries.push_back({.name = "large", .data = data, .local_disagrees = c.local_disagrees});
        std::vector<std::uint8_t> bytes = test::build_zip(zip);
        MemoryZipInput built(bytes, "built.zip");
        // Needed for the place of the large entry's local header, and read while the archive is
        // still as built.
        const ZipDirectory dir = parse_zip_directory(built);
        // Steps over the 30 fixed bytes and the 5 of the name "large" to byte 100 of the data, and
        // turns its 'd' into an 'e'. The headers are untouched, so the CRC-32 alone gives the
        // change away.
        if (c.data_flipped) bytes[dir.entries[1].local_offset + 30 + 5 + 100] ^= 1;
        CountedZipInput in(bytes);
        const ZipCheck headers = check_zip(in, {}, StoredData::left_to_reader);
        EXPECT_EQ(headers.good(), !c.headers_problem);
        EXPECT_EQ(headers.entries.size(), 2u);
        // Allows reading up to 2 MiB of the 4 MiB of data, because a window brought in for a
        // header can take some data with it. A check that went through all of the data would
        // exceed this bound.
        EXPECT_LT(in.read, bytes.size() - data.size() / 2) << "the large entry's data left unread";
        // The same bytes with the data read as well: now a flipped byte counts against the archive
        // just as a header at odds does.
        EXPECT_EQ(check_zip(bytes, "built.zip").good(), !c.headers_problem && !c.data_flipped);
    }
}

}  // namespace
}  // namespace sfe
