#include "zip/zip_writer.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/interrupt.hpp"
#include "text.hpp"
#include "zip/crc32.hpp"
#include "zip/entry_name.hpp"
#include "zip/file_source.hpp"
#include "zip/zip_records.hpp"


#include <algorithm>

namespace sfe {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t copy_buffer_size = 1 << 20;

// Every field is written explicitly, little-endian, at its place.
void put16(std::vector<std::uint8_t>& b, std::uint64_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void put_bytes(std::vector<std::uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

using namespace zip_records;

// Version needed to extract: 1.0 for stored data, 4.5 where ZIP64 is used.
constexpr std::uint16_t version_stored = 10;
constexpr std::uint16_t version_zip64 = 45;
// Version made by: host 3 (Unix), format 3.0. With host 0 (MS-DOS) Info-ZIP's
// unzip converts names from the DOS code page even when bit 11 says UTF-8.
constexpr std::uint16_t version_made_by = (3 << 8) | 30;
// External attributes for host 3: the Unix mode in the high 16 bits, a
// regular file with mode 0644.
constexpr std::uint32_t external_attributes = std::uint32_t(0100644) << 16;

std::uint16_t name_flags(const std::string& name) { return is_ascii(name) ? 0 : flag_utf8; }

// A ZIP64 extra field's header (ID and length), and its values: both sizes in
// a local header; in a central header the sizes and the offset as needed.
constexpr std::size_t extra_header_size = 4;
constexpr std::size_t zip64_sizes_size = 16;
constexpr std::size_t zip64_offset_size = 8;

// Small entries are gathered while at least this much room for data is left
// behind the next header; else what is gathered goes out first.
constexpr std::size_t least_gathered_data = 4096;

}  // namespace

ZipWriter::ZipWriter(ZipSink& sink, ZipLimits limits) : sink_(sink), limits_(limits) {}

std::size_t ZipWriter::local_header_size(const Entry& e) const {
    return zip_records::local_header_size + e.name.size() + (e.zip64_sizes ? extra_header_size + zip64_sizes_size : 0);
}

std::vector<std::uint8_t> ZipWriter::local_header(const Entry& e) const {
    std::vector<std::uint8_t> h;
    h.reserve(local_header_size(e));
    put32(h, local_header_signature);
    put16(h, e.zip64_sizes || e.offset >= limits_.marker32 ? version_zip64 : version_stored);
    put16(h, name_flags(e.name));
    put16(h, 0);  // method: stored
    put16(h, e.time.time);
    put16(h, e.time.date);
    put32(h, e.crc);
    // With ZIP64 both sizes live in the extra field and the classic fields
    // hold the marker 0xFFFFFFFF.
    put32(h, e.zip64_sizes ? 0xFFFFFFFF : e.size);  // compressed size
    put32(h, e.zip64_sizes ? 0xFFFFFFFF : e.size);  // uncompressed size
    put16(h, e.name.size());
    put16(h, e.zip64_sizes ? extra_header_size + zip64_sizes_size : 0);  // extra field length
    put_bytes(h, e.name);
    if (e.zip64_sizes) {
        put16(h, zip64_extra_id);
        put16(h, zip64_sizes_size);
        put64(h, e.size);  // uncompressed
        put64(h, e.size);  // compressed
    }
    return h;
}

std::vector<std::uint8_t> ZipWriter::central_header(const Entry& e) const {
    bool big_size = e.size >= limits_.marker32;
    bool big_offset = e.offset >= limits_.marker32;
    // The ZIP64 extra field holds exactly the values whose classic field
    // holds the marker, in this order.
    std::size_t values = (big_size ? zip64_sizes_size : 0) + (big_offset ? zip64_offset_size : 0);
    bool zip64 = values > 0;
    std::vector<std::uint8_t> cd;
    cd.reserve(central_header_size + e.name.size() + (zip64 ? extra_header_size + values : 0));
    put32(cd, central_header_signature);
    put16(cd, version_made_by);
    put16(cd, zip64 || e.zip64_sizes ? version_zip64 : version_stored);
    put16(cd, name_flags(e.name));
    put16(cd, 0);  // method: stored
    put16(cd, e.time.time);
    put16(cd, e.time.date);
    put32(cd, e.crc);
    put32(cd, big_size ? 0xFFFFFFFF : e.size);
    put32(cd, big_size ? 0xFFFFFFFF : e.size);
    put16(cd, e.name.size());
    put16(cd, zip64 ? extra_header_size + values : 0);
    put16(cd, 0);  // comment length
    put16(cd, 0);  // disk number start
    put16(cd, 0);  // internal attributes
    put32(cd, external_attributes);
    put32(cd, big_offset ? 0xFFFFFFFF : e.offset);
    put_bytes(cd, e.name);
    if (zip64) {
        put16(cd, zip64_extra_id);
        put16(cd, values);
        if (big_size) {
            put64(cd, e.size);  // uncompressed
            put64(cd, e.size);  // compressed
        }
        if (big_offset) put64(cd, e.offset);
    }
    return cd;
}

void ZipWriter::add_file(const std::string& name, const fs::path& source) {
    InputFile file(source);
    add_file(name, file);
}

void ZipWriter::add_file(const std::string& name, InputFile& source) {
    FileSource src(source);
    add(name, src, src.time());
}

void ZipWriter::add_bytes(const std::string& name, const void* data, std::size_t size,
                          DosDateTime time) {
    MemorySource src(data, size);
    add(name, src, time);
}

void ZipWriter::add(const std::string& raw_name, EntrySource& source, DosDateTime time) {
    if (finished_) throw Error(ErrorKind::Archive, "the archive is closed already");
    Entry e;
    e.name = normalise_entry_name(raw_name);
    // An entry without a name cannot be extracted anywhere.
    if (e.name.empty())
        throw Error(ErrorKind::Archive, "the entry name \"" + raw_name + "\" names no file");
    if (e.name.size() > 0xFFFF)
        throw Error(ErrorKind::Archive, "entry name longer than 65535 bytes");
    e.time = time;
    // Decided before the entry is written: the local header's size fields
    // need ZIP64 when the data cannot be measured in 32 bits.
    e.zip64_sizes = source.size() >= limits_.marker32;

    if (buffer_.empty()) buffer_.resize(copy_buffer_size);
    const std::size_t header_size = local_header_size(e);
    if (gathered_ > 0 && buffer_.size() - gathered_ < header_size + least_gathered_data) write_gathered();
    e.offset = written_end_ + gathered_;
    // The data goes behind room for the header. A source that fits there
    // stays gathered; a larger one is written as it is read.
    const std::size_t room = buffer_.size() - gathered_ - header_size;
    std::uint8_t* data = buffer_.data() + gathered_ + header_size;
    std::size_t n = source.read(data, room);
    check_interrupt();
    std::uint32_t crc = crc32_update(0, data, n);
    if (n < room) add_gathered(e, n, crc);
    else add_streamed(e, n, crc, source);
}

namespace {

// The size read must need ZIP64 exactly when the size announced did: the
// local header was laid out for that.
void check_size(const std::string& name, std::uint64_t size, bool zip64_sizes, const ZipLimits& limits) {
    if ((size >= limits.marker32) != zip64_sizes)
        throw Error(ErrorKind::Archive, "\"" + name + "\" changed size while it was stored");
}

}  // namespace

void ZipWriter::add_gathered(Entry& e, std::size_t n, std::uint32_t crc) {
    check_size(e.name, n, e.zip64_sizes, limits_);
    e.crc = crc;
    e.size = n;
    std::vector<std::uint8_t> header = local_header(e);
    std::copy(header.begin(), header.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(gathered_));
    gathered_ += header.size() + n;
    record(e);
}

void ZipWriter::add_streamed(Entry& e, std::size_t n, std::uint32_t crc, EntrySource& source) {
    const std::size_t base = gathered_;  // this entry's start in the buffer
    write_gathered();
    cut_back();
    std::vector<std::uint8_t> header = local_header(e);  // CRC and sizes still 0
    std::copy(header.begin(), header.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(base));
    std::uint64_t total = n;
    dirty_ = true;
    try {
        append(buffer_.data() + base, header.size() + n);
        while ((n = source.read(buffer_.data(), buffer_.size())) > 0) {
            check_interrupt();
            crc = crc32_update(crc, buffer_.data(), n);
            append(buffer_.data(), n);
            total += n;
            if (n < buffer_.size()) break;  // the end
        }
        check_size(e.name, total, e.zip64_sizes, limits_);
        e.crc = crc;
        e.size = total;
        header = local_header(e);  // as long as before: same name, same ZIP64 choice
        sink_.write_at(e.offset, header.data(), header.size());
    } catch (...) {
        // Cut the unfinished entry off. When even that fails, it is cut
        // before the next write: dirty_ stays set.
        try {
            cut_back();
        } catch (...) {
        }
        throw;
    }
    written_end_ = e.offset + header.size() + total;
    dirty_ = false;
    record(e);
    first_gathered_ = entries_.size();
}

void ZipWriter::record(const Entry& e) {
    central_.append(central_header(e));
    entries_.push_back({e.offset, central_.size()});
}

void ZipWriter::append(const void* data, std::size_t n) {
    try {
        sink_.write(data, n);
    } catch (...) {
        // A disk that fills up takes part of the write first.
        reached_ = std::max(reached_, sink_.position());
        throw;
    }
    reached_ = std::max(reached_, sink_.position());
}

void ZipWriter::cut_back() {
    if (!dirty_) return;
    sink_.truncate(written_end_);
    dirty_ = false;
    reached_ = written_end_;
}

void ZipWriter::drop_entries_from(std::size_t k) {
    if (k >= entries_.size()) return;
    const std::uint64_t cut = entries_[k].offset;
    central_.truncate(k == 0 ? 0 : entries_[k - 1].central_end);
    entries_.resize(k);
    if (cut >= written_end_) {
        gathered_ = static_cast<std::size_t>(cut - written_end_);  // only gathered ones went
    } else {
        gathered_ = 0;
        written_end_ = cut;
        dirty_ = true;
    }
    first_gathered_ = std::min(first_gathered_, k);
}

void ZipWriter::write_gathered() {
    if (gathered_ == 0) return;
    cut_back();
    dirty_ = true;
    try {
        append(buffer_.data(), gathered_);
    } catch (...) {
        // Written again one by one, as far as they go (a full disk may have
        // room for some): the entries that reach the sink are kept. The
        // records of all the others leave the directory, whatever fails on
        // the way, and the failure is raised all the same.
        const std::uint64_t base = written_end_;  // where the buffer's bytes belong
        const std::uint64_t gathered_end = base + gathered_;
        std::size_t kept = first_gathered_;
        try {
            cut_back();
            for (std::size_t i = first_gathered_; i < entries_.size(); ++i) {
                const std::uint64_t end = i + 1 < entries_.size() ? entries_[i + 1].offset : gathered_end;
                dirty_ = true;
                append(buffer_.data() + (entries_[i].offset - base), end - entries_[i].offset);
                dirty_ = false;
                written_end_ = end;
                gathered_ = static_cast<std::size_t>(gathered_end - end);
                first_gathered_ = kept = i + 1;
            }
        } catch (...) {
        }
        drop_entries_from(kept);
        throw;
    }
    written_end_ += gathered_;
    gathered_ = 0;
    first_gathered_ = entries_.size();
    dirty_ = false;
}

std::vector<std::uint8_t> ZipWriter::end_records(std::uint64_t cd_offset, std::uint64_t cd_size,
                                                 bool zip64) const {
    const std::uint64_t count = entries_.size();
    std::vector<std::uint8_t> end;
    if (zip64) {
        put32(end, zip64_end_signature);
        put64(end, zip64_end_record_size - 12);  // size of the rest of this record
        put16(end, version_made_by);
        put16(end, version_zip64);
        put32(end, 0);  // this disk
        put32(end, 0);  // disk with the central directory
        put64(end, count);
        put64(end, count);
        put64(end, cd_size);
        put64(end, cd_offset);
        put32(end, zip64_locator_signature);
        put32(end, 0);  // disk with the ZIP64 end record
        put64(end, cd_offset + cd_size);
        put32(end, 1);  // total disks
    }
    const bool big_count = count >= limits_.marker16;
    put32(end, end_signature);
    put16(end, 0);  // this disk
    put16(end, 0);  // disk with the central directory
    put16(end, big_count ? 0xFFFF : count);
    put16(end, big_count ? 0xFFFF : count);
    put32(end, cd_size >= limits_.marker32 ? 0xFFFFFFFF : cd_size);
    put32(end, cd_offset >= limits_.marker32 ? 0xFFFFFFFF : cd_offset);
    put16(end, comment_.size());
    end.insert(end.end(), comment_.begin(), comment_.end());
    return end;
}

bool ZipWriter::needs_zip64_end(std::uint64_t count, std::uint64_t cd_offset, std::uint64_t cd_size) const {
    return count >= limits_.marker16 || cd_size >= limits_.marker32 || cd_offset >= limits_.marker32;
}

std::uint64_t ZipWriter::archive_size(std::size_t k) const {
    const std::uint64_t cd_offset = k < entries_.size() ? entries_[k].offset : written_end_ + gathered_;
    const std::uint64_t cd_size = k == 0 ? 0 : entries_[k - 1].central_end;
    const bool zip64 = needs_zip64_end(k, cd_offset, cd_size);
    return cd_offset + cd_size + (zip64 ? zip64_end_record_size + zip64_locator_size : 0) + end_record_size +
           comment_.size();
}

void ZipWriter::finish() {
    if (finished_) return;
    write_gathered();
    // After a failed attempt: back to where the directory starts, so that
    // it is written again whole.
    cut_back();
    const std::uint64_t cd_offset = written_end_;
    const std::uint64_t cd_size = central_.size();
    const bool zip64 = needs_zip64_end(entries_.size(), cd_offset, cd_size);
    const std::vector<std::uint8_t> end = end_records(cd_offset, cd_size, zip64);
    dirty_ = true;
    for (const std::vector<std::uint8_t>& block : central_.blocks()) append(block.data(), block.size());
    // The ZIP64 end record and its locator, then the end record.
    const std::size_t zip64_part = zip64 ? zip64_end_record_size + zip64_locator_size : 0;
    if (zip64) append(end.data(), zip64_part);
    append(end.data() + zip64_part, end.size() - zip64_part);
    written_end_ = cd_offset + cd_size + end.size();
    dirty_ = false;
    finished_ = true;
    central_.clear();
    std::vector<std::uint8_t>().swap(buffer_);
}

void ZipWriter::set_comment(std::string comment) {
    if (comment.size() > 0xFFFF)
        throw Error(ErrorKind::Archive, "the archive comment of " + std::to_string(comment.size()) +
                                            " bytes is longer than the 65535 an archive holds");
    comment_ = std::move(comment);
}

bool ZipWriter::finish_after_failure() noexcept {
    // Each round but the first after a pending batch drops at least one
    // entry, so this ends.
    for (;;) {
        // Entries still gathered go out first. When that fails, the ones
        // that did not reach the sink are dropped already, and none is
        // gathered any more: the directory of every entry still held is
        // tried next, before any is cut.
        const bool batch_pending = gathered_ > 0;
        try {
            finish();
            return true;
        } catch (...) {
        }
        if (batch_pending) continue;
        if (entries_.empty()) return false;
        // The sink held `reached_` bytes before it failed: keep the most
        // entries whose directory and end records end there.
        std::size_t keep = entries_.size() - 1;
        while (keep > 0 && archive_size(keep) > reached_) --keep;
        drop_entries_from(keep);
    }
}

}  // namespace sfe
