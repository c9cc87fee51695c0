// Where the archive writer puts its bytes. The writer knows nothing of files:
// the real sink is the archive file; tests put in sinks that fail a chosen
// operation or count bytes without keeping them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfe {

class ZipSink {
public:
    virtual ~ZipSink() = default;

    // Appends n bytes at position(). A failure raises; how much of the
    // buffer reached the sink is then unknown, and the writer cuts the sink
    // back to a length it knows before it appends again.
    virtual void write(const void* buf, std::size_t n) = 0;
    // Overwrites n bytes at an absolute offset below position(), without
    // moving it.
    virtual void write_at(std::uint64_t offset, const void* buf, std::size_t n) = 0;
    // Cuts the sink to `size` bytes; appending goes on from there.
    virtual void truncate(std::uint64_t size) = 0;
    // The length written so far: where the next write lands.
    virtual std::uint64_t position() const = 0;
    // Brings everything written to stable storage.
    virtual void flush() = 0;
};

}  // namespace sfe
