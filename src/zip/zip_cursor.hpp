// Reading a stretch of an archive front to back, through a window of a fixed
// buffer: the central directory for the archive reader, the entries for the
// archive check. Every read is checked against the stretch's end in one
// place, and a read past it is a ZipFault that names the field.
#pragma once

#include "binary/byte_reader.hpp"
#include "zip/zip_input.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sfe {

// Where an archive's structure is broken and how, in words: the offset and
// the field, without the file's name. The archive reader turns it into
// Error(Format) naming the file; the archive check into a problem.
struct ZipFault {
    std::uint64_t offset = 0;
    std::string what;
};

class ZipCursor {
public:
    // Reads [begin, end) of `in` through `buffer`, which must outlive the
    // cursor. `end_name` says in messages what lies at the end
    // ("the end of the central directory").
    ZipCursor(ZipInput& in, std::uint64_t begin, std::uint64_t end, std::span<std::uint8_t> buffer,
              const char* end_name);

    std::uint64_t offset() const { return pos_; }
    std::uint64_t remaining() const { return end_ - pos_; }

    // Copies the next n bytes.
    void copy(std::uint8_t* out, std::size_t n, const FieldName& what);
    std::string text(std::size_t n, const FieldName& what);
    void skip(std::uint64_t n, const FieldName& what);
    // Moves forward to `offset` (not before offset()), without reading what
    // lies between.
    void skip_to(std::uint64_t offset, const FieldName& what);
    // Up to `max` of the next bytes (at least one while any remain), as they
    // stand in the buffer: valid until the next call.
    std::span<const std::uint8_t> chunk(std::uint64_t max);

    [[noreturn]] void fail_at(std::uint64_t offset, const std::string& what) const;

private:
    // The bounds check: n more bytes lie before the end.
    void need(std::uint64_t n, const FieldName& what) const;
    void fill();

    ZipInput& in_;
    std::uint64_t pos_;
    std::uint64_t end_;
    std::span<std::uint8_t> buffer_;
    std::span<const std::uint8_t> window_;  // the unread bytes at pos_ in the buffer
    const char* end_name_;
};

}  // namespace sfe
