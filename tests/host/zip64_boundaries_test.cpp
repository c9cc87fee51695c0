// The real 4 GiB limits of the classic fields, for an entry's size and for a
// local header's offset: one below the marker, at it, and past it. The data
// is zeros into a sink that keeps only the bytes that are not, so each case
// costs no disk and little memory; the headers are read back from it.
#include "support/archive_reader.hpp"
#include "support/test_sinks.hpp"
#include "zip/zip_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace sfe {
namespace {

// `size` zero bytes, read as any file is.
class ZeroSource : public EntrySource {
public:
    explicit ZeroSource(std::uint64_t size) : size_(size) {}
    std::uint64_t size() override { return size_; }
    std::size_t read(std::uint8_t* buf, std::size_t n) override {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos_));
        std::memset(buf, 0, k);
        pos_ += k;
        return k;
    }

private:
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

// The CRC-32 of n zero bytes, put together from that of 1 MiB.
std::uint32_t crc_of_zeros(std::uint64_t n) {
    static const std::vector<unsigned char> mib(1 << 20, 0);
    const uLong crc_mib = crc32_z(crc32(0, nullptr, 0), mib.data(), mib.size());
    uLong crc = crc32(0, nullptr, 0);
    for (; n >= mib.size(); n -= mib.size()) crc = crc32_combine64(crc, crc_mib, mib.size());
    return static_cast<std::uint32_t>(crc32_combine64(crc, crc32_z(crc32(0, nullptr, 0), mib.data(), n), n));
}

constexpr std::uint64_t marker = 0xFFFFFFFF;  // 4 GiB - 1
constexpr DosDateTime when{0x5865, 0x70E4};

struct Case {
    const char* what;
    std::vector<std::uint64_t> sizes;  // entries "a", "b", ...
    bool big_size;    // the first entry's size needs ZIP64
    bool big_offset;  // the second entry's offset needs ZIP64
};

// A local header with a one-byte name is 31 bytes: the second entry starts
// 31 bytes after the first one's size.
const Case cases[] = {
    {"size 4 GiB - 2", {marker - 1}, false, false},
    {"size 4 GiB - 1, the marker itself", {marker}, true, false},
    {"size 4 GiB", {marker + 1}, true, false},
    {"size 4 GiB + 1", {marker + 2}, true, false},
    {"offset 4 GiB - 2", {marker - 1 - 31, 1}, false, false},
    {"offset 4 GiB - 1, the marker itself", {marker - 31, 1}, false, true},
    {"offset 4 GiB", {marker + 1 - 31, 1}, false, true},
    {"offset 4 GiB + 1", {marker + 2 - 31, 1}, false, true},
};

TEST(ZipWriterAcross4GiB, SizesAndOffsetsAtTheMarkerGoIntoZip64Fields) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::SparseSink sink;
        ZipWriter zip(sink);
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            ZeroSource source(c.sizes[i]);
            zip.add(std::string(1, char('a' + i)), source, when);
        }
        zip.finish();
        EXPECT_LT(sink.kept_bytes(), 1u << 20);  // the headers, not the zeros

        test::RawZip raw = test::parse_raw_zip_headers(
            sink.position(), [&](std::uint64_t at, std::uint64_t n) { return sink.read(at, n); });
        EXPECT_EQ(test::structure_problems(raw), std::vector<std::string>{});
        ASSERT_EQ(raw.entries.size(), c.sizes.size());

        const auto& a = raw.entries[0];
        EXPECT_EQ(a.size, c.sizes[0]);
        EXPECT_EQ(a.central.crc, crc_of_zeros(c.sizes[0]));
        EXPECT_EQ(a.local.uncompressed_size, c.big_size ? marker : c.sizes[0]);  /* local size or marker */
        EXPECT_EQ(a.central.uncompressed_size, c.big_size ? marker : c.sizes[0]); /* central size or marker */
        const std::vector<std::uint64_t> sizes64 =
            c.big_size ? std::vector<std::uint64_t>{c.sizes[0], c.sizes[0]} : std::vector<std::uint64_t>{};
        EXPECT_EQ(test::zip64_values(a.local.extras), sizes64);
        EXPECT_EQ(test::zip64_values(a.central.extras), sizes64);
        EXPECT_EQ(a.central.version_needed, c.big_size ? 45 : 10);

        if (c.sizes.size() > 1) {
            const auto& b = raw.entries[1];
            const std::uint64_t offset = 31 + (c.big_size ? 20 : 0) + c.sizes[0];
            EXPECT_EQ(b.local_header_offset, offset);
            EXPECT_EQ(b.central.local_header_offset, c.big_offset ? marker : offset); /* offset or marker */
            EXPECT_EQ(test::zip64_values(b.central.extras),
                      c.big_offset ? std::vector<std::uint64_t>{offset} : std::vector<std::uint64_t>{});
            EXPECT_EQ(b.central.version_needed, c.big_offset ? 45 : 10);
            EXPECT_EQ(b.local.version_needed, c.big_offset ? 45 : 10);
        }
        // Every case puts the central directory at or past the marker.
        const bool zip64_end = raw.cd_offset >= marker;
        ASSERT_EQ(raw.zip64_end.has_value(), zip64_end);
        EXPECT_EQ(raw.end.cd_offset, zip64_end ? marker : raw.cd_offset);
        if (zip64_end) {
            EXPECT_EQ(raw.zip64_end->cd_offset, raw.cd_offset);
            EXPECT_EQ(raw.zip64_end->entries_total, c.sizes.size());
        }
    }
}

}  // namespace
}  // namespace sfe
