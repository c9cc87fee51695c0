// Reading ZIP archives in tests, independently of the program's writer:
//
//   read_archive(path)       every entry through libarchive, in order
//   parse_raw_zip(path)      every header field as stored, parsed by hand, for
//                            exact-byte checks
//   structure_problems(raw)  how the parsed archive departs from a gap-free,
//                            self-consistent layout
//   unzip_test_ok(path)      Info-ZIP's `unzip -t` accepts the archive
//   unzip_list(path)         the entry names as `unzip -Z1` prints them
//
// All of them raise std::runtime_error on any failure of the reader itself.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sfe::test {

// ---------------------------------------------------------------- libarchive

// One entry as libarchive hands it over.
struct ArchiveEntry {
    std::string name;  // UTF-8
    std::string data;
    std::time_t mtime = 0;  // libarchive reads the DOS fields as local time
    bool size_is_set = false;
    std::int64_t size = 0;  // the size libarchive announces before the data
    unsigned mode = 0;      // file type and permission bits
};

// Which of libarchive's two ZIP readers to use.
enum class ZipReader {
    // Reads the central directory first (archive_read_support_format_zip_seekable).
    // libarchive 3.6 does not recognise an archive that is only an end record
    // (no entries) with it: "Unrecognized archive format". The streaming
    // reader, bsdtar and unzip do.
    Seekable,
    // Reads local headers front to back, as a pipe would be read
    // (archive_read_support_format_zip_streamable).
    Streaming,
};

// Every entry, in archive order, names in UTF-8; raises on any warning or
// error.
std::vector<ArchiveEntry> read_archive(const std::filesystem::path& path,
                                       ZipReader reader = ZipReader::Seekable);

// ----------------------------------------------------------- raw ZIP fields

struct RawExtra {
    std::uint16_t id = 0;
    std::string data;
};

struct RawLocalHeader {
    std::uint64_t offset = 0;  // where the header starts
    std::uint32_t signature = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t name_length = 0;
    std::uint16_t extra_length = 0;
    std::string name;
    std::string extra;  // the extra field bytes as stored
    std::vector<RawExtra> extras;
    std::uint64_t data_offset = 0;  // first byte after the header
};

struct RawCentralHeader {
    std::uint64_t offset = 0;  // where the header starts
    std::uint32_t signature = 0;
    std::uint16_t version_made_by = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t name_length = 0;
    std::uint16_t extra_length = 0;
    std::uint16_t comment_length = 0;
    std::uint16_t disk_start = 0;
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    std::uint32_t local_header_offset = 0;
    std::string name;
    std::string extra;
    std::vector<RawExtra> extras;
};

// One entry: its central directory header, the local header that one points
// to, and the values a reader would use (from the ZIP64 extra field where a
// classic field holds 0xFFFFFFFF).
struct RawEntry {
    RawCentralHeader central;
    RawLocalHeader local;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::string data;  // the stored bytes (method 0)
};

struct RawEnd {
    std::uint64_t offset = 0;
    std::uint32_t signature = 0;
    std::uint16_t disk = 0;
    std::uint16_t cd_disk = 0;
    std::uint16_t entries_on_disk = 0;
    std::uint16_t entries_total = 0;
    std::uint32_t cd_size = 0;
    std::uint32_t cd_offset = 0;
    std::uint16_t comment_length = 0;
};

struct RawZip64Locator {
    std::uint64_t offset = 0;
    std::uint32_t signature = 0;
    std::uint32_t end_disk = 0;
    std::uint64_t end_offset = 0;
    std::uint32_t total_disks = 0;
};

struct RawZip64End {
    std::uint64_t offset = 0;
    std::uint32_t signature = 0;
    std::uint64_t record_size = 0;  // the bytes after this field
    std::uint16_t version_made_by = 0;
    std::uint16_t version_needed = 0;
    std::uint32_t disk = 0;
    std::uint32_t cd_disk = 0;
    std::uint64_t entries_on_disk = 0;
    std::uint64_t entries_total = 0;
    std::uint64_t cd_size = 0;
    std::uint64_t cd_offset = 0;
};

struct RawZip {
    std::uint64_t file_size = 0;
    RawEnd end;
    std::optional<RawZip64Locator> zip64_locator;
    std::optional<RawZip64End> zip64_end;
    // Where the central directory is, from the ZIP64 end record when there is
    // one, else from the end record.
    std::uint64_t cd_offset = 0;
    std::uint64_t cd_size = 0;
    std::vector<RawEntry> entries;
    // Whether the entries' data was read (and its CRC-32 can be checked).
    bool has_data = true;
};

// Parses the end record (followed by its comment only, at the very end), the
// ZIP64 locator and end record when the locator is there, every central
// directory header and every local header and its data. Raises on a missing
// record or a field that points outside the file.
RawZip parse_raw_zip(const std::filesystem::path& path);
// The same for an archive that `read(offset, n)` gives, without reading the
// entries' data: for archives too large to hold.
RawZip parse_raw_zip_headers(std::uint64_t size,
                             const std::function<std::string(std::uint64_t, std::uint64_t)>& read);

// Every way the archive departs from a plain, gap-free layout, as readable
// sentences (empty when there is none): wrong signatures; a central header
// that disagrees with its local header (version needed, flags, method, time,
// date, CRC-32, name, sizes); general-purpose bit 3 (data descriptor) set;
// stored data whose CRC-32 differs from the headers; a gap or an overlap
// between local headers, data, the central directory, the ZIP64 end record,
// its locator and the end record; an end record that is not the last 22
// bytes; entry counts that disagree.
std::vector<std::string> structure_problems(const RawZip& zip);

// The values of a ZIP64 extra field (ID 0x0001), in stored order; empty when
// there is none.
std::vector<std::uint64_t> zip64_values(const std::vector<RawExtra>& extras);

// ------------------------------------------------------------ Info-ZIP unzip

struct CommandResult {
    int status = -1;  // the exit status, -1 when the command did not exit
    std::string output;  // standard output and standard error together
};

// Runs `unzip <options> <path>` in the C.UTF-8 locale.
CommandResult run_unzip(const std::string& options, const std::filesystem::path& path);

// `unzip -t -qq` exits with 0.
bool unzip_test_ok(const std::filesystem::path& path);

// The entry names, one per line, as `unzip -Z1` prints them; raises when unzip
// fails.
std::string unzip_list(const std::filesystem::path& path);

}  // namespace sfe::test
