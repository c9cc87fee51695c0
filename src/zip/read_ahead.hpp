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

#include <atomic>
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
        std::size_t size = 0;
        std::exception_ptr failure;
        // The block it holds plus one, once read (0: none yet); stored after
        // the fields above, which the caller reads once it sees it.
        std::atomic<std::uint64_t> filled{0};
    };

    void read_blocks();
    // Waits until `ready()`: briefly by looking again and again, since the
    // other side is seldom more than a block behind and waking a thread that
    // sleeps costs more than a block takes; then asleep until woken.
    template <class Ready>
    void await(Ready ready);
    // Wakes the other side if it sleeps, after a change it may wait for.
    void wake();

    ZipInput& in_;
    const std::uint64_t begin_, end_;
    const std::size_t block_;
    const std::uint64_t blocks_;  // in [begin, end)
    Slot slots_[2];  // block i goes into slot i % 2

    std::atomic<std::uint64_t> wanted_{0};  // the block the caller reads; those before it are done with
    std::uint64_t next_ = 0;                // the block the thread reads next (the thread's alone)
    std::atomic<bool> stop_{false};
    std::atomic<int> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;  // last: started once the rest stands
};

}  // namespace sfe
