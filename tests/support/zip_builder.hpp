// Builds ZIP archives in the shapes other writers give them and this
// program's writer never does, for tests of the archive reader and check:
// deflated data, data descriptors with and without their signature, ZIP64
// fields on small entries, a ZIP64 end record where no field needs one, a
// central directory in another order than the entries, names stored without
// bit 11. Every field is written at its place, as the format lays it out.
//
//   ZipBuild zip;
//   zip.entries.push_back({.name = "a.txt", .data = "hello", .method = 8, .descriptor = true});
//   Bytes archive = build_zip(zip);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sfe::test {

struct BuiltEntry {
    std::string name{};  // the bytes stored
    std::string data{};  // the content
    // 0 stored; 8 deflated here with zlib; any other: `data` stored as it is
    // under that method number.
    std::uint16_t method = 0;
    std::uint16_t flags = 0;  // bit 3 is added for a descriptor
    // Bit 3: the local header's CRC-32 and sizes are 0 and a data descriptor
    // follows the data.
    bool descriptor = false;
    bool descriptor_signature = true;
    // Both headers give the sizes in ZIP64 extra fields, the classic fields
    // holding the marker; the data descriptor then has 8-byte sizes.
    bool zip64 = false;
    std::uint16_t time = 0x70E4;  // 14:07:08
    std::uint16_t date = 0x5865;  // 2024-03-05
    // The local header disagrees with the central one in every field it
    // repeats (flags, method, time, date, CRC-32, both sizes and the name's
    // last byte), the name's length aside, so that the data still lies
    // where the central header says. Not with `zip64` or `descriptor`.
    bool local_disagrees = false;
};

struct ZipBuild {
    std::vector<BuiltEntry> entries{};
    // The order of the central headers, as indexes into entries; empty: the
    // entries' order.
    std::vector<std::size_t> central_order{};
    // A ZIP64 end record and locator before the end record, whose fields
    // then hold their markers or not.
    bool zip64_end = false;
    bool classic_markers = false;
    std::string comment{};
};

std::vector<std::uint8_t> build_zip(const ZipBuild& zip);

// The raw deflate stream of `data` (no zlib header), as method 8 stores it.
std::string deflated(const std::string& data);

}  // namespace sfe::test
