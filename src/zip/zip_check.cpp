#include "zip/zip_check.hpp"

#include "platform/interrupt.hpp"
#include "zip/crc32.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/zip64_extra.hpp"
#include "zip/zip_cursor.hpp"
#include "zip/zip_records.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <cstring>
#include <new>
#include <numeric>
#include <string_view>
#include <thread>

namespace sfe {

using namespace zip_records;

namespace {

// The buffer's two halves: the window the entries are read through, and
// room for a local header's name or extra field, or inflated data.
constexpr std::size_t half_buffer = 64 * 1024;
// A stored entry of this size or more has its second half read and its
// CRC-32 computed on a thread of its own while this one does the first half:
// reading from the page cache runs about as fast as the CRC-32, and each
// thread reading into a buffer of its own keeps that buffer in its core's
// cache (a thread reading for another one to check costs more than it saves).
constexpr std::uint64_t split_entry_size = 2 * 1024 * 1024;
constexpr std::size_t half_buffer_size = 128 * 1024;

// The CRC-32 of [offset, offset + size) of the input, on a thread of its own.
// Given up when dropped before its result is asked for.
class HalfCrc {
public:
    HalfCrc(ZipInput& in, std::uint64_t offset, std::uint64_t size)
        : in_(in), offset_(offset), size_(size), buffer_(half_buffer_size), thread_([this] { run(); }) {}
    ~HalfCrc() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    HalfCrc(const HalfCrc&) = delete;
    HalfCrc& operator=(const HalfCrc&) = delete;

    // Raises what reading raised: a failed read, a stop request.
    std::uint32_t result() {
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        return crc_;
    }

private:
    void run() {
        try {
            for (std::uint64_t done = 0; done < size_ && !stop_;) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), size_ - done));
                in_.read_at(offset_ + done, buffer_.data(), n);
                crc_ = crc32_update(crc_, buffer_.data(), n);
                done += n;
            }
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    ZipInput& in_;
    const std::uint64_t offset_, size_;
    std::vector<std::uint8_t> buffer_;
    std::uint32_t crc_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: started once the rest stands
};


// "X, the central directory says Y" for a field that disagrees.
std::string disagree(const char* field, const std::string& value, const std::string& central) {
    return std::string(field) + " " + value + ", the central directory says " + central;
}

// Keeps the problems the limits allow and counts them all.
class ProblemList {
public:
    ProblemList(ZipCheck& check, const ZipProblemLimits& limits) : check_(check), limits_(limits) {}

    void add(const std::vector<ZipEntryInfo>& entries, std::optional<std::size_t> entry, std::uint64_t offset,
             std::string what) {
        ++check_.problem_count;
        ZipProblemEntry* referred = nullptr;
        if (entry) {
            for (ZipProblemEntry& p : check_.problem_entries)
                if (p.entry == *entry) referred = &p;
            if (referred) ++referred->problems;
        }
        if (check_.problems.size() >= limits_.per_archive && check_.problem_count > 1) return;
        if (entry && !referred) {
            const std::size_t bytes = entries[*entry].raw_name.size();
            if (check_.problem_count > 1 && bytes > limits_.entries_bytes - std::min(limits_.entries_bytes, names_bytes_))
                return;
            names_bytes_ += bytes;
            check_.problem_entries.push_back({*entry, 1});
            kept_of_entry_.push_back(0);
            referred = &check_.problem_entries.back();
        }
        if (referred) {
            std::size_t& kept = kept_of_entry_[static_cast<std::size_t>(referred - check_.problem_entries.data())];
            if (kept >= limits_.per_entry) return;
            ++kept;
        }
        check_.problems.push_back({entry, offset, std::move(what)});
    }

private:
    ZipCheck& check_;
    const ZipProblemLimits& limits_;
    std::size_t names_bytes_ = 0;
    std::vector<std::size_t> kept_of_entry_;  // beside check_.problem_entries
};

class Checker {
public:
    Checker(ZipInput& in, const ZipDirectory& dir, ProblemList& problems, ZipCheckDepth depth)
        : dir_(dir),
          depth_(depth),
          problems_(problems),
          buffer_(2 * half_buffer),
          entries_(in, 0, dir.directory_offset, std::span<std::uint8_t>(buffer_).first(half_buffer),
                   "the central directory"),
          in_(in) {}

    void run();

private:
    void problem(std::optional<std::size_t> entry, std::uint64_t offset, std::string what) {
        problems_.add(dir_.entries, entry, offset, std::move(what));
    }
    std::span<std::uint8_t> scratch() { return std::span<std::uint8_t>(buffer_).subspan(half_buffer); }

    // Checks entry k, whose local header is at or after the cursor. Returns
    // whether the cursor stands where the entry ends, false when that cannot
    // be told.
    bool check_entry(std::size_t k);
    void check_stored(std::size_t k, std::uint64_t data_at);
    void check_deflated(std::size_t k, std::uint64_t data_at);
    // The data descriptor at the cursor; false when it does not fit.
    bool check_descriptor(std::size_t k, bool zip64);

    const ZipDirectory& dir_;
    const ZipCheckDepth depth_;
    ProblemList& problems_;
    std::vector<std::uint8_t> buffer_;
    ZipCursor entries_;  // the stretch before the central directory
    ZipInput& in_;       // for the second half of a large entry, read on a thread of its own
};

void Checker::run() {
    const std::vector<ZipEntryInfo>& entries = dir_.entries;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].local_offset < entries[i - 1].local_offset)
            problem(i, entries[i].central_offset,
                    "its local header lies before that of entry " + std::to_string(i - 1) +
                        ", which comes before it in the central directory");

    // The entries in the order of the file: read front to back once.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].local_offset < entries[b].local_offset; });

    // The entries before are read up to the cursor; when the last one could
    // not be read whole, where it ends is not known.
    bool end_known = true;
    std::optional<std::size_t> previous;
    for (std::size_t k : order) {
        const ZipEntryInfo& e = entries[k];
        const std::uint64_t reached = entries_.offset();
        if (previous && e.local_offset < reached) {
            problem(k, e.local_offset, "its local header lies inside entry " + std::to_string(*previous));
            continue;
        }
        if (end_known && e.local_offset > reached)
            problem(std::nullopt, reached, std::to_string(e.local_offset - reached) + " bytes that belong to no entry");
        end_known = check_entry(k);
        previous = k;
    }
    const std::uint64_t reached = entries_.offset();
    if (end_known && reached < dir_.directory_offset)
        problem(std::nullopt, reached, std::to_string(dir_.directory_offset - reached) + " bytes that belong to no entry");
}

bool Checker::check_entry(std::size_t k) {
    const ZipEntryInfo& e = dir_.entries[k];
    const auto i = static_cast<std::int64_t>(k);
    const char* record = "entry";
    const std::uint64_t h = e.local_offset;
    try {
        entries_.skip_to(h, "local header");
        std::uint8_t f[local_header_size];
        entries_.copy(f, sizeof f, {record, i, "local header"});
        if (le32(f) != local_header_signature) {
            problem(k, h, "no local header signature 0x04034B50 where the central directory says its local header is");
            return false;
        }
        const std::uint16_t flags = le16(f + 6);
        const std::uint16_t method = le16(f + 8);
        const std::uint16_t time = le16(f + 10);
        const std::uint16_t date = le16(f + 12);
        const std::uint32_t crc = le32(f + 14);
        const std::uint32_t compressed32 = le32(f + 18);
        const std::uint32_t size32 = le32(f + 22);
        const std::size_t name_length = le16(f + 26);
        const std::size_t extra_length = le16(f + 28);
        if (flags != e.flags) problem(k, h + 6, disagree("local header flags", hex(flags, 4), hex(e.flags, 4)));
        if (method != e.method)
            problem(k, h + 8, disagree("local header method", std::to_string(method), std::to_string(e.method)));
        if (time != e.time.time || date != e.time.date)
            problem(k, h + 10, "local header time and date differ from the central directory's");

        const std::uint64_t name_at = entries_.offset();
        entries_.copy(scratch().data(), name_length, {record, i, "local header name"});
        if (name_length != e.raw_name.size())
            problem(k, h + 26, disagree("local header name length", std::to_string(name_length), std::to_string(e.raw_name.size())));
        else if (std::memcmp(scratch().data(), e.raw_name.data(), name_length) != 0)
            problem(k, name_at, "local header name differs from the central directory's");

        const std::uint64_t extra_at = entries_.offset();
        entries_.copy(scratch().data(), extra_length, {record, i, "local header extra field"});
        const std::string_view extra(reinterpret_cast<const char*>(scratch().data()), extra_length);
        // A local header's ZIP64 field holds both sizes, and is there exactly
        // when a size holds the marker.
        std::uint64_t size = size32;
        std::uint64_t compressed = compressed32;
        bool sizes_known = true;
        bool zip64 = false;
        const bool marked = size32 == marker32 || compressed32 == marker32;
        try {
            const std::optional<Zip64Extra> z = find_zip64_extra(extra, extra_at, {record, i, "local header extra field"});
            zip64 = z.has_value();
            if (z && !marked) {
                problem(k, extra_at + z->offset - 4, "local header has a ZIP64 extra field, yet neither size holds the marker");
            } else if (z && z->size != zip64_local_extra_size) {
                problem(k, extra_at + z->offset - 2, "local ZIP64 extra field of " + std::to_string(z->size) +
                                                         " bytes, not the 16 of both sizes");
                sizes_known = false;
            } else if (z) {
                const auto* p = scratch().data() + z->offset;
                if (size32 == marker32) size = le64(p);
                if (compressed32 == marker32) compressed = le64(p + 8);
            } else if (marked) {
                problem(k, h + 18, "a local header size holds the ZIP64 marker, but there is no ZIP64 extra field");
                sizes_known = false;
            }
        } catch (const ZipFault& fault) {
            problem(k, fault.offset, fault.what);
            sizes_known = !marked;
        }

        // With a data descriptor a local value may be 0, the real one
        // following the data.
        const bool descriptor = e.flags & flag_data_descriptor;
        auto agrees = [&](std::uint64_t local, std::uint64_t central) {
            return local == central || (descriptor && local == 0);
        };
        if (!agrees(crc, e.crc)) problem(k, h + 14, disagree("local header CRC-32", hex(crc, 8), hex(e.crc, 8)));
        if (sizes_known && !agrees(compressed, e.compressed_size))
            problem(k, h + 18, disagree("local header compressed size", std::to_string(compressed), std::to_string(e.compressed_size)));
        if (sizes_known && !agrees(size, e.size))
            problem(k, h + 22, disagree("local header size", std::to_string(size), std::to_string(e.size)));

        const std::uint64_t data_at = entries_.offset();
        if (e.compressed_size > entries_.remaining()) {
            problem(k, data_at, "its " + std::to_string(e.compressed_size) + " bytes of data run into the central directory");
            return false;
        }
        if (e.flags & flag_encrypted) {
            problem(k, data_at, "encrypted: its data cannot be checked");
            entries_.skip(e.compressed_size, {record, i, "data"});
        } else if (depth_ == ZipCheckDepth::headers) {
            if (e.method == method_stored && e.compressed_size != e.size)
                problem(k, e.central_offset + 20, "stored, yet its compressed size " +
                                                      std::to_string(e.compressed_size) + " differs from its size " +
                                                      std::to_string(e.size));
            entries_.skip(e.compressed_size, {record, i, "data"});
        } else if (e.method == method_stored) {
            check_stored(k, data_at);
        } else if (e.method == method_deflated) {
            check_deflated(k, data_at);
        } else {
            problem(k, data_at, "method " + std::to_string(e.method) + " not supported: its data cannot be checked");
            entries_.skip(e.compressed_size, {record, i, "data"});
        }
        return !descriptor || check_descriptor(k, zip64);
    } catch (const ZipFault& fault) {
        problem(k, fault.offset, fault.what);
        return false;
    }
}

void Checker::check_stored(std::size_t k, std::uint64_t data_at) {
    const ZipEntryInfo& e = dir_.entries[k];
    if (e.compressed_size != e.size)
        problem(k, e.central_offset + 20, "stored, yet its compressed size " + std::to_string(e.compressed_size) +
                                              " differs from its size " + std::to_string(e.size));
    // A failure in the first half is raised as it comes, the second half
    // given up; one in the second half once the first is done: the first
    // failure in the order of the file, as reading it front to back finds it.
    const std::uint64_t size = e.compressed_size;
    // The second half at most 1 GiB: zlib's crc32_combine takes its length
    // as a long, of 32 bits on Windows.
    const std::uint64_t second_size =
        size >= split_entry_size ? std::min(size - size / 2, std::uint64_t(1) << 30) : 0;
    const std::uint64_t first = size - second_size;
    std::optional<HalfCrc> second;
    if (first < size) second.emplace(in_, data_at + first, size - first);
    std::uint32_t crc = 0;
    for (std::uint64_t left = first; left > 0;) {
        std::span<const std::uint8_t> part = entries_.chunk(left);
        crc = crc32_update(crc, part.data(), part.size());
        left -= part.size();
        check_interrupt();
    }
    if (second) {
        crc = static_cast<std::uint32_t>(crc32_combine(crc, second->result(), static_cast<z_off_t>(size - first)));
        entries_.skip(size - first, "stored data");
    }
    if (crc != e.crc) problem(k, data_at, disagree("its data's CRC-32 is", hex(crc, 8), hex(e.crc, 8)));
}

void Checker::check_deflated(std::size_t k, std::uint64_t data_at) {
    const ZipEntryInfo& e = dir_.entries[k];
    z_stream zs{};
    // Raw deflate data, no zlib header: negative window bits.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};

    const std::span<std::uint8_t> out = scratch();
    std::uint64_t left = e.compressed_size;  // not yet handed to zlib
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    bool ended = false;
    for (;;) {
        if (zs.avail_in == 0 && left > 0) {
            std::span<const std::uint8_t> part = entries_.chunk(left);
            zs.next_in = const_cast<Bytef*>(part.data());
            zs.avail_in = static_cast<uInt>(part.size());
            left -= part.size();
        }
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        const int ret = inflate(&zs, Z_NO_FLUSH);
        const std::size_t n = out.size() - zs.avail_out;
        crc = crc32_update(crc, out.data(), n);
        produced += n;
        check_interrupt();
        if (produced > e.size) {
            problem(k, data_at, "its deflated data inflates to more than its size " + std::to_string(e.size));
            break;
        }
        if (ret == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (ret == Z_MEM_ERROR) throw std::bad_alloc();
        if (ret != Z_OK && ret != Z_BUF_ERROR) {  // Z_DATA_ERROR, Z_NEED_DICT
            problem(k, data_at,
                    std::string("its deflated data is damaged (zlib: ") + (zs.msg ? zs.msg : "invalid data") + ")");
            break;
        }
        if (zs.avail_in == 0 && left == 0 && n == 0) {
            problem(k, data_at + e.compressed_size, "its deflated data ends before its last block");
            break;
        }
    }
    const std::uint64_t unused = zs.avail_in + left;
    entries_.skip(left, "deflated data");
    if (!ended) return;
    if (unused > 0)
        problem(k, data_at + e.compressed_size - unused,
                "its deflated data ends " + std::to_string(unused) + " bytes before its compressed size does");
    if (produced != e.size) problem(k, data_at, disagree("its data inflates to", std::to_string(produced) + " bytes", std::to_string(e.size)));
    if (crc != e.crc) problem(k, data_at, disagree("its data's CRC-32 is", hex(crc, 8), hex(e.crc, 8)));
}

bool Checker::check_descriptor(std::size_t k, bool zip64) {
    const ZipEntryInfo& e = dir_.entries[k];
    const std::uint64_t d = entries_.offset();
    // CRC-32 and both sizes, of 8 bytes each when the local header has a
    // ZIP64 field; a signature before them or not.
    const std::size_t fields = zip64 ? 20 : 12;
    std::uint8_t b[4 + 20];
    auto too_short = [&] {
        problem(k, d, "its data descriptor runs into the central directory");
        return false;
    };
    if (4 > entries_.remaining()) return too_short();
    entries_.copy(b, 4, "data descriptor");
    const bool signature = le32(b) == data_descriptor_signature;
    const std::size_t rest = signature ? fields : fields - 4;
    if (rest > entries_.remaining()) return too_short();
    entries_.copy(b + 4, rest, "data descriptor");
    const std::uint8_t* p = signature ? b + 4 : b;
    const std::uint32_t crc = le32(p);
    const std::uint64_t compressed = zip64 ? le64(p + 4) : le32(p + 4);
    const std::uint64_t size = zip64 ? le64(p + 12) : le32(p + 8);
    if (crc != e.crc) problem(k, d, disagree("data descriptor CRC-32", hex(crc, 8), hex(e.crc, 8)));
    if (compressed != e.compressed_size)
        problem(k, d, disagree("data descriptor compressed size", std::to_string(compressed), std::to_string(e.compressed_size)));
    if (size != e.size) problem(k, d, disagree("data descriptor size", std::to_string(size), std::to_string(e.size)));
    return true;
}

}  // namespace

std::uint64_t ZipCheck::unkept_of_entries() const {
    std::uint64_t referred = 0;
    for (const ZipProblemEntry& p : problem_entries) referred += p.problems;
    std::uint64_t kept = 0;
    for (const ZipProblem& p : problems) kept += p.entry.has_value();
    return referred - kept;
}

std::uint64_t ZipCheck::unlisted() const { return problem_count - problems.size() - unkept_of_entries(); }

ZipCheck check_zip(ZipInput& in, const ZipProblemLimits& limits, ZipCheckDepth depth) {
    ZipCheck check;
    ZipDirectory dir;
    ProblemList problems(check, limits);
    try {
        dir = parse_zip_directory(in);
    } catch (const ZipFault& fault) {
        problems.add(dir.entries, std::nullopt, fault.offset, fault.what);
        return check;
    }
    Checker(in, dir, problems, depth).run();
    check.entries = std::move(dir.entries);
    return check;
}

ZipCheck check_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& name,
                   const ZipProblemLimits& limits) {
    MemoryZipInput in(bytes, name);
    return check_zip(in, limits);
}

ZipCheck check_zip(const std::filesystem::path& archive, const ZipProblemLimits& limits) {
    FileZipInput in(archive);
    return check_zip(in, limits);
}

}  // namespace sfe
