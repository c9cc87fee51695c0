// Reads an archive's central directory: the entries as a reader extracting
// it would see them, without reading their data. Any file in the output
// folder may be there, so the reader trusts nothing in it:
//
// - The end of central directory record is the last one in the file: it is
//   searched for back from the end, at most 22 + 65535 bytes (the record and
//   the longest comment), and its comment must end exactly at the end of the
//   file. Bytes appended after an archive are refused.
// - ZIP64: the archive is a ZIP64 one exactly when the ZIP64 end locator
//   stands right before the end record. Its ZIP64 end record must be where
//   the locator says, directly followed by the locator, and its values are
//   the archive's; each classic field of the end record then holds either its
//   marker (0xFFFF, 0xFFFFFFFF) or the same value. Without a locator the
//   classic fields are taken as they stand, a marker value included: Python's
//   zipfile writes exactly 65,535 entries that way, and a marker that meant
//   "see the ZIP64 record" points nowhere and fails the checks below.
// - The central directory ends exactly where the end records begin (the ZIP64
//   end record when there is one): data before the archive (a
//   self-extractor's program) shifts every offset, and such an archive is
//   refused rather than guessed at. Its stated size and entry count must
//   match the headers read, to the byte.
// - In each central header, a ZIP64 extra field is present exactly when a
//   classic field holds its marker, and holds exactly the values of those
//   fields, in the format's order: uncompressed size, compressed size, local
//   header offset, disk number. The extra field as a whole must consist of
//   whole fields.
// - Every local header offset lies before the central directory, with room
//   there for a local header and the compressed data.
// - Archives split over several disks are refused.
//
// A failure raises Error(Format) naming the file, the offset and the field.
// Nothing is allocated from a count or size in the file alone: entries are
// added as their headers are read, and the file is read through buffers of
// at most 64 KiB.
#pragma once

#include "zip/dos_time.hpp"
#include "zip/zip_input.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace sfe {

// One entry as its central directory header gives it, with the values of
// its ZIP64 extra field in place of the markers.
struct ZipEntryInfo {
    std::string raw_name;  // the name's bytes as stored
    // The name as UTF-8: the bytes themselves when general-purpose bit 11
    // says UTF-8 (they must be valid), and also without bit 11 when they are
    // valid UTF-8 (Info-ZIP's zip stores the system's UTF-8 names so);
    // otherwise read as code page 437, the format's own default.
    std::string name;
    std::uint16_t method = 0;  // 0 stored, 8 deflated, ...
    std::uint16_t flags = 0;   // general-purpose bits
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_offset = 0;    // where its local header starts
    std::uint64_t central_offset = 0;  // where its central header starts
    DosDateTime time;
    bool zip64 = false;  // its central header has a ZIP64 extra field
};

struct ZipDirectory {
    std::vector<ZipEntryInfo> entries;  // in the central directory's order
    std::uint64_t directory_offset = 0;  // the entries lie before it
    std::uint64_t directory_size = 0;
    // Where the end records start: the ZIP64 end record when there is one,
    // else the end record.
    std::uint64_t end_records_offset = 0;
    bool zip64_end = false;  // a ZIP64 end record and its locator are there
    std::string comment;     // the archive comment's bytes, after the end record
};

// Raises Error(Format) for a malformed archive, IoError when the file cannot
// be read.
ZipDirectory read_zip_directory(const std::filesystem::path& archive);
// The same from bytes in memory; `name` stands for the file in messages.
ZipDirectory read_zip_directory(std::span<const std::uint8_t> bytes, const std::filesystem::path& name);
ZipDirectory read_zip_directory(ZipInput& in);

// The same for the archive check: a malformed archive raises ZipFault
// (zip_cursor.hpp), the offset and the field without the file's name.
ZipDirectory parse_zip_directory(ZipInput& in);

}  // namespace sfe
