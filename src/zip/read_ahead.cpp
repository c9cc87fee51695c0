#include "zip/read_ahead.hpp"

#include <algorithm>
#include <stdexcept>

namespace sfe {

ZipReadAhead::ZipReadAhead(ZipInput& in, std::uint64_t begin, std::uint64_t end, std::span<std::uint8_t> buffer)
    : in_(in),
      begin_(begin),
      end_(std::max(begin, end)),
      block_(buffer.size() / 2),
      blocks_(block_ > 0 ? (end_ - begin_ + block_ - 1) / block_ : 0) {
    if (block_ == 0 && end_ > begin_) throw std::invalid_argument("read ahead without a buffer");
    slots_[0].bytes = buffer.data();
    slots_[1].bytes = buffer.data() + block_;
    thread_ = std::thread([this] { read_blocks(); });
}

ZipReadAhead::~ZipReadAhead() {
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
    }
    changed_.notify_all();
    thread_.join();
}

template <class Ready>
void ZipReadAhead::await(Ready ready) {
    for (int n = 0; n < 4096; ++n) {
        if (ready()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleepers_;
    changed_.wait(lock, ready);
    --sleepers_;
}

void ZipReadAhead::wake() {
    // A sleeper counted itself before it looked at what it waits for, under
    // the lock: either it saw the change, or it sleeps by the time the lock
    // is ours, and is woken.
    if (sleepers_ == 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
    }
    changed_.notify_all();
}

void ZipReadAhead::read_blocks() {
    for (;;) {
        // Block i goes where block i - 2 was: it waits until the caller has
        // moved past that one. Blocks the caller skipped are not read.
        await([&] { return stop_ || (std::max(next_, wanted_.load()) < blocks_ && next_ < wanted_ + 2); });
        if (stop_) return;
        const std::uint64_t i = std::max(next_, wanted_.load());
        next_ = i + 1;
        Slot& s = slots_[i % 2];
        const std::uint64_t at = begin_ + i * block_;
        s.size = static_cast<std::size_t>(std::min<std::uint64_t>(block_, end_ - at));
        s.failure = nullptr;
        try {
            in_.read_at(at, s.bytes, s.size);
        } catch (...) {
            // Whatever it is (an Error, a stop request): the caller's, when it
            // reaches this block.
            s.failure = std::current_exception();
        }
        s.filled = i + 1;
        wake();
    }
}

std::span<const std::uint8_t> ZipReadAhead::at(std::uint64_t offset) {
    if (offset < begin_ || offset >= end_) throw std::out_of_range("read ahead outside its stretch");
    const std::uint64_t i = (offset - begin_) / block_;
    if (i < wanted_) throw std::logic_error("read ahead goes back");
    if (i > wanted_) {
        wanted_ = i;
        wake();
    }
    Slot& s = slots_[i % 2];
    await([&] { return s.filled == i + 1; });
    if (s.failure) std::rethrow_exception(s.failure);
    const auto from = static_cast<std::size_t>(offset - begin_ - i * block_);
    return std::span<const std::uint8_t>(s.bytes + from, s.size - from);
}

}  // namespace sfe
