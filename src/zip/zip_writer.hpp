// A ZIP writer for stored (uncompressed) entries, streaming each source
// through one fixed buffer, in which small entries are gathered and written
// together. Each local header carries the CRC-32 and sizes (a large entry's
// header is patched after its data), so no data descriptors are needed and a
// streaming reader always knows where stored data ends. ZIP64 extra fields
// and end records appear exactly where a classic field cannot hold a size, an
// offset or the entry count.
//
// Whatever fails, what the sink holds can be closed into an archive of the
// entries finished before the failure: an entry that fails is cut off, and
// the central directory is written again whole when closing is tried again.
#pragma once

#include "zip/central_directory.hpp"
#include "zip/dos_time.hpp"
#include "zip/entry_source.hpp"
#include "zip/sink.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfe {

class InputFile;

// The marker values of the classic fields. A classic field cannot hold its
// marker itself (a reader takes it as "look in the ZIP64 field"), so a value
// equal to the marker already needs ZIP64. Tests lower them to force ZIP64
// on small data.
struct ZipLimits {
    std::uint64_t marker32 = 0xFFFFFFFF;  // sizes and offsets
    std::uint64_t marker16 = 0xFFFF;      // the entry count
};

class ZipWriter {
public:
    explicit ZipWriter(ZipSink& sink, ZipLimits limits = {});

    // Adds one stored entry holding the whole content of `source`, read from
    // where it stands. When the copy fails, the entry is cut off and the
    // failure is raised; the entries before it stay.
    void add(const std::string& name, EntrySource& source, DosDateTime time);
    // The same from a file, with the file's modification time.
    void add_file(const std::string& name, const std::filesystem::path& source);
    void add_file(const std::string& name, InputFile& source);
    // One entry from bytes in memory.
    void add_bytes(const std::string& name, const void* data, std::size_t size, DosDateTime time);

    // Writes the gathered entries, the central directory and the end
    // records. When that fails it can be called again: it cuts the sink back
    // to where the directory starts and writes it again whole.
    void finish();

    // The archive comment, written after the end record (at most 65,535
    // bytes; raises Error(Archive) beyond). Set before finish().
    void set_comment(std::string comment);

    // Closes the archive after a failure, with the entries finished before
    // it. When the directory does not fit (the disk is full), entries are cut
    // off the end until the directory of the rest fits. Returns false when
    // not even an archive without entries could be closed: what the sink
    // holds is then no archive, and the caller removes it. Never raises.
    bool finish_after_failure() noexcept;

    std::size_t entry_count() const { return entries_.size(); }
    // The archive's size so far, entries gathered in memory included.
    std::uint64_t size() const { return written_end_ + gathered_; }

private:
    // What is decided about an entry before it is written.
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        DosDateTime time;
        bool zip64_sizes = false;
    };
    // Where a finished entry lies: its local header, and the central
    // directory's size once its record is in.
    struct Placed {
        std::uint64_t offset;
        std::uint64_t central_end;
    };

    std::vector<std::uint8_t> local_header(const Entry& e) const;
    std::size_t local_header_size(const Entry& e) const;
    std::vector<std::uint8_t> central_header(const Entry& e) const;
    std::vector<std::uint8_t> end_records(std::uint64_t cd_offset, std::uint64_t cd_size,
                                          bool zip64) const;

    // The entry's header and the first `n` bytes of its data lie in the
    // buffer behind what was gathered; all of its data is there.
    void add_gathered(Entry& e, std::size_t n, std::uint32_t crc);
    // Not all of it fits: written out, then the rest streamed through the
    // buffer and the header patched.
    void add_streamed(Entry& e, std::size_t n, std::uint32_t crc, EntrySource& source);
    void record(const Entry& e);

    // Writes the gathered entries. When that fails, as many of them as the
    // sink takes one by one are kept, and the others dropped.
    void write_gathered();
    // Appends to the sink, noting how far it got.
    void append(const void* data, std::size_t n);
    // Cuts the sink back to written_end_ when it may hold more after a
    // failure.
    void cut_back();
    bool needs_zip64_end(std::uint64_t count, std::uint64_t cd_offset, std::uint64_t cd_size) const;
    // The size of the archive closed with the first k entries.
    std::uint64_t archive_size(std::size_t k) const;
    // Forgets entry k and all after it.
    void drop_entries_from(std::size_t k);

    ZipSink& sink_;
    ZipLimits limits_;
    CentralDirectory central_;
    std::vector<Placed> entries_;
    // The buffer: the copy buffer of large entries, and where small ones
    // are gathered, each local header followed by its data.
    std::vector<std::uint8_t> buffer_;
    std::size_t gathered_ = 0;        // bytes gathered in the buffer
    std::size_t first_gathered_ = 0;  // index of the first entry only gathered
    // The sink holds whole entries up to here; what follows them there, if
    // anything, is left from a failure and cut off before the next write.
    std::uint64_t written_end_ = 0;
    bool dirty_ = false;
    // How far the sink got since the last cut: it held that much, so a
    // directory that ends there fits where space ran out.
    std::uint64_t reached_ = 0;
    bool finished_ = false;
    std::string comment_;
};

}  // namespace sfe
