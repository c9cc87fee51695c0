// Reading a stretch of an archive front to back with the reading overlapped:
// a thread of its own reads the next block into one of two buffers while the
// caller checks or compares the block before it in the other. From the page
// cache, reading runs about as fast as the CRC-32; done one after the other
// they cost twice the reading, side by side little more than the reading.
//
// A read that fails (a file cut short, an I/O error, a stop request noticed
// by the input) is raised where the caller asks for a byte of the block
// that failed, as a read of its own at that place would raise it; a block
// the caller skips whole is never waited for. The input is the reader
// thread's alone while the read-ahead exists.
#pragma once

#include "zip/zip_input.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>

namespace sfe {

class ZipReadAhead {
public:
    // Reads [begin, end) of `in` in blocks of half of `buffer` from `begin`
    // on, the two halves in turn. Both must outlive it; neither is touched
    // by the caller while it exists.
    ZipReadAhead(ZipInput& in, std::uint64_t begin, std::uint64_t end, std::span<std::uint8_t> buffer);
    // Stops the thread: it ends after the block it is reading.
    ~ZipReadAhead();
    ZipReadAhead(const ZipReadAhead&) = delete;
    ZipReadAhead& operator=(const ZipReadAhead&) = delete;

    // The bytes from `offset` (in [begin, end), never before an offset asked
    // for earlier) to the end of its block, as read: valid until the next
    // call. Raises what reading that block raised.
    std::span<const std::uint8_t> at(std::uint64_t offset);

private:
    struct Slot {
        std::uint8_t* bytes = nullptr;  // a half of the buffer
        std::uint64_t block = 0;  // which block it holds, when `ready`
        std::size_t size = 0;
        bool ready = false;
        std::exception_ptr failure;
    };

    void read_blocks();

    ZipInput& in_;
    const std::uint64_t begin_, end_;
    const std::size_t block_;
    const std::uint64_t blocks_;  // in [begin, end)
    Slot slots_[2];  // block i goes into slot i % 2

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t wanted_ = 0;  // the block the caller reads; those before it are done with
    std::uint64_t next_ = 0;    // the block the thread reads next
    bool stop_ = false;
    std::thread thread_;  // last: started once the rest stands
};

}  // namespace sfe
