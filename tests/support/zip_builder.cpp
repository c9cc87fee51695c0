/*
 * Assembles an archive in memory by appending to one byte vector, whose size is therefore the
 * offset of whatever comes next. A first pass writes the local headers and data and notes each
 * entry's stored bytes, CRC-32 and offset; a second pass writes the central directory from those
 * notes. The end records come last, because they need the directory's offset and size.
 */
#include "support/zip_builder.hpp"

#include <zlib.h>

#include <numeric>
#include <stdexcept>

namespace sfe::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, as are the wider ones below. Only the low 16 bits are kept: 70000 (0x11170) is
// stored as the bytes 70 11.
void put16(Bytes& b, std::uint64_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void put64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void put(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// In a classic 32-bit field this says that the real value stands in a ZIP64 structure.
constexpr std::uint32_t marker = 0xFFFFFFFF;

struct Laid {
    std::string stored;  // the data as stored
    std::uint32_t crc = 0;
    std::uint64_t offset = 0;
};

}  // namespace

std::string deflated(const std::string& data) {
    z_stream zs{};
    // Negative window bits make zlib write a bare deflate stream, without its own header and
    // checksum.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the largest size the result can have, so a single call with Z_FINISH is
    // enough; the string is cut to total_out afterwards.
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int ret = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    // Comes before the check of ret, so that zlib's state is released on the throwing path too.
    deflateEnd(&zs);
    if (ret != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

std::vector<std::uint8_t> build_zip(const ZipBuild& zip) {
    Bytes b;
    std::vector<Laid> laid;
    for (const BuiltEntry& e : zip.entries) {
        Laid l;
        l.stored = e.method == 8 ? deflated(e.data) : e.data;
        // Taken over the content before compression, as the format requires, whatever the method.
        l.crc = static_cast<std::uint32_t>(
            crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
        l.offset = b.size();
        const std::uint16_t flags = e.flags | (e.descriptor ? 1 << 3 : 0);
        const bool off = e.local_disagrees;
        put32(b, 0x04034b50);
        put16(b, e.zip64 ? 45 : 20);  // version needed
        put16(b, off ? flags ^ 0x0002 : flags);
        put16(b, off ? e.method ^ 0x0100 : e.method);
        put16(b, off ? e.time ^ 1 : e.time);
        put16(b, off ? e.date ^ 1 : e.date);
        put32(b, e.descriptor ? 0 : off ? ~l.crc : l.crc);
        // The bool `off` counts as 1 here, so a disagreeing header claims one byte more than is
        // stored.
        put32(b, e.zip64 ? marker : e.descriptor ? 0 : l.stored.size() + off);  // compressed size
        put32(b, e.zip64 ? marker : e.descriptor ? 0 : e.data.size() + off);    // uncompressed size
        put16(b, e.name.size());
        // Four bytes of field id and length, then two sizes of 8 bytes each.
        put16(b, e.zip64 ? 20 : 0);  // extra field length
        put(b, e.name);
        // Has to follow the name directly, while its last byte is still the last of the vector.
        if (off && !e.name.empty()) b.back() ^= 1;
        if (e.zip64) {
            // A local ZIP64 field holds both sizes, uncompressed first.
            put16(b, 0x0001);
            put16(b, 16);
            put64(b, e.descriptor ? 0 : e.data.size());
            put64(b, e.descriptor ? 0 : l.stored.size());
        }
        put(b, l.stored);
        if (e.descriptor) {
            if (e.descriptor_signature) put32(b, 0x08074b50);
            put32(b, l.crc);
            if (e.zip64) {
                // Compressed size first, the opposite of the order in the ZIP64 extra field.
                put64(b, l.stored.size());
                put64(b, e.data.size());
            } else {
                put32(b, l.stored.size());
                put32(b, e.data.size());
            }
        }
        // Pushed in the order of the entries, so that laid[i] belongs to entries[i] whatever order
        // the directory takes.
        laid.push_back(std::move(l));
    }

    std::vector<std::size_t> order = zip.central_order;
    if (order.empty()) {
        order.resize(zip.entries.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
    }
    const std::uint64_t cd_offset = b.size();
    for (std::size_t i : order) {
        // at() throws for an index out of range, before laid[i] is read unchecked.
        const BuiltEntry& e = zip.entries.at(i);
        const Laid& l = laid[i];
        put32(b, 0x02014b50);
        put16(b, (3 << 8) | 30);  // made by: Unix, 3.0
        put16(b, e.zip64 ? 45 : 20);
        put16(b, e.flags | (e.descriptor ? 1 << 3 : 0));
        put16(b, e.method);
        put16(b, e.time);
        put16(b, e.date);
        put32(b, l.crc);
        put32(b, e.zip64 ? marker : l.stored.size());
        put32(b, e.zip64 ? marker : e.data.size());
        put16(b, e.name.size());
        put16(b, e.zip64 ? 20 : 0);
        put16(b, 0);  // comment length
        put16(b, 0);  // disk number start
        put16(b, 0);  // internal attributes
        // The upper half holds the Unix mode, here a regular file with rw-r--r--, which readers
        // interpret by the Unix host in the "made by" field.
        put32(b, std::uint32_t(0100644) << 16);
        put32(b, l.offset);
        put(b, e.name);
        if (e.zip64) {
            // Only the values whose field holds the marker: both sizes.
            put16(b, 0x0001);
            put16(b, 16);
            put64(b, e.data.size());
            put64(b, l.stored.size());
        }
    }
    const std::uint64_t cd_size = b.size() - cd_offset;
    // Counts directory headers, not entries: an order that names two of three entries gives 2.
    const std::uint64_t count = order.size();
    if (zip.zip64_end) {
        const std::uint64_t record = b.size();
        put32(b, 0x06064b50);
        // The record's size without its signature and this field: 2 + 2 + 4 + 4 + 4 × 8 = 44.
        put64(b, 44);
        put16(b, (3 << 8) | 45);
        put16(b, 45);
        put32(b, 0);
        put32(b, 0);
        put64(b, count);
        put64(b, count);
        put64(b, cd_size);
        put64(b, cd_offset);
        put32(b, 0x07064b50);
        put32(b, 0);
        // The locator points at the start of the ZIP64 end record, which is why its offset was
        // saved before writing it.
        put64(b, record);
        put32(b, 1);
    }
    // Markers need the ZIP64 record, since nothing else would then hold the real values.
    const bool markers = zip.zip64_end && zip.classic_markers;
    put32(b, 0x06054b50);
    put16(b, 0);
    put16(b, 0);
    put16(b, markers ? 0xFFFF : count);
    put16(b, markers ? 0xFFFF : count);
    put32(b, markers ? marker : cd_size);
    put32(b, markers ? marker : cd_offset);
    put16(b, zip.comment.size());
    put(b, zip.comment);
    return b;
}

}  // namespace sfe::test
