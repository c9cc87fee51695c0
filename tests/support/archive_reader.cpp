/*
 * Reads ZIP archives for the tests by three routes: libarchive, a parser that keeps raw header
 * fields as stored, and the unzip command. The raw route runs from the end of the file backwards
 * in meaning: the end records locate the central directory, whose headers locate the local headers
 * and the data. Field access goes through a bounds-checked view over either a string or a read
 * callback, so one parser serves both an archive on disk and one served piecemeal. Parsing throws
 * where a field cannot be reached, while the separate structure check takes the parsed result and
 * collects mismatches as text.
 */
#include "support/archive_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <fstream>
#include <functional>
#include <memory>
#include <memory>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace sfe::test {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- libarchive

namespace {

// Lets a unique_ptr own the handle, so it is released on every exit from read_archive, including
// the exceptions thrown by archive_failure.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The error text belongs to the archive handle, so it is copied into the exception before
// unwinding frees that handle. libarchive may have no text to give and return null, which must not
// reach the string concatenation.
[[noreturn]] void archive_failure(archive* a, const fs::path& path, const std::string& what) {
    const char* reason = archive_error_string(a);
    throw std::runtime_error("libarchive: " + what + " in " + path.string() + ": " +
                             (reason ? reason : "no reason given"));
}

// libarchive converts names to the locale's character set and warns when it
// cannot; in the C locale of a test process that is every non-ASCII name. The
// thread runs in C.UTF-8 while it reads, so names arrive unchanged.
class Utf8Locale {
public:
    // The null base makes newlocale take the categories other than LC_CTYPE from the plain C
    // locale. When it fails, the throw happens before uselocale, so the thread's locale is
    // untouched and there is nothing to restore.
    Utf8Locale() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (!utf8_) throw std::runtime_error("the C.UTF-8 locale is not available");
        // uselocale changes the calling thread only and returns what was in force before, which
        // the destructor needs.
        old_ = uselocale(utf8_);
    }
    // The old locale goes back first: freeing a locale that the thread still uses is undefined
    // behaviour.
    ~Utf8Locale() {
        uselocale(old_);
        freelocale(utf8_);
    }
    // A copy would free the same locale twice.
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t utf8_;
    locale_t old_;
};

}  // namespace

// Extracts every entry into memory, in the order the reader delivers them. The seekable reader
// works from the central directory, the streamable one from the local headers met on the way from
// the front, so comparing the two shows whether both sets of headers describe the same entries.
std::vector<ArchiveEntry> read_archive(const fs::path& path, ZipReader reader) {
    // Declared before the handle and therefore destroyed after it, so the archive is also freed
    // under the UTF-8 locale.
    Utf8Locale utf8;
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    if (!a) throw std::runtime_error("libarchive: archive_read_new failed");
    int r = reader == ZipReader::Seekable ? archive_read_support_format_zip_seekable(a.get())
                                          : archive_read_support_format_zip_streamable(a.get());
    if (r != ARCHIVE_OK) archive_failure(a.get(), path, "enabling the ZIP reader");
    if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        archive_failure(a.get(), path, "opening");

    std::vector<ArchiveEntry> entries;
    for (;;) {
        // The entry object belongs to the archive handle and is reused by the next header call, so
        // what is needed from it is copied into ArchiveEntry within this pass.
        archive_entry* e = nullptr;
        r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        // A warning (a name that cannot be converted, a CRC mismatch noticed
        // late, ...) is a failure here too.
        if (r != ARCHIVE_OK)
            archive_failure(a.get(), path, "reading header " + std::to_string(entries.size()));
        ArchiveEntry out;
        // The UTF-8 form is preferred; the second call returns the name in the locale's character
        // set, which is UTF-8 here as well. Assigning a null pointer to the string would be
        // undefined, hence the check after both.
        const char* name = archive_entry_pathname_utf8(e);
        if (!name) name = archive_entry_pathname(e);
        if (!name) throw std::runtime_error("libarchive: entry without a name in " + path.string());
        out.name = name;
        out.mtime = archive_entry_mtime(e);
        // Kept apart from the size because libarchive reports an unset size as 0, which would look
        // like an empty entry. A streaming reader may not know the size when it has seen just the
        // header.
        out.size_is_set = archive_entry_size_is_set(e) != 0;
        out.size = archive_entry_size(e);
        out.mode = static_cast<unsigned>(archive_entry_mode(e));
        char buf[64 * 1024];
        for (;;) {
            // Zero marks the end of this entry's data and a negative value an error or warning, so
            // the cast to size_t below sees positive counts only.
            la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
            if (n == 0) break;
            if (n < 0)
                archive_failure(a.get(), path, "reading the data of \"" + out.name + "\"");
            out.data.append(buf, static_cast<std::size_t>(n));
        }
        entries.push_back(std::move(out));
    }
    // Closed explicitly so that a failure at this stage is reported; the deleter ignores the
    // result of archive_read_free.
    if (archive_read_close(a.get()) != ARCHIVE_OK) archive_failure(a.get(), path, "closing");
    return entries;
}

// ----------------------------------------------------------- raw ZIP fields

namespace {

// Little-endian fields of an archive, bounds-checked in one place.
class Bytes {
public:
    using Reader = std::function<std::string(std::uint64_t pos, std::uint64_t n)>;
    // The callback must return exactly n bytes for a range inside the given size, since uint
    // indexes the result without looking at its length. It is also called with n = 0.
    Bytes(std::uint64_t size, Reader read, fs::path path)
        : size_(size), read_(std::move(read)), path_(std::move(path)) {}
    // The shared pointer lets copies of the reader function share one buffer instead of
    // duplicating the whole archive.
    Bytes(std::string data, fs::path path) : path_(std::move(path)) {
        auto whole = std::make_shared<std::string>(std::move(data));
        size_ = whole->size();
        read_ = [whole](std::uint64_t pos, std::uint64_t n) { return whole->substr(pos, n); };
    }

    std::uint64_t size() const { return size_; }

    // Assembles the value byte by byte, lowest first, so it does not depend on the host's byte
    // order or on alignment. The bytes 50 4B 05 06 give 0x06054b50. The width may be at most 8,
    // the size of the result.
    std::uint64_t uint(std::uint64_t pos, unsigned width, const char* what) const {
        std::string s = str(pos, width, what);
        std::uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i)
            v |= std::uint64_t(static_cast<unsigned char>(s[i])) << (8 * i);
        return v;
    }
    std::uint16_t u16(std::uint64_t pos, const char* what) const {
        return static_cast<std::uint16_t>(uint(pos, 2, what));
    }
    std::uint32_t u32(std::uint64_t pos, const char* what) const {
        return static_cast<std::uint32_t>(uint(pos, 4, what));
    }
    std::uint64_t u64(std::uint64_t pos, const char* what) const { return uint(pos, 8, what); }
    // Every read passes through here, so the range is checked before the source is asked for
    // anything.
    std::string str(std::uint64_t pos, std::uint64_t n, const char* what) const {
        check(pos, n, what);
        return read_(pos, n);
    }

private:
    void check(std::uint64_t pos, std::uint64_t n, const char* what) const {
        // Subtracting after the first test avoids pos + n, which could wrap around with a 64-bit
        // offset taken from the archive. With a size of 100, position 98 and 4 bytes fail because
        // 4 > 2, while position 100 with 0 bytes passes.
        if (pos > size_ || n > size_ - pos) {
            std::ostringstream s;
            s << path_.string() << ": " << what << " at offset " << pos << " (" << n
              << " bytes) lies beyond the end of the file (" << size_ << " bytes)";
            throw std::runtime_error(s.str());
        }
    }

    std::uint64_t size_ = 0;
    Reader read_;
    fs::path path_;
};

// Splits an extra area into records of a 2-byte ID, a 2-byte length and that many data bytes. An
// area of 20 bytes with length 16 is one record, as 4 + 16 reaches the end. A record cut short, or
// one to three stray bytes at the end, throws through the bounds check.
std::vector<RawExtra> parse_extras(const std::string& extra, const fs::path& path) {
    Bytes b(extra, path);
    std::vector<RawExtra> out;
    std::uint64_t pos = 0;
    while (pos < b.size()) {
        RawExtra x;
        x.id = b.u16(pos, "extra field ID");
        std::uint16_t n = b.u16(pos + 2, "extra field size");
        x.data = b.str(pos + 4, n, "extra field data");
        out.push_back(std::move(x));
        pos += 4 + std::uint64_t(n);
    }
    return out;
}

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t locator_signature = 0x07064b50;

}  // namespace

// Returns the 8-byte values of the ZIP64 fields in stored order, without saying which header field
// each belongs to: that depends on which classic fields hold the marker, so the caller must
// consume them in the prescribed order. A field that also carries the 4-byte disk number is
// rejected by the length test.
std::vector<std::uint64_t> zip64_values(const std::vector<RawExtra>& extras) {
    std::vector<std::uint64_t> out;
    for (const RawExtra& x : extras) {
        if (x.id != 0x0001) continue;
        if (x.data.size() % 8 != 0)
            throw std::runtime_error("ZIP64 extra field of " + std::to_string(x.data.size()) +
                                     " bytes, not a multiple of 8");
        Bytes b(x.data, "ZIP64 extra field");
        for (std::uint64_t pos = 0; pos < b.size(); pos += 8) out.push_back(b.u64(pos, "value"));
    }
    return out;
}

namespace {
RawZip parse(const Bytes& b, const fs::path& path, bool with_data);
}  // namespace

// Holds the complete archive in memory, so a test with a 4 GiB entry needs at least that much. An
// empty file opens normally and then fails in parse for want of an end record.
RawZip parse_raw_zip(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return parse(Bytes(s.str(), path), path, true);
}

// Serves archives too large or too awkward to hold as one string: entry data is never fetched, and
// has_data stays false so that structure_problems skips the CRC calculation.
RawZip parse_raw_zip_headers(std::uint64_t size,
                             const std::function<std::string(std::uint64_t, std::uint64_t)>& read) {
    return parse(Bytes(size, read, "(archive in memory)"), "(archive in memory)", false);
}

namespace {

// Follows the archive's own offsets and stores signatures unjudged, except for the two used to
// find the end record and the locator. A wrong value thus survives into the result, where
// structure_problems can report it.
RawZip parse(const Bytes& b, const fs::path& path, bool with_data) {
    RawZip z;
    z.has_data = with_data;
    z.file_size = b.size();

    // End record: the last "PK\5\6" from which a record with its comment
    // reaches exactly to the end of the file.
    bool found = false;
    // back is the distance from the end of the file: 22 bytes for the fixed record plus a comment
    // of at most 65,535. In a 1000-byte archive with a 5-byte comment the match comes at back =
    // 27, position 973, where the length field holds 5. Files under 22 bytes skip the loop and end
    // in the exception below.
    for (std::uint64_t back = 22; back <= b.size() && back <= 22 + 0xFFFF; ++back) {
        std::uint64_t pos = b.size() - back;
        if (b.u32(pos, "end record signature") == end_signature &&
            b.u16(pos + 20, "comment length") == back - 22) {
            z.end.offset = pos;
            found = true;
            break;
        }
    }
    if (!found) throw std::runtime_error(path.string() + ": no end of central directory record");
    RawEnd& e = z.end;
    e.signature = b.u32(e.offset, "end signature");
    e.disk = b.u16(e.offset + 4, "end disk");
    e.cd_disk = b.u16(e.offset + 6, "end central directory disk");
    e.entries_on_disk = b.u16(e.offset + 8, "end entries on disk");
    e.entries_total = b.u16(e.offset + 10, "end entries total");
    e.cd_size = b.u32(e.offset + 12, "end central directory size");
    e.cd_offset = b.u32(e.offset + 16, "end central directory offset");
    e.comment_length = b.u16(e.offset + 20, "end comment length");

    // ZIP64 end locator: the 20 bytes right before the end record.
    if (e.offset >= 20 && b.u32(e.offset - 20, "locator signature") == locator_signature) {
        RawZip64Locator l;
        l.offset = e.offset - 20;
        l.signature = b.u32(l.offset, "locator signature");
        l.end_disk = b.u32(l.offset + 4, "locator disk");
        l.end_offset = b.u64(l.offset + 8, "locator ZIP64 end offset");
        l.total_disks = b.u32(l.offset + 16, "locator total disks");
        z.zip64_locator = l;

        // The record is read where the locator points, not where it ought to lie;
        // structure_problems compares the two. Locator and record are set together, so the
        // presence of one implies the other.
        RawZip64End x;
        x.offset = l.end_offset;
        x.signature = b.u32(x.offset, "ZIP64 end signature");
        x.record_size = b.u64(x.offset + 4, "ZIP64 end record size");
        x.version_made_by = b.u16(x.offset + 12, "ZIP64 end version made by");
        x.version_needed = b.u16(x.offset + 14, "ZIP64 end version needed");
        x.disk = b.u32(x.offset + 16, "ZIP64 end disk");
        x.cd_disk = b.u32(x.offset + 20, "ZIP64 end central directory disk");
        x.entries_on_disk = b.u64(x.offset + 24, "ZIP64 end entries on disk");
        x.entries_total = b.u64(x.offset + 32, "ZIP64 end entries total");
        x.cd_size = b.u64(x.offset + 40, "ZIP64 end central directory size");
        x.cd_offset = b.u64(x.offset + 48, "ZIP64 end central directory offset");
        z.zip64_end = x;
    }

    // When a ZIP64 record exists its values are used whether or not the classic fields hold
    // markers. With 70,000 entries the 16-bit classic count cannot hold the number, and the loop
    // below has to run on the 64-bit one.
    std::uint64_t count = z.zip64_end ? z.zip64_end->entries_total : e.entries_total;
    z.cd_offset = z.zip64_end ? z.zip64_end->cd_offset : e.cd_offset;
    z.cd_size = z.zip64_end ? z.zip64_end->cd_size : e.cd_size;

    std::uint64_t pos = z.cd_offset;
    // The count comes from the archive itself. Each pass moves at least 46 bytes forward through
    // checked reads, so a count larger than the directory ends in an exception.
    for (std::uint64_t i = 0; i < count; ++i) {
        RawEntry entry;
        RawCentralHeader& c = entry.central;
        c.offset = pos;
        c.signature = b.u32(pos, "central signature");
        c.version_made_by = b.u16(pos + 4, "central version made by");
        c.version_needed = b.u16(pos + 6, "central version needed");
        c.flags = b.u16(pos + 8, "central flags");
        c.method = b.u16(pos + 10, "central method");
        c.time = b.u16(pos + 12, "central time");
        c.date = b.u16(pos + 14, "central date");
        c.crc = b.u32(pos + 16, "central CRC-32");
        c.compressed_size = b.u32(pos + 20, "central compressed size");
        c.uncompressed_size = b.u32(pos + 24, "central uncompressed size");
        c.name_length = b.u16(pos + 28, "central name length");
        c.extra_length = b.u16(pos + 30, "central extra length");
        c.comment_length = b.u16(pos + 32, "central comment length");
        c.disk_start = b.u16(pos + 34, "central disk start");
        c.internal_attributes = b.u16(pos + 36, "central internal attributes");
        c.external_attributes = b.u32(pos + 38, "central external attributes");
        c.local_header_offset = b.u32(pos + 42, "central local header offset");
        // The variable parts follow the 46 fixed bytes as name, extra, comment, so each start
        // depends on the lengths read above.
        c.name = b.str(pos + 46, c.name_length, "central name");
        c.extra = b.str(pos + 46 + c.name_length, c.extra_length, "central extra");
        c.extras = parse_extras(c.extra, path);
        // Steps over the comment too. A 4-byte name, 12 bytes of extra and no comment put the next
        // header 62 bytes further on.
        pos += 46 + std::uint64_t(c.name_length) + c.extra_length + c.comment_length;

        // A classic field that holds 0xFFFFFFFF takes its value from the
        // ZIP64 extra field, in the order uncompressed size, compressed
        // size, local header offset.
        std::vector<std::uint64_t> values = zip64_values(c.extras);
        std::size_t next = 0;
        // Each call consumes a value only if its field holds the marker, so the three calls below
        // must stay in this order. If both sizes are marked and the offset is 0, two values are
        // taken and the offset remains 0. Consuming one for an unmarked field would shift all that
        // follow.
        auto value = [&](std::uint32_t classic, const char* what) -> std::uint64_t {
            if (classic != 0xFFFFFFFF) return classic;
            if (next == values.size())
                throw std::runtime_error(path.string() + ": central header " + std::to_string(i) +
                                         " has no ZIP64 value for its " + what);
            return values[next++];
        };
        entry.size = value(c.uncompressed_size, "uncompressed size");
        entry.compressed_size = value(c.compressed_size, "compressed size");
        entry.local_header_offset = value(c.local_header_offset, "local header offset");

        // Located through the resolved 64-bit offset, since the classic field may hold just the
        // marker. The local sizes are kept as stored, without ZIP64 resolution, so that they can
        // be checked against the central ones later.
        RawLocalHeader& l = entry.local;
        std::uint64_t p = entry.local_header_offset;
        l.offset = p;
        l.signature = b.u32(p, "local signature");
        l.version_needed = b.u16(p + 4, "local version needed");
        l.flags = b.u16(p + 6, "local flags");
        l.method = b.u16(p + 8, "local method");
        l.time = b.u16(p + 10, "local time");
        l.date = b.u16(p + 12, "local date");
        l.crc = b.u32(p + 14, "local CRC-32");
        l.compressed_size = b.u32(p + 18, "local compressed size");
        l.uncompressed_size = b.u32(p + 22, "local uncompressed size");
        l.name_length = b.u16(p + 26, "local name length");
        l.extra_length = b.u16(p + 28, "local extra length");
        l.name = b.str(p + 30, l.name_length, "local name");
        l.extra = b.str(p + 30 + l.name_length, l.extra_length, "local extra");
        l.extras = parse_extras(l.extra, path);
        // Uses the local header's own lengths, because its extra area may differ in size from the
        // central one. A header at 0 with a 4-byte name and 20 bytes of extra has its data at 54.
        l.data_offset = p + 30 + l.name_length + l.extra_length;
        // Without data, a zero-length read at the end position still runs the bounds check, so a
        // truncated archive is noticed without fetching the content.
        if (with_data) entry.data = b.str(l.data_offset, entry.compressed_size, "entry data");
        else b.str(l.data_offset + entry.compressed_size, 0, "end of the entry data");

        z.entries.push_back(std::move(entry));
    }
    return z;
}

}  // namespace

// Compares a parsed archive with the strict layout expected here: stored entries back to back from
// offset 0, then the directory, then the end records. This is narrower than what the ZIP format
// permits. Mismatches are gathered so that one run shows them all, and an empty result means none;
// a malformed local ZIP64 field still throws from zip64_values.
std::vector<std::string> structure_problems(const RawZip& z) {
    std::vector<std::string> out;
    auto problem = [&](const std::string& where, const std::string& what, std::uint64_t got,
                       std::uint64_t want) {
        std::ostringstream s;
        s << where << ": " << what << " is " << got << " (0x" << std::hex << got << std::dec
          << "), expected " << want << " (0x" << std::hex << want << ")";
        out.push_back(s.str());
    };
    auto check = [&](const std::string& where, const std::string& what, std::uint64_t got,
                     std::uint64_t want) {
        if (got != want) problem(where, what, got, want);
    };

    // Starting at 0 rules out bytes before the first entry, and following the central order
    // requires the entries to lie in the file in that same order without gaps. If the first
    // entry's data starts at 40 and is 10 bytes long, the second local header must be at 50.
    std::uint64_t expected_offset = 0;  // where the next local header belongs
    for (std::size_t i = 0; i < z.entries.size(); ++i) {
        const RawEntry& e = z.entries[i];
        const RawCentralHeader& c = e.central;
        const RawLocalHeader& l = e.local;
        std::string where = "entry " + std::to_string(i) + " \"" + c.name + "\"";
        check(where, "central header signature", c.signature, 0x02014b50);
        check(where, "local header signature", l.signature, 0x04034b50);
        check(where, "local header offset", e.local_header_offset, expected_offset);
        // The central header repeats the local header's fields.
        check(where, "local version needed (central has it too)", l.version_needed,
              c.version_needed);
        check(where, "local flags (central has them too)", l.flags, c.flags);
        check(where, "local method (central has it too)", l.method, c.method);
        check(where, "local time (central has it too)", l.time, c.time);
        check(where, "local date (central has it too)", l.date, c.date);
        check(where, "local CRC-32 (central has it too)", l.crc, c.crc);
        if (l.name != c.name) out.push_back(where + ": local name \"" + l.name + "\" differs");
        // Bit 3: sizes and CRC in a data descriptor after the data.
        check(where, "local flag bit 3 (data descriptor)", l.flags & 0x0008, 0);
        // Stored data: both sizes are the same.
        check(where, "compressed size (uncompressed size)", e.compressed_size, e.size);
        // The local header's sizes: classic, or the marker and ZIP64 values.
        std::vector<std::uint64_t> local64 = zip64_values(l.extras);
        std::size_t next = 0;
        // The pairs are in the order in which ZIP64 values are stored, as next advances only for a
        // marked field. Both results are compared with the uncompressed size, which suffices
        // because the data is stored, not compressed.
        for (auto [classic, name] : {std::pair{l.uncompressed_size, "uncompressed size"},
                                     std::pair{l.compressed_size, "compressed size"}}) {
            std::uint64_t value = classic;
            if (classic == 0xFFFFFFFF) {
                if (next == local64.size()) {
                    out.push_back(where + ": local " + name + " is 0xFFFFFFFF with no ZIP64 value");
                    continue;
                }
                value = local64[next++];
            }
            check(where, std::string("local ") + name, value, e.size);
        }
        // After a headers-only parse the data string is empty, and its CRC would be reported as a
        // mismatch for every entry with content.
        if (z.has_data) {
            // crc32_z takes a size_t length where crc32 takes a 32-bit one, so entries beyond 4
            // GiB are covered in one call. The inner crc32 call with a null buffer yields the
            // starting value.
            std::uint32_t crc = static_cast<std::uint32_t>(
                crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(e.data.data()),
                        e.data.size()));
            check(where, "central CRC-32 (of the stored data)", c.crc, crc);
        }
        expected_offset = l.data_offset + e.compressed_size;
    }
    check("central directory", "offset (end of the last entry's data)", z.cd_offset,
          expected_offset);
    // The directory's real end is worked out from its last header, independently of the recorded
    // size. A last header at 1000 with a 4-byte name and nothing else ends at 1050. Without
    // entries the end equals the start, so the size must be 0.
    std::uint64_t cd_end = z.entries.empty()
                               ? z.cd_offset
                               : z.entries.back().central.offset + 46 +
                                     z.entries.back().central.name_length +
                                     z.entries.back().central.extra_length +
                                     z.entries.back().central.comment_length;
    check("central directory", "size (bytes of its headers)", z.cd_size, cd_end - z.cd_offset);

    // From here next_record moves along the tail of the archive, so a gap or overlap between the
    // directory and the end records shows up as a wrong offset.
    std::uint64_t next_record = z.cd_offset + z.cd_size;
    if (z.zip64_end) {
        const RawZip64End& x = *z.zip64_end;
        check("ZIP64 end record", "offset (end of the central directory)", x.offset, next_record);
        check("ZIP64 end record", "signature", x.signature, 0x06064b50);
        check("ZIP64 end record", "entries on this disk", x.entries_on_disk, z.entries.size());
        // The recorded size leaves out the signature and the size field itself, 4 + 8 bytes. A
        // record without extensible data states 44 and occupies 56 bytes.
        next_record = x.offset + 12 + x.record_size;
        check("ZIP64 end locator", "offset (end of the ZIP64 end record)", z.zip64_locator->offset,
              next_record);
        check("ZIP64 end locator", "signature", z.zip64_locator->signature, 0x07064b50);
        next_record = z.zip64_locator->offset + 20;
    } else {
        // The classic counts are compared only without a ZIP64 record, since with one they may
        // hold the marker 0xFFFF instead of the count.
        check("end record", "entries on this disk", z.end.entries_on_disk, z.entries.size());
        check("end record", "entries in total", z.end.entries_total, z.entries.size());
    }
    check("end record", "offset", z.end.offset, next_record);
    check("end record", "signature", z.end.signature, 0x06054b50);
    // The archive comment, and nothing else, after the end record.
    check("end record", "distance from the end of the file", z.file_size - z.end.offset, 22u + z.end.comment_length);
    return out;
}

// ------------------------------------------------------------ Info-ZIP unzip

namespace {

// Inside single quotes the shell interprets nothing, but a single quote cannot appear there. Each
// one therefore closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace

// Runs unzip through the shell and returns its exit status with stdout and stderr merged. Only a
// failure to start the pipe throws; judging the status is left to the caller. The options go into
// the command unquoted, so they can hold several words but must already be valid shell text.
CommandResult run_unzip(const std::string& options, const fs::path& path) {
    // C.UTF-8: unzip converts UTF-8 names to the locale's character set when
    // it lists them; in the plain C locale it would escape every non-ASCII
    // character.
    std::string command =
        "LC_ALL=C.UTF-8 unzip " + options + " " + shell_quoted(path.string()) + " 2>&1";
#ifdef _WIN32
    FILE* pipe = _popen(command.c_str(), "r");
#else
    FILE* pipe = popen(command.c_str(), "r");
#endif
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    CommandResult result;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) result.output.append(buf, n);
#ifdef _WIN32
    result.status = _pclose(pipe);
#else
    // pclose gives a wait status, not an exit code, so the code has to be extracted. A failed
    // pclose or a process ended by a signal becomes -1, which cannot be confused with a real exit
    // code.
    int status = pclose(pipe);
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

// The test option makes unzip extract each entry in memory and verify its CRC. Its warnings also
// give a nonzero status, so they count as failure.
bool unzip_test_ok(const fs::path& path) { return run_unzip("-t -qq", path).status == 0; }

// Returns the entry names one per line, in unzip's own output form. The status is checked first
// because error messages share the output string and would otherwise pass for names.
std::string unzip_list(const fs::path& path) {
    CommandResult r = run_unzip("-Z1", path);
    if (r.status != 0)
        throw std::runtime_error("unzip -Z1 " + path.string() + " failed with status " +
                                 std::to_string(r.status) + ":\n" + r.output);
    return r.output;
}

}  // namespace sfe::test
