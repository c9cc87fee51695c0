// A ZIP writer for stored (uncompressed) entries, streaming each source file
// through one fixed buffer, in which small entries are gathered and written
// together. Each local header carries the CRC-32 and sizes (a large entry's
// header is patched after its data), so no data descriptors are needed and a
// streaming reader always knows where stored data ends. ZIP64 extra
// fields and end records appear exactly where a classic field cannot hold a
// size, an offset or the entry count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfe {

class InputFile;
class OutputFile;

// The largest values the classic fields can hold; a value >= the limit goes
// into a ZIP64 field instead. Tests lower them to force ZIP64 on small data.
struct ZipLimits {
    std::uint64_t max32 = 0xFFFFFFFF;
    std::uint64_t max16 = 0xFFFF;
};

// MS-DOS date and time fields as the format stores them.
struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// Local calendar time to DOS fields; an odd second is rounded down. Raises
// Error(Archive) outside the years 1980 to 2107.
DosDateTime dos_date_time(int year, int month, int day, int hour, int minute, int second);

// A file's last-modification time in local time, as DOS fields.
DosDateTime file_dos_time(const std::filesystem::path& path);

class ZipWriter {
public:
    explicit ZipWriter(OutputFile& out, ZipLimits limits = {});

    // Adds one stored entry holding the whole content of `source`. When the
    // copy fails, the entry is cut off (the archive is truncated back to its
    // local header) and the failure is raised; the entries before it stay.
    void add_file(const std::string& name, const std::filesystem::path& source);
    // The same from a file opened already, read from where it stands.
    void add_file(const std::string& name, InputFile& source);
    // Adds one stored entry from bytes in memory.
    void add_bytes(const std::string& name, const void* data, std::size_t size, DosDateTime time);

    // Writes the central directory and the end records.
    void finish();

    std::size_t entry_count() const { return entry_count_; }
    // The archive's size so far, entries gathered in memory included.
    std::uint64_t size() const;

    // Where an entry's bytes come from.
    class Source;

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        DosDateTime time;
        bool zip64_sizes = false;
    };

    void add(const std::string& name, Source& source, DosDateTime time);
    std::vector<std::uint8_t> local_header(const Entry& e) const;
    void add_central_header(const Entry& e);

    // Where the central directory stood: blocks, size of the last, entries.
    struct CentralMark {
        std::size_t blocks = 0;
        std::size_t last_block_size = 0;
        std::uint64_t entries = 0;
    };
    CentralMark central_mark() const;
    // Writes the first `length` bytes of the buffer: the entries gathered
    // and maybe the start of one more. When that fails, the gathered entries
    // that cannot be written are dropped from the central directory and the
    // file is cut back to the last whole entry.
    void write_gathered(std::size_t length);
    void drop_central_from(const CentralMark& mark);

    OutputFile& out_;
    ZipLimits limits_;
    std::uint64_t entry_count_ = 0;
    // The central directory, its record for each entry added as the entry is
    // finished. Kept in blocks of at most central_block_size bytes: 100,000
    // entries take their own size in memory, not twice that for a vector
    // that grows by doubling.
    std::vector<std::vector<std::uint8_t>> central_;
    std::vector<std::uint8_t> buffer_;
    // Whole entries gathered in buffer_ and not yet written: for each, its
    // end in the buffer and the central directory before its record.
    struct Gathered {
        std::size_t end;
        CentralMark central_before;
    };
    std::vector<Gathered> gathered_;
    std::size_t gathered_bytes() const;
};

// The stored name of an entry: split at every backslash and "/", joined with
// "/"; a drive prefix and leading separators removed; empty and "." components
// dropped; a component followed by ".." cancels with it, and a ".." with
// nothing before it is dropped, so no entry points outside the folder it is
// extracted into; cut at the first U+0000.
std::string normalise_entry_name(const std::string& name);

}  // namespace sfe
