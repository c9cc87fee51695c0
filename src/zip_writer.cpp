#include "zip_writer.hpp"

#include "errors.hpp"
#include "file_io.hpp"
#include "interrupt.hpp"
#include "text.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#ifdef __linux__
#include <fcntl.h>
#endif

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

constexpr std::uint32_t local_header_sig = 0x04034b50;
constexpr std::uint32_t central_header_sig = 0x02014b50;
constexpr std::uint32_t end_sig = 0x06054b50;
constexpr std::uint32_t zip64_end_sig = 0x06064b50;
constexpr std::uint32_t zip64_locator_sig = 0x07064b50;
constexpr std::uint16_t zip64_extra_id = 0x0001;

// Version needed to extract: 1.0 for stored data, 4.5 where ZIP64 is used.
constexpr std::uint16_t version_stored = 10;
constexpr std::uint16_t version_zip64 = 45;
// Version made by: host 3 (Unix), format 3.0. With host 0 (MS-DOS) Info-ZIP's
// unzip converts names from the DOS code page even when bit 11 says UTF-8.
constexpr std::uint16_t version_made_by = (3 << 8) | 30;
// External attributes for host 3: the Unix mode in the high 16 bits, a
// regular file with mode 0644.
constexpr std::uint32_t external_attributes = std::uint32_t(0100644) << 16;
// General-purpose bit 11: the name is UTF-8.
constexpr std::uint16_t flag_utf8 = 1 << 11;

std::uint16_t name_flags(const std::string& name) { return is_ascii(name) ? 0 : flag_utf8; }

// The archive is flushed to stable storage once written. On Linux the disk
// starts on each whole step of it as soon as the step is complete, in the
// background, so that the flush finds most of the work done.
constexpr std::uint64_t writeback_step = 8 << 20;

// After the archive grew from `before` to its current size.
void start_writeback(OutputFile& out, std::uint64_t before) {
#ifdef __linux__
    std::uint64_t begin = before / writeback_step * writeback_step;
    std::uint64_t end = out.position() / writeback_step * writeback_step;
    // A hint: a failure here shows in the flush.
    if (end > begin)
        ::sync_file_range(out.native(), static_cast<off_t>(begin), static_cast<off_t>(end - begin),
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)out;
    (void)before;
#endif
}

}  // namespace

DosDateTime dos_date_time(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980 || year > 2107)
        throw Error(ErrorKind::Archive, "the year " + std::to_string(year) +
                                            " cannot be stored in a ZIP archive (1980 to 2107)");
    DosDateTime t;
    t.date = std::uint16_t((year - 1980) << 9 | month << 5 | day);
    // Two-second resolution: an odd second is rounded down.
    t.time = std::uint16_t(hour << 11 | minute << 5 | second / 2);
    return t;
}

namespace {

// A modification time, in seconds since 1970 (UTC), as local DOS fields.
// `path_of` gives the file's path, for the message should that fail.
template <class PathOf>
DosDateTime local_dos_time(std::time_t t, const PathOf& path_of) {
    std::tm tm{};
#ifdef _WIN32
    bool ok = localtime_s(&tm, &t) == 0;
#else
    bool ok = localtime_r(&t, &tm) != nullptr;
#endif
    if (!ok)
        throw Error(ErrorKind::Archive, "the modification time of \"" + path_text(path_of()) +
                                            "\" cannot be stored in a ZIP archive");
    return dos_date_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec);
}

}  // namespace

DosDateTime file_dos_time(const fs::path& path) {
    std::error_code ec;
    fs::file_time_type ft = fs::last_write_time(path, ec);
    if (ec) throw io_error("examine", path, ec);
    auto sys = std::chrono::file_clock::to_sys(ft);
    return local_dos_time(std::chrono::system_clock::to_time_t(
                              std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)),
                          [&] { return path; });
}

std::string normalise_entry_name(const std::string& raw) {
    std::string name = raw.substr(0, raw.find('\0'));
    // A drive prefix such as "C:".
    auto has_drive = [](const std::string& s) {
        return s.size() >= 2 && s[1] == ':' &&
               ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    };
    if (has_drive(name)) name.erase(0, 2);
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : name) {
        if (c == '/' || c == '\\') flush();
        else part += c;
    }
    flush();
    // Dropping what came before can bring a drive prefix to the front
    // ("c:c:x", "/C:/x", "a/../C:x"): it goes too.
    while (!parts.empty() && has_drive(parts.front())) {
        parts.front().erase(0, 2);
        if (parts.front().empty() || parts.front() == "." || parts.front() == "..")
            parts.erase(parts.begin());
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

// Where an entry's bytes come from.
class ZipWriter::Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() = 0;
    // Reads up to n bytes; fewer only at the end, 0 once there.
    virtual std::size_t read(std::uint8_t* buf, std::size_t n) = 0;
};

namespace {

class FileSource : public ZipWriter::Source {
public:
    explicit FileSource(InputFile& file) : file_(file) {
        size_ = file_.size();
#ifdef _WIN32
        time_ = file_dos_time(file_.path());
#else
        // The size and the modification time of the file opened, from one
        // fstat: no second lookup of the path.
        time_ = local_dos_time(static_cast<std::time_t>(file_.modified()), [this] { return file_.path(); });
#endif
    }
    std::uint64_t size() override { return size_; }
    std::size_t read(std::uint8_t* buf, std::size_t n) override { return file_.read(buf, n); }
    DosDateTime time() const { return time_; }

private:
    InputFile& file_;
    std::uint64_t size_ = 0;
    DosDateTime time_;
};

class MemorySource : public ZipWriter::Source {
public:
    MemorySource(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t size() override { return size_; }
    std::size_t read(std::uint8_t* buf, std::size_t n) override {
        std::size_t k = std::min(n, size_ - pos_);
        std::copy(data_ + pos_, data_ + pos_ + k, buf);
        pos_ += k;
        return k;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

ZipWriter::ZipWriter(OutputFile& out, ZipLimits limits) : out_(out), limits_(limits) {}

std::vector<std::uint8_t> ZipWriter::local_header(const Entry& e) const {
    std::vector<std::uint8_t> h;
    put32(h, local_header_sig);
    put16(h, e.zip64_sizes || e.offset >= limits_.max32 ? version_zip64 : version_stored);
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
    put16(h, e.zip64_sizes ? 20 : 0);  // extra field length
    put_bytes(h, e.name);
    if (e.zip64_sizes) {
        put16(h, zip64_extra_id);
        put16(h, 16);
        put64(h, e.size);  // uncompressed
        put64(h, e.size);  // compressed
    }
    return h;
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

void ZipWriter::add(const std::string& raw_name, Source& source, DosDateTime time) {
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
    std::uint64_t expected = source.size();
    e.zip64_sizes = expected >= limits_.max32;

    if (buffer_.empty()) buffer_.resize(copy_buffer_size);
    // Small entries are gathered in the buffer, each local header followed
    // by its data, and written together. Room for this header and some data
    // behind what is gathered, or out with what is there first.
    constexpr std::size_t least_gathered_data = 4096;
    if (gathered_bytes() > 0 && buffer_.size() - gathered_bytes() < 30 + 20 + e.name.size() + least_gathered_data)
        write_gathered(gathered_bytes());
    const std::size_t base = gathered_bytes();  // where this entry starts in the buffer
    e.offset = out_.position() + base;
    bool written_in_place = false;  // some of it is in the file, not only gathered

    try {
        // A source that fits behind the header stays gathered, with its
        // final header; a larger one is written as it is read, and its
        // header patched at the end.
        std::vector<std::uint8_t> header = local_header(e);  // CRC and sizes still 0
        const std::size_t header_size = header.size();
        std::uint8_t* const start = buffer_.data() + base;
        std::copy(header.begin(), header.end(), start);
        const std::size_t room = buffer_.size() - base - header_size;
        std::size_t n = source.read(start + header_size, room);
        check_interrupt();
        uLong crc = crc32_z(crc32(0, nullptr, 0), start + header_size, n);
        std::uint64_t total = n;
        auto finish_entry = [&] {
            if ((total >= limits_.max32) != e.zip64_sizes)
                throw Error(ErrorKind::Archive, "\"" + e.name + "\" changed size while it was stored");
            e.crc = std::uint32_t(crc);
            e.size = total;
            header = local_header(e);  // as long as before: same name, same ZIP64 choice
        };
        if (n < room) {
            finish_entry();
            std::copy(header.begin(), header.end(), start);
            gathered_.push_back({base + header_size + n, central_mark()});
        } else {
            // What is gathered goes out together with this entry's start.
            write_gathered(base + header_size + n);
            written_in_place = true;
            while ((n = source.read(buffer_.data(), buffer_.size())) > 0) {
                check_interrupt();
                crc = crc32_z(crc, buffer_.data(), n);
                std::uint64_t before = out_.position();
                out_.write(buffer_.data(), n);
                start_writeback(out_, before);
                total += n;
                if (n < buffer_.size()) break;  // the end
            }
            finish_entry();
            out_.write_at(e.offset, header.data(), header.size());
        }
    } catch (...) {
        // Cut the unfinished entry off so the archive stays valid. Entries
        // only gathered are simply not kept; write_gathered cleans up after
        // itself.
        if (written_in_place) {
            try {
                out_.truncate(e.offset);
            } catch (...) {
            }
        }
        throw;
    }
    add_central_header(e);
    ++entry_count_;
}

std::size_t ZipWriter::gathered_bytes() const { return gathered_.empty() ? 0 : gathered_.back().end; }

std::uint64_t ZipWriter::size() const { return out_.position() + gathered_bytes(); }

ZipWriter::CentralMark ZipWriter::central_mark() const {
    return {central_.size(), central_.empty() ? 0 : central_.back().size(), entry_count_};
}

void ZipWriter::write_gathered(std::size_t length) {
    std::uint64_t before = out_.position();
    try {
        out_.write(buffer_.data(), length);
    } catch (...) {
        // Written again one by one, as far as they go (a full disk may have
        // room for some): the entries that reach the file are kept, the
        // others leave the central directory. The failure is raised all the
        // same.
        try {
            out_.truncate(before);
            std::size_t from = 0;
            for (const Gathered& g : gathered_) {
                try {
                    out_.write(buffer_.data() + from, g.end - from);
                } catch (...) {
                    drop_central_from(g.central_before);
                    out_.truncate(out_.position());
                    break;
                }
                from = g.end;
            }
        } catch (...) {
        }
        gathered_.clear();
        throw;
    }
    gathered_.clear();
    start_writeback(out_, before);
}

void ZipWriter::drop_central_from(const CentralMark& mark) {
    central_.resize(mark.blocks);
    if (!central_.empty()) central_.back().resize(mark.last_block_size);
    entry_count_ = mark.entries;
}

void ZipWriter::add_central_header(const Entry& e) {
    bool big_size = e.size >= limits_.max32;
    bool big_offset = e.offset >= limits_.max32;
    // The ZIP64 extra field holds exactly the values whose classic field
    // holds the marker, in this order.
    std::size_t extra_size = (big_size ? 16 : 0) + (big_offset ? 8 : 0);
    bool zip64 = extra_size > 0;
    std::size_t record_size = 46 + e.name.size() + (zip64 ? 4 + extra_size : 0);

    constexpr std::size_t central_block_size = 1 << 20;
    if (central_.empty() || central_.back().size() + record_size > central_.back().capacity()) {
        central_.emplace_back();
        central_.back().reserve(std::max(central_block_size, record_size));
    }
    std::vector<std::uint8_t>& cd = central_.back();
    put32(cd, central_header_sig);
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
    put16(cd, zip64 ? extra_size + 4 : 0);
    put16(cd, 0);  // comment length
    put16(cd, 0);  // disk number start
    put16(cd, 0);  // internal attributes
    put32(cd, external_attributes);
    put32(cd, big_offset ? 0xFFFFFFFF : e.offset);
    put_bytes(cd, e.name);
    if (zip64) {
        put16(cd, zip64_extra_id);
        put16(cd, extra_size);
        if (big_size) {
            put64(cd, e.size);  // uncompressed
            put64(cd, e.size);  // compressed
        }
        if (big_offset) put64(cd, e.offset);
    }
}

void ZipWriter::finish() {
    if (gathered_bytes() > 0) write_gathered(gathered_bytes());
    std::uint64_t cd_offset = out_.position();
    for (std::vector<std::uint8_t>& block : central_) {
        out_.write(block.data(), block.size());
        std::vector<std::uint8_t>().swap(block);
    }
    central_.clear();
    std::uint64_t cd_end = out_.position();
    std::uint64_t cd_size = cd_end - cd_offset;
    std::uint64_t count = entry_count_;

    bool big_count = count >= limits_.max16;
    bool big_cd_size = cd_size >= limits_.max32;
    bool big_cd_offset = cd_offset >= limits_.max32;
    std::vector<std::uint8_t> end;
    if (big_count || big_cd_size || big_cd_offset) {
        put32(end, zip64_end_sig);
        put64(end, 44);  // size of the rest of this record
        put16(end, version_made_by);
        put16(end, version_zip64);
        put32(end, 0);  // this disk
        put32(end, 0);  // disk with the central directory
        put64(end, count);
        put64(end, count);
        put64(end, cd_size);
        put64(end, cd_offset);
        put32(end, zip64_locator_sig);
        put32(end, 0);  // disk with the ZIP64 end record
        put64(end, cd_end);
        put32(end, 1);  // total disks
    }
    put32(end, end_sig);
    put16(end, 0);  // this disk
    put16(end, 0);  // disk with the central directory
    put16(end, big_count ? 0xFFFF : count);
    put16(end, big_count ? 0xFFFF : count);
    put32(end, big_cd_size ? 0xFFFFFFFF : cd_size);
    put32(end, big_cd_offset ? 0xFFFFFFFF : cd_offset);
    put16(end, 0);  // comment length
    out_.write(end.data(), end.size());
}

}  // namespace sfe
