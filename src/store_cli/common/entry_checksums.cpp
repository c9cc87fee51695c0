/*
 * Compares an archive's entries with the saves of a store by name and size, then by CRC-32 or byte
 * for byte. compare_entries asks StoreEntries for sizes and checksums, which are found on first
 * use and kept, so a save is read only where its size leaves the question open. Finding a file's
 * size leaves it open in held_, and crc or same_bytes for the same index takes it over instead of
 * opening it again. That single slot and the buffers are shared by the methods, so calls on one
 * StoreEntries must not overlap.
 */
#include "store_cli/common/entry_checksums.hpp"

#include "errors.hpp"
#include "layouts/pieces_source.hpp"
#include "platform/interrupt.hpp"
#include "text.hpp"
#include "zip/crc32.hpp"
#include "zip/entry_name.hpp"
#include "zip/file_source.hpp"
#include "zip/read_ahead.hpp"
#include "zip/zip_records.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace sfe {

namespace {

constexpr std::size_t read_size = 1 << 20;

// Reads the source to its end. `count` receives the bytes actually delivered, which lets the
// caller notice a file that grew or shrank. The buffer must already have its size, as a read of 0
// bytes is taken for the end.
std::uint32_t crc_of(EntrySource& source, std::vector<std::uint8_t>& buffer, std::uint64_t& count) {
    std::uint32_t crc = 0;
    count = 0;
    for (;;) {
        check_interrupt();
        const std::size_t got = source.read(buffer.data(), buffer.size());
        if (got == 0) break;
        crc = crc32_update(crc, buffer.data(), got);
        count += got;
    }
    return crc;
}

}  // namespace

// Names are taken as the archive holds them, while StoreEntries normalises its own; the two are
// compared as they stand.
std::vector<ArchivedEntry> archived_entries(const std::vector<ZipEntryInfo>& directory) {
    std::vector<ArchivedEntry> out;
    out.reserve(directory.size());
    for (const ZipEntryInfo& e : directory) out.push_back({e.raw_name, e.size, e.crc});
    return out;
}

// A file entry opened as the writer opens it.
struct StoreEntries::Opened {
    std::size_t index;
    std::unique_ptr<InputFile> file;
    // Built from *file and declared after it, so that it is destroyed first.
    std::optional<FileSource> source;
};

// Sizes that are given count as known and spare opening the files. A shorter list leaves the
// remaining sizes to bytes(); extra elements are ignored.
StoreEntries::StoreEntries(const std::vector<SaveEntry>& entries, const std::vector<std::uint64_t>* sizes)
    : entries_(entries), sizes_(entries.size()), crcs_(entries.size()) {
    names_.reserve(entries.size());
    for (const SaveEntry& e : entries) names_.push_back(normalise_entry_name(e.joined_name()));
    if (sizes)
        for (std::size_t i = 0; i < sizes->size() && i < sizes_.size(); ++i) sizes_[i] = (*sizes)[i];
}

// Defined here because destroying held_ needs Opened to be a complete type.
StoreEntries::~StoreEntries() = default;

// The entry must hold a FileRef, or std::get throws; the callers rule out SavePieces first.
std::unique_ptr<StoreEntries::Opened> StoreEntries::open(std::size_t i) {
    auto opened = std::make_unique<Opened>();
    opened->index = i;
    opened->file = std::get<FileRef>(entries_[i].source).open();
    // Raises, as for the writer, when the file's time cannot be stored.
    opened->source.emplace(*opened->file);
    return opened;
}

std::uint64_t StoreEntries::bytes(std::size_t i) {
    if (sizes_[i]) return *sizes_[i];
    check_interrupt();
    if (const auto* pieces = std::get_if<SavePieces>(&entries_[i].source)) {
        sizes_[i] = pieces_size(*pieces);
    } else {
        // Replaces the file held before, so at most one stays open between calls.
        held_ = open(i);
        sizes_[i] = held_->source->size();
    }
    return *sizes_[i];
}

std::uint32_t StoreEntries::crc(std::size_t i) {
    if (crcs_[i]) return *crcs_[i];
    if (buffer_.empty()) buffer_.resize(read_size);
    // Must come before held_ is looked at: bytes() may open this very file and leave it there.
    const std::uint64_t expected = bytes(i);
    std::uint64_t count = 0;
    std::uint32_t crc = 0;
    if (const auto* pieces = std::get_if<SavePieces>(&entries_[i].source)) {
        // Raises itself when a piece changed size since it was listed.
        PiecesSource source(*pieces);
        crc = crc_of(source, buffer_, count);
    } else {
        // A file held for another entry is closed by the reset below. One taken for reading is not
        // put back, since its source will then stand at its end.
        std::unique_ptr<Opened> opened = held_ && held_->index == i ? std::move(held_) : open(i);
        held_.reset();
        crc = crc_of(*opened->source, buffer_, count);
        // Checked against the size at opening and the size known earlier, which may come from the
        // constructor's list. Otherwise the checksum of a file that changed in between would be
        // kept as valid.
        if (count != opened->source->size() || count != expected)
            throw Error(ErrorKind::Io, "\"" + display_path(opened->file->path()) +
                                           "\" changed size while it was read (from " + std::to_string(expected) +
                                           " bytes)");
    }
    crcs_[i] = crc;
    return crc;
}

// Compares the save with the archive's bytes as they lie from `offset` on, so it suits entries
// stored without compression. It stops at the first difference, and *archive_crc is then left
// untouched; it is set only once the save has been read to its end.
bool StoreEntries::same_bytes(std::size_t i, ZipInput& archive, std::uint64_t offset, std::uint32_t* archive_crc) {
    if (buffer_.empty()) buffer_.resize(read_size);
    const std::uint64_t expected = bytes(i);
    // Subtracting after the first test avoids an overflow in offset + expected. A range that runs
    // past the archive's end counts as different.
    if (offset > archive.size() || archive.size() - offset < expected) return false;
    std::unique_ptr<EntrySource> source;
    std::unique_ptr<Opened> opened;
    if (const auto* pieces = std::get_if<SavePieces>(&entries_[i].source)) {
        source = std::make_unique<PiecesSource>(*pieces);
    } else {
        opened = held_ && held_->index == i ? std::move(held_) : open(i);
        held_.reset();
    }
    EntrySource& in = source ? *source : static_cast<EntrySource&>(*opened->source);
    // A large entry's archive bytes are read on a thread of their own, a
    // block ahead, while the save is read here: the two reads overlap.
    std::optional<ZipReadAhead> ahead;
    if (expected >= 2 * read_size) {
        if (ahead_buffer_.empty()) ahead_buffer_.resize(2 * read_size);
        ahead.emplace(archive, offset, offset + expected, ahead_buffer_);
    }
    std::uint64_t count = 0;
    std::uint32_t crc = 0;
    for (;;) {
        check_interrupt();
        const std::size_t got = in.read(buffer_.data(), buffer_.size());
        if (got == 0) break;
        // The save grew since its size was taken; going on would read archive bytes beyond the
        // range checked above.
        if (count + got > expected) return false;
        if (ahead) {
            // Blocks from the read-ahead need not line up with the save's reads, so each round
            // compares the shorter of the two and asks again for the rest.
            for (std::size_t done = 0; done < got;) {
                const std::span<const std::uint8_t> block = ahead->at(offset + count + done);
                const std::size_t n = std::min(block.size(), got - done);
                if (std::memcmp(buffer_.data() + done, block.data(), n) != 0) return false;
                done += n;
            }
        } else {
            if (archive_buffer_.empty()) archive_buffer_.resize(read_size);
            archive.read_at(offset + count, archive_buffer_.data(), got);
            if (std::memcmp(buffer_.data(), archive_buffer_.data(), got) != 0) return false;
        }
        // The archive's bytes are these: their CRC-32 is that of the block
        // just read and compared, while it is in the cache.
        if (archive_crc) crc = crc32_update(crc, buffer_.data(), got);
        count += got;
    }
    if (archive_crc) *archive_crc = crc;
    // Every byte read has matched, but a save that ended early is still different.
    return count == expected;
}

const char* entry_state_name(EntryComparison::State state) {
    switch (state) {
    case EntryComparison::State::same: return "same";
    case EntryComparison::State::changed: return "changed";
    case EntryComparison::State::only_in_archive: return "only_in_archive";
    case EntryComparison::State::only_in_store: return "only_in_store";
    }
    return "unknown";
}

const char* entry_state_text(EntryComparison::State state) {
    switch (state) {
    case EntryComparison::State::same: return "same";
    case EntryComparison::State::changed: return "changed";
    case EntryComparison::State::only_in_archive: return "only in the archive";
    case EntryComparison::State::only_in_store: return "only in the store";
    }
    return "unknown";
}

// The name and extra field lengths come from the local header, because its extra field may differ
// from the central directory's. With a 30-byte header at offset 100, a name of 8 bytes and no
// extra field, the data starts at 138.
std::uint64_t entry_data_offset(ZipInput& in, const ZipEntryInfo& e) {
    std::uint8_t header[zip_records::local_header_size];
    in.read_at(e.local_offset, header, sizeof header);
    const auto le16 = [&](std::size_t at) { return static_cast<std::uint64_t>(header[at] | (header[at + 1] << 8)); };
    return e.local_offset + zip_records::local_header_size + le16(26) + le16(28);
}

EntryComparison compare_entries(const std::vector<ArchivedEntry>& archive, StoreEntries& store, CompareDepth depth) {
    using State = EntryComparison::State;
    EntryComparison result;
    const bool whole = depth == CompareDepth::whole;

    // Only "the same or not": the same names in the same order, which needs
    // no file opened; then each entry's size, up to the first difference.
    // No CRC-32: the caller compares the bytes, which a CRC-32 only stands for.
    if (!whole) {
        result.same = archive.size() == store.size();
        for (std::size_t i = 0; result.same && i < archive.size(); ++i) result.same = archive[i].name == store.name(i);
        for (std::size_t i = 0; result.same && i < archive.size(); ++i) result.same = archive[i].bytes == store.bytes(i);
        return result;
    }

    // The k-th entry of a name in the archive goes with the k-th of that
    // name in the store.
    std::map<std::string, std::vector<std::size_t>> in_store;
    for (std::size_t i = 0; i < store.size(); ++i) in_store[store.name(i)].push_back(i);
    std::map<std::string, std::size_t> taken;
    std::vector<bool> paired(store.size(), false);
    std::optional<std::size_t> last_paired;
    for (const ArchivedEntry& a : archive) {
        EntryComparison::Entry e{a.name, State::only_in_archive, a.bytes, std::nullopt, a.crc, std::nullopt};
        auto found = in_store.find(a.name);
        // Counts how many store entries of this name are used up. With a name twice in the archive
        // and once in the store, the first pairs, and the second finds k = 1 not below 1 and stays
        // only_in_archive.
        std::size_t& k = taken[a.name];
        if (found != in_store.end() && k < found->second.size()) {
            const std::size_t i = found->second[k++];
            paired[i] = true;
            // Order is judged among paired entries alone: store indices 0, 2, 1 clear same_order
            // at the 1, while an entry missing on either side does not.
            if (last_paired && i < *last_paired) result.same_order = false;
            last_paired = i;
            e.store_bytes = store.bytes(i);
            if (*e.store_bytes != a.bytes) {
                e.state = State::changed;
            } else {
                // Reads the whole save, hence only after the sizes have agreed.
                e.store_crc = store.crc(i);
                e.state = *e.store_crc == a.crc ? State::same : State::changed;
            }
        }
        if (e.state != State::same) result.same = false;
        result.entries.push_back(std::move(e));
    }
    for (std::size_t i = 0; i < store.size(); ++i) {
        if (paired[i]) continue;
        result.same = false;
        result.entries.push_back({store.name(i), State::only_in_store, std::nullopt, store.bytes(i), std::nullopt,
                                  std::nullopt});
    }
    // Equal entries in another order are not the same archive, in line with the quick comparison
    // above.
    if (!result.same_order) result.same = false;
    return result;
}

}  // namespace sfe
