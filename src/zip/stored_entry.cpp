/*
 * Gives back the bytes of one stored entry and verifies them as they pass. The constructor uses
 * the directory's entry to find the local header, and from that header works out where the data
 * starts. Each read then continues at data_offset_ + done_ and extends the running CRC.
 */
#include "zip/stored_entry.hpp"

#include "errors.hpp"
#include "zip/crc32.hpp"
#include "zip/zip_records.hpp"

#include <algorithm>

namespace sfe {

using namespace zip_records;

StoredEntrySource::StoredEntrySource(ZipInput& in, const ZipEntryInfo& entry)
    : in_(in), size_(entry.size), expected_crc_(entry.crc) {
    if (entry.method != method_stored || entry.compressed_size != entry.size)
        throw format_error(in.name(), entry.central_offset,
                           "the entry \"" + entry.name + "\" is compressed; only stored entries are read back", in.source());
    if (entry.flags & flag_encrypted)
        throw format_error(in.name(), entry.central_offset, "the entry \"" + entry.name + "\" is encrypted", in.source());
    const std::uint64_t at = entry.local_offset;
    // The offset is compared first, so the subtraction cannot wrap.
    if (at > in.size() || in.size() - at < local_header_size)
        throw format_error(in.name(), at, "the local header of \"" + entry.name + "\" lies outside the archive", in.source());
    std::uint8_t h[local_header_size];
    in.read_at(at, h, sizeof h);
    if (le32(h) != local_header_signature)
        throw format_error(in.name(), at, "no local header signature for \"" + entry.name + "\"", in.source());
    // The name and extra field lengths come from the local header itself, since they may differ
    // from the directory's. With 30 header bytes, a name of 8 and no extra field, data starts at
    // at + 38.
    const std::uint64_t start = at + local_header_size + le16(h + 26) + le16(h + 28);
    if (start > in.size() || in.size() - start < size_)
        throw format_error(in.name(), at, "the data of \"" + entry.name + "\" lies outside the archive", in.source());
    data_offset_ = start;
}

std::size_t StoredEntrySource::read(std::uint8_t* buf, std::size_t n) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - done_));
    if (k > 0) {
        in_.read_at(data_offset_ + done_, buf, k);
        crc_ = crc32_update(crc_, buf, k);
        done_ += k;
    }
    // The CRC is compared only when a read comes up short at the end. For 10 bytes, read(10)
    // returns all of them unchecked and the next read returns 0 and checks, so callers must read
    // until they get fewer than they asked for.
    if (done_ == size_ && k < n && crc_ != expected_crc_)
        throw format_error(in_.name(), data_offset_, "the data does not have the entry's CRC-32", in_.source());
    return k;
}

}  // namespace sfe
