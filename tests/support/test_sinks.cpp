#include "support/test_sinks.hpp"

#include "errors.hpp"

#include <algorithm>
#include <cstring>

namespace sfe::test {

const char* sink_op_name(SinkOp::Kind kind) {
    switch (kind) {
    case SinkOp::Write: return "write";
    case SinkOp::WriteAt: return "write at an offset";
    case SinkOp::Truncate: return "truncate";
    case SinkOp::Flush: return "flush";
    }
    return "?";
}

SinkOp FailingSink::next(SinkOp::Kind kind, std::uint64_t offset, std::uint64_t size) {
    // Each kind has its own counter, so write, flush, write get the indexes 0, 0, 1. The
    // enumerator is the index into counts_, whose four slots match the four kinds.
    return SinkOp{kind, offset, size, counts_[kind]++};
}

void FailingSink::maybe_fail(const SinkOp& op) {
    if (fail_(op)) fail(op);
}

void FailingSink::fail(const SinkOp& op) {
    throw Error(ErrorKind::Io, std::string("cannot ") + sink_op_name(op.kind) +
                                   " the archive: no space left on device (test)");
}

void FailingSink::write(const void* buf, std::size_t n) {
    SinkOp op = next(SinkOp::Write, inner_.position(), n);
    if (fail_(op)) {
        // The inner sink really grows before the error is raised: of 5 bytes, 2 arrive and
        // position() moves by 2.
        inner_.write(buf, n / 2);
        fail(op);
    }
    inner_.write(buf, n);
}

void FailingSink::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
    maybe_fail(next(SinkOp::WriteAt, offset, n));
    inner_.write_at(offset, buf, n);
}

void FailingSink::truncate(std::uint64_t size) {
    maybe_fail(next(SinkOp::Truncate, size, 0));
    inner_.truncate(size);
}

void FailingSink::flush() {
    maybe_fail(next(SinkOp::Flush, inner_.position(), 0));
    inner_.flush();
}

void FullDiskSink::write(const void* buf, std::size_t n) {
    const std::uint64_t pos = inner_.position();
    // The comparison keeps the unsigned subtraction from wrapping once the position is past the
    // capacity: with a capacity of 100, position 90 leaves 10 and position 120 leaves 0.
    const std::uint64_t room = pos < capacity_ ? capacity_ - pos : 0;
    if (n <= room) return inner_.write(buf, n);
    inner_.write(buf, static_cast<std::size_t>(room));
    throw Error(ErrorKind::Io, "cannot write the archive: no space left on device (test)");
}

void SparseSink::put(std::uint64_t offset, const std::uint8_t* p, std::size_t n) {
    static const std::string zeros(page_size, '\0');
    while (n > 0) {
        const std::uint64_t page = offset / page_size;
        const std::size_t at = static_cast<std::size_t>(offset % page_size);
        // A step ends at the page boundary. Ten bytes at offset 65530 become 6 at the end of page
        // 0 and 4 at the start of page 1.
        const std::size_t k = std::min(n, page_size - at);
        auto it = pages_.find(page);
        // Zeros create no page, but on a page that exists they must still be copied, or the old
        // bytes would show through.
        if (it == pages_.end() && std::memcmp(p, zeros.data(), k) != 0)
            it = pages_.emplace(page, zeros).first;
        if (it != pages_.end()) std::memcpy(it->second.data() + at, p, k);
        offset += k;
        p += k;
        n -= k;
    }
}

void SparseSink::write(const void* buf, std::size_t n) {
    put(size_, static_cast<const std::uint8_t*>(buf), n);
    size_ += n;
}

void SparseSink::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
    put(offset, static_cast<const std::uint8_t*>(buf), n);
    // Overwriting earlier bytes leaves the size alone; only a write that reaches past the end
    // extends it.
    size_ = std::max(size_, offset + n);
}

void SparseSink::truncate(std::uint64_t size) {
    // Bytes past the new end read as zeros once the file grows again.
    pages_.erase(pages_.lower_bound((size + page_size - 1) / page_size), pages_.end());
    // The page that holds the new end outlives the erase, so its tail is cleared here. A size of
    // 65537 erases from page 2 on and clears page 1 from byte 1.
    auto it = pages_.find(size / page_size);
    if (it != pages_.end()) std::fill(it->second.begin() + static_cast<std::ptrdiff_t>(size % page_size), it->second.end(), '\0');
    size_ = size;
}

std::string SparseSink::read(std::uint64_t offset, std::uint64_t n) const {
    std::string out(static_cast<std::size_t>(n), '\0');
    for (std::uint64_t done = 0; done < n;) {
        const std::uint64_t pos = offset + done;
        const std::size_t at = static_cast<std::size_t>(pos % page_size);
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, page_size - at));
        auto it = pages_.find(pos / page_size);
        if (it != pages_.end()) std::memcpy(out.data() + done, it->second.data() + at, k);
        done += k;
    }
    return out;
}

}  // namespace sfe::test
