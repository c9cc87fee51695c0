/*
 * Builds a ZipDirectory from an archive's tail and its central headers, checking each offset and
 * size before using it. Control starts in parse_zip_directory: it wraps the input in a TailInput,
 * takes one EndValues from the end records, then reads the headers in sequence through a ZipCursor
 * bounded by those values. EndValues is what ties the steps together: its directory offset bounds
 * each entry's local header and data, and its count drives the loop. Checks that fail throw
 * ZipFault with an absolute offset, and the read_zip_directory overloads turn that into an error
 * naming the file.
 */
#include "zip/zip_reader.hpp"

#include "errors.hpp"
#include "text.hpp"
#include "zip/code_page_437.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/zip64_extra.hpp"
#include "zip/zip_cursor.hpp"
#include "zip/zip_records.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace sfe {

using namespace zip_records;

namespace {

// An upper limit: a smaller directory gets a buffer of just its own size.
constexpr std::size_t directory_buffer_size = 64 * 1024;

// Being noreturn, it can end a function that returns a value, as it does in find_end_record, and
// code after a failed check can rely on that check.
[[noreturn]] void fault(std::uint64_t offset, std::string what) { throw ZipFault{offset, std::move(what)}; }


// The input, with its last bytes read once and kept: the end records lie
// there, and in most archives the whole central directory too.
class TailInput : public ZipInput {
public:
    // An input of up to 65557 bytes is kept whole, with start_ at 0. For one of 100000 bytes
    // start_ is 34443.
    explicit TailInput(ZipInput& in) : in_(in) {
        const std::uint64_t size = in.size();
        start_ = size - std::min<std::uint64_t>(size, end_record_size + max_comment_size);
        tail_.resize(static_cast<std::size_t>(size - start_));
        in.read_at(start_, tail_.data(), tail_.size());
    }

    std::uint64_t size() const override { return in_.size(); }
    void read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
        // Only a range wholly inside the tail is served from memory; one that begins before start_
        // or runs past the end goes to the input in one piece. The test of n against the tail's
        // size must come before the subtraction, which would wrap for a larger n.
        if (offset >= start_ && n <= tail_.size() && offset - start_ <= tail_.size() - n) {
            // memcpy must not be given a null pointer even for zero bytes, and an empty vector's
            // data() may be null.
            if (n > 0) std::memcpy(buf, tail_.data() + (offset - start_), n);
        } else {
            in_.read_at(offset, buf, n);
        }
    }
    std::filesystem::path name() const override { return in_.name(); }
    DataSource source() const override { return in_.source(); }

    std::uint64_t start() const { return start_; }
    const std::vector<std::uint8_t>& tail() const { return tail_; }

private:
    // Held by reference, so the input must outlive this object.
    ZipInput& in_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> tail_;
};

// The last end record whose comment ends exactly at the end of the file.
std::uint64_t find_end_record(const TailInput& in) {
    const std::vector<std::uint8_t>& tail = in.tail();
    // This also keeps the subtraction that sets the loop's start from wrapping.
    if (tail.size() < end_record_size)
        fault(0, "no end of central directory record: the file has " + std::to_string(tail.size()) +
                     " bytes, fewer than the record's 22");
    // The signature nearest the end whose comment length does not fit. It is kept so that, if no
    // record fits, the message can point at its length field rather than say there is no record.
    std::optional<std::uint64_t> unfitting;
    // Starting one too high and decrementing in the condition visits index 0 as well without the
    // unsigned counter wrapping. For a 22-byte tail, i starts at 1 and the body runs once, with 0.
    for (std::size_t i = tail.size() - end_record_size + 1; i-- > 0;) {
        if (le32(&tail[i]) != end_signature) continue;
        const std::size_t after = tail.size() - i - end_record_size;
        // In a 100-byte file with a record at 70, 100 - 70 - 22 leaves 8 bytes, so the length
        // field must say 8. Signature bytes that happen to stand inside a comment are passed over
        // unless the length read there fits too.
        if (le16(&tail[i + 20]) == after) return in.start() + i;
        if (!unfitting) unfitting = in.start() + i;
    }
    if (unfitting)
        fault(*unfitting + 20, "end of central directory record: its comment length does not reach the end of "
                               "the file exactly (bytes after the archive?)");
    fault(in.size(), "no end of central directory record (signature 0x06054B50) in the last " +
                         std::to_string(tail.size()) + " bytes");
}

// The end records' values, from the ZIP64 end record where there is one.
struct EndValues {
    // Held at 64 bits whichever record they come from, so that the checks in read_end_records
    // serve both forms.
    std::uint64_t disk = 0;
    std::uint64_t directory_disk = 0;
    std::uint64_t entries_on_disk = 0;
    std::uint64_t entries = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
    // Where the fields are, for messages.
    std::uint64_t disk_at = 0;
    std::uint64_t entries_at = 0;
    std::uint64_t directory_at = 0;
    std::uint64_t end_records = 0;  // where the end records begin
    bool zip64 = false;
};

// Here `at` is the record's absolute offset, needed for the field positions; `r` is its bytes in
// memory.
EndValues classic_values(const std::uint8_t* r, std::uint64_t at) {
    EndValues v;
    v.disk = le16(r + 4);
    v.directory_disk = le16(r + 6);
    v.entries_on_disk = le16(r + 8);
    v.entries = le16(r + 10);
    v.directory_size = le32(r + 12);
    v.directory_offset = le32(r + 16);
    v.disk_at = at + 4;
    v.entries_at = at + 10;
    v.directory_at = at + 16;
    v.end_records = at;
    return v;
}

// The ZIP64 end record that the locator at `locator` points to, and its
// agreement with the classic end record at `end`.
EndValues zip64_values(TailInput& in, std::uint64_t locator, const EndValues& classic) {
    std::uint8_t l[zip64_locator_size];
    in.read_at(locator, l, sizeof l);
    const std::uint32_t record_disk = le32(l + 4);
    const std::uint64_t record = le64(l + 8);
    const std::uint32_t disks = le32(l + 16);
    // Writers put 1 in "total number of disks", a few 0; more is a split
    // archive.
    if (record_disk != 0 || disks > 1)
        fault(locator + 4, "ZIP64 end locator: an archive split over several disks is not supported");
    // The first test keeps the subtraction from wrapping. With the locator at 1000, the record may
    // start at 944 at the latest.
    if (record > locator || locator - record < zip64_end_record_size)
        fault(locator + 8, "ZIP64 end locator: the ZIP64 end record's offset " + std::to_string(record) +
                               " leaves no room for the record before the locator");

    std::uint8_t r[zip64_end_record_size];
    in.read_at(record, r, sizeof r);
    if (le32(r) != zip64_end_signature)
        fault(record, "ZIP64 end record: no signature 0x06064B50 where the locator points");
    // The record's size counts the bytes after its size field; anything past
    // the fixed fields is its extensible data, and the locator follows it.
    const std::uint64_t rest = le64(r + 4);
    // The 12 bytes are the signature and the size field itself. A record of just the 56 fixed
    // bytes must therefore state 44. The room check above has made sure that this subtraction
    // cannot wrap.
    if (rest != locator - record - 12)
        fault(record + 4, "ZIP64 end record: its size " + std::to_string(rest) + " does not reach the locator at offset " +
                              std::to_string(locator));
    EndValues v;
    v.disk = le32(r + 16);
    v.directory_disk = le32(r + 20);
    v.entries_on_disk = le64(r + 24);
    v.entries = le64(r + 32);
    v.directory_size = le64(r + 40);
    v.directory_offset = le64(r + 48);
    // These positions now lie in the ZIP64 record, so a later fault points at the field the value
    // really came from.
    v.disk_at = record + 16;
    v.entries_at = record + 32;
    v.directory_at = record + 48;
    // The directory must end at this record, not at the classic one further on.
    v.end_records = record;
    v.zip64 = true;

    // Each classic field holds its marker or the same value.
    const std::uint64_t end = classic.end_records;
    struct Field {
        const char* name;
        std::uint64_t classic, zip64, marker, at;
    };
    const Field fields[] = {
        {"disk number", classic.disk, v.disk, marker16, end + 4},
        {"directory's disk", classic.directory_disk, v.directory_disk, marker16, end + 6},
        {"entries on this disk", classic.entries_on_disk, v.entries_on_disk, marker16, end + 8},
        {"entry count", classic.entries, v.entries, marker16, end + 10},
        {"directory size", classic.directory_size, v.directory_size, marker32, end + 12},
        {"directory offset", classic.directory_offset, v.directory_offset, marker32, end + 16},
    };
    // A classic count of 65535 passes beside any ZIP64 count, while a classic count of 3 needs a
    // ZIP64 count of 3.
    for (const Field& f : fields)
        if (f.classic != f.marker && f.classic != f.zip64)
            fault(f.at, std::string("end of central directory record: ") + f.name + " " + std::to_string(f.classic) +
                            " disagrees with the ZIP64 end record's " + std::to_string(f.zip64));
    return v;
}

EndValues read_end_records(TailInput& in) {
    const std::uint64_t end = find_end_record(in);
    std::uint8_t r[end_record_size];
    in.read_at(end, r, sizeof r);
    // These values stand only if no locator is found; otherwise they serve zip64_values for
    // comparison and are then replaced.
    EndValues v = classic_values(r, end);
    // The locator stands right before the end record, or there is none.
    if (end >= zip64_locator_size) {
        std::uint8_t sig[4];
        in.read_at(end - zip64_locator_size, sig, sizeof sig);
        if (le32(sig) == zip64_locator_signature) v = zip64_values(in, end - zip64_locator_size, v);
    }
    const char* record = v.zip64 ? "ZIP64 end record" : "end of central directory record";
    if (v.disk != 0 || v.directory_disk != 0)
        fault(v.disk_at, std::string(record) + ": an archive split over several disks is not supported");
    if (v.entries_on_disk != v.entries)
        fault(v.entries_at, std::string(record) + ": " + std::to_string(v.entries_on_disk) + " entries on this disk, " +
                                std::to_string(v.entries) + " in all");
    // The directory ends where the end records begin.
    if (v.directory_offset > v.end_records || v.end_records - v.directory_offset != v.directory_size)
        fault(v.directory_at, std::string(record) + ": the central directory at offset " +
                                  std::to_string(v.directory_offset) + " of " + std::to_string(v.directory_size) +
                                  " bytes does not end where the end records begin, at offset " +
                                  std::to_string(v.end_records) + " (bytes before the archive?)");
    // A header takes at least 46 bytes, so a directory of 138 bytes holds at most 3 and an empty
    // one none. Dividing the size avoids multiplying a 64-bit count, which could overflow. It also
    // bounds the loop in parse_zip_directory.
    if (v.entries > v.directory_size / central_header_size)
        fault(v.entries_at, std::string(record) + ": " + std::to_string(v.entries) + " entries cannot fit in a " +
                                std::to_string(v.directory_size) + "-byte central directory");
    return v;
}

// One central header, at the cursor.
ZipEntryInfo read_central_header(ZipCursor& cd, std::uint64_t index, const EndValues& end) {
    const char* record = "central header";
    const auto i = static_cast<std::int64_t>(index);
    ZipEntryInfo e;
    const std::uint64_t h = cd.offset();
    e.central_offset = h;
    std::uint8_t f[central_header_size];
    // The cursor is read strictly forwards: fixed fields, name, extra field, comment. Changing
    // that order would misplace everything after it.
    cd.copy(f, sizeof f, {record, i, "fixed fields"});
    if (le32(f) != central_header_signature)
        fault(h, "central header " + std::to_string(index) + ": no signature 0x02014B50");
    e.flags = le16(f + 8);
    e.method = le16(f + 10);
    e.time.time = le16(f + 12);
    e.time.date = le16(f + 14);
    e.crc = le32(f + 16);
    const std::uint32_t compressed32 = le32(f + 20);
    const std::uint32_t size32 = le32(f + 24);
    const std::size_t name_length = le16(f + 28);
    const std::size_t extra_length = le16(f + 30);
    const std::size_t comment_length = le16(f + 32);
    const std::uint16_t disk16 = le16(f + 34);
    const std::uint32_t offset32 = le32(f + 42);

    e.raw_name = cd.text(name_length, {record, i, "name"});
    // Taken before the extra field is read, because positions inside that field are relative to
    // its start while faults need offsets in the file.
    const std::uint64_t extra_at = cd.offset();
    const std::string extra = cd.text(extra_length, {record, i, "extra field"});
    // The comment is not kept, but it has to be passed over: the next header starts right behind
    // it.
    cd.skip(comment_length, {record, i, "comment"});

    // The ZIP64 field holds, in this order, the values whose classic field
    // holds the marker, and nothing else.
    const bool big_size = size32 == marker32;
    const bool big_compressed = compressed32 == marker32;
    const bool big_offset = offset32 == marker32;
    const bool big_disk = disk16 == marker16;
    // Each bool counts as 0 or 1. Markers in the size and the offset give 8 * 2 = 16 bytes; all
    // four give 28.
    const std::size_t wanted = 8 * (big_size + big_compressed + big_offset) + 4 * big_disk;
    e.size = size32;
    e.compressed_size = compressed32;
    e.local_offset = offset32;
    std::uint64_t disk = disk16;
    const std::optional<Zip64Extra> zip64 = find_zip64_extra(extra, extra_at, {record, i, "extra field"});
    if (zip64) {
        if (wanted == 0)
            fault(extra_at + zip64->offset - 4, "central header " + std::to_string(index) +
                                                    ": a ZIP64 extra field, yet no field holds the marker");
        // The reads below depend on this equality: they take exactly `wanted` bytes and check no
        // bounds themselves.
        if (zip64->size != wanted)
            fault(extra_at + zip64->offset - 2, "central header " + std::to_string(index) + ": a ZIP64 extra field of " +
                                                    std::to_string(zip64->size) + " bytes, where the fields holding " +
                                                    "the marker call for " + std::to_string(wanted));
        const auto* p = reinterpret_cast<const std::uint8_t*>(extra.data()) + zip64->offset;
        // Each value present moves p on to the next, so these lines must keep the format's order.
        // If only the offset holds its marker, the first 8 bytes are the offset.
        if (big_size) e.size = le64(p), p += 8;
        if (big_compressed) e.compressed_size = le64(p), p += 8;
        if (big_offset) e.local_offset = le64(p), p += 8;
        if (big_disk) disk = le32(p);
        e.zip64 = true;
    } else if (wanted > 0) {
        // Points at the first marked field in the same order as the ZIP64 values are read.
        fault(h + (big_size ? 24 : big_compressed ? 20 : big_offset ? 42 : 34),
              "central header " + std::to_string(index) + ": a field holds the ZIP64 marker, but there is no ZIP64 "
                                                  "extra field");
    }
    // Tested only after the ZIP64 value has been taken, so a marker whose ZIP64 value is 0 passes.
    if (disk != 0)
        fault(h + 34, "central header " + std::to_string(index) + ": the entry starts on disk " + std::to_string(disk) +
                          "; archives split over several disks are not supported");

    if (e.flags & flag_utf8) {
        if (!is_valid_utf8(e.raw_name))
            fault(h + central_header_size, "central header " + std::to_string(index) +
                                               ": the name is not valid UTF-8, though bit 11 says it is");
        e.name = e.raw_name;
    } else {
        e.name = is_valid_utf8(e.raw_name) ? e.raw_name : code_page_437_to_utf8(e.raw_name);
    }

    // The local header and the data lie before the central directory.
    const std::uint64_t directory = end.directory_offset;
    // With the directory at 100, a local header may start at 70 at the latest, as its fixed part
    // takes 30 bytes.
    if (e.local_offset > directory || directory - e.local_offset < local_header_size)
        fault(h + 42, "central header " + std::to_string(index) + ": the local header offset " +
                          std::to_string(e.local_offset) + " leaves no room for a local header before the central "
                                                   "directory at offset " + std::to_string(directory));
    // Neither subtraction can wrap after the check above. For a header at 0 and the directory at
    // 100, at most 70 compressed bytes fit. This is an upper bound only, since the local header's
    // own name and extra field are not read here.
    if (e.compressed_size > directory - e.local_offset - local_header_size)
        fault(h + 20, "central header " + std::to_string(index) + ": the compressed size " +
                          std::to_string(e.compressed_size) + " runs past the central directory");
    return e;
}

}  // namespace

ZipDirectory parse_zip_directory(ZipInput& input) {
    TailInput in(input);
    const EndValues end = read_end_records(in);
    ZipDirectory dir;
    dir.directory_offset = end.directory_offset;
    dir.directory_size = end.directory_size;
    dir.end_records_offset = end.end_records;
    dir.zip64_end = end.zip64;
    // The comment runs from the end record to the end of the file.
    const std::uint64_t comment_at = find_end_record(in) + end_record_size;
    dir.comment.assign(in.tail().begin() + static_cast<std::ptrdiff_t>(comment_at - in.start()), in.tail().end());

    // The directory size has already been matched against the end records' position.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(directory_buffer_size, end.directory_size)));
    ZipCursor cd(in, end.directory_offset, end.end_records, buffer, "the end of the central directory");
    // Grows with the headers read, whatever the count says.
    for (std::uint64_t i = 0; i < end.entries; ++i) dir.entries.push_back(read_central_header(cd, i, end));
    // The count alone does not prove a match: the headers' variable lengths must also add up to
    // the stated directory size.
    if (cd.remaining() != 0)
        fault(cd.offset(), std::to_string(cd.remaining()) + " bytes in the central directory after the " +
                               std::to_string(end.entries) + " headers the end record counts");
    return dir;
}

ZipDirectory read_zip_directory(ZipInput& in) {
    try {
        // Only ZipFault is translated here; other exceptions pass through unchanged.
        return parse_zip_directory(in);
    } catch (const ZipFault& f) {
        throw format_error(in.name(), f.offset, f.what, in.source());
    }
}

// The result holds its own strings, so `bytes` need not outlive the call.
ZipDirectory read_zip_directory(std::span<const std::uint8_t> bytes, const std::filesystem::path& name) {
    MemoryZipInput in(bytes, name);
    return read_zip_directory(in);
}

ZipDirectory read_zip_directory(const std::filesystem::path& archive) {
    FileZipInput in(archive);
    return read_zip_directory(in);
}

}  // namespace sfe
