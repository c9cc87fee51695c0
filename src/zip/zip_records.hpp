// The records of the ZIP format as the archive writer, the archive reader
// and the archive check see them: signatures, the sizes of the fixed parts, the marker values that
// send a reader to a ZIP64 field, and the flags and methods they know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sfe::zip_records {

inline constexpr std::uint32_t local_header_signature = 0x04034b50;    // "PK\3\4"
inline constexpr std::uint32_t central_header_signature = 0x02014b50;  // "PK\1\2"
inline constexpr std::uint32_t end_signature = 0x06054b50;             // "PK\5\6"
inline constexpr std::uint32_t zip64_end_signature = 0x06064b50;       // "PK\6\6"
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;   // "PK\6\7"
inline constexpr std::uint32_t data_descriptor_signature = 0x08074b50; // "PK\7\8"

// The fixed parts of the records, before their names, extra fields and
// comments.
inline constexpr std::size_t local_header_size = 30;
inline constexpr std::size_t central_header_size = 46;
inline constexpr std::size_t end_record_size = 22;
inline constexpr std::size_t zip64_end_record_size = 56;
inline constexpr std::size_t zip64_locator_size = 20;
// The end record's comment is at most this long, so the record starts no
// further than 22 + 65535 bytes before the end of the file.
inline constexpr std::size_t max_comment_size = 0xFFFF;
// The ZIP64 end record's own size field counts the bytes after it: at least
// the 44 of its fixed fields.
inline constexpr std::uint64_t zip64_end_fixed_rest = zip64_end_record_size - 12;

// A classic field holding its marker says "the value is in a ZIP64 field".
inline constexpr std::uint32_t marker32 = 0xFFFFFFFF;
inline constexpr std::uint16_t marker16 = 0xFFFF;

// The ZIP64 extended information extra field.
inline constexpr std::uint16_t zip64_extra_id = 0x0001;
// A local header's ZIP64 extra field holds both sizes, uncompressed first.
inline constexpr std::size_t zip64_local_extra_size = 16;

// General-purpose flags.
inline constexpr std::uint16_t flag_encrypted = 1 << 0;
inline constexpr std::uint16_t flag_data_descriptor = 1 << 3;  // CRC and sizes follow the data
inline constexpr std::uint16_t flag_utf8 = 1 << 11;            // the name is UTF-8

inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflated = 8;

// Little-endian fields at their place in a record read into memory.
inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t le64(const std::uint8_t* p) { return le32(p) | std::uint64_t(le32(p + 4)) << 32; }

// A value in hexadecimal for messages: hex(0x4B50, 4) is "0x4B50".
inline std::string hex(std::uint64_t v, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return text;
}

}  // namespace sfe::zip_records
