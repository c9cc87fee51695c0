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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ZipReadAhead::read_blocks() {
    for (;;) {
        std::uint64_t i = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Block i goes where block i - 2 was: it waits until the caller
            // has moved past that one. Blocks the caller skipped are not read.
            changed_.wait(lock, [&] { return stop_ || (std::max(next_, wanted_) < blocks_ && next_ < wanted_ + 2); });
            if (stop_) return;
            i = std::max(next_, wanted_);
            next_ = i + 1;
            slots_[i % 2].ready = false;
        }
        Slot& s = slots_[i % 2];
        const std::uint64_t at = begin_ + i * block_;
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(block_, end_ - at));
        std::exception_ptr failure;
        try {
            in_.read_at(at, s.bytes, size);
        } catch (...) {
            // Whatever it is (an Error, a stop request): the caller's, when it
            // reaches this block.
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            s.block = i;
            s.size = size;
            s.failure = failure;
            s.ready = true;
        }
        changed_.notify_all();
    }
}

std::span<const std::uint8_t> ZipReadAhead::at(std::uint64_t offset) {
    if (offset < begin_ || offset >= end_) throw std::out_of_range("read ahead outside its stretch");
    const std::uint64_t i = (offset - begin_) / block_;
    Slot& s = slots_[i % 2];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (i < wanted_) throw std::logic_error("read ahead goes back");
        if (i > wanted_) {
            wanted_ = i;
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return s.ready && s.block == i; });
        if (s.failure) std::rethrow_exception(s.failure);
    }
    const auto from = static_cast<std::size_t>(offset - begin_ - i * block_);
    return std::span<const std::uint8_t>(s.bytes + from, s.size - from);
}

}  // namespace sfe
