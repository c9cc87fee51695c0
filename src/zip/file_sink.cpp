#include "zip/file_sink.hpp"

namespace sfe {

namespace {

// The archive is flushed to stable storage once written. The disk starts on
// each whole step of it as soon as the step is complete, in the background
// where the system can, so that the flush finds most of the work done.
constexpr std::uint64_t writeback_step = 8 << 20;

}  // namespace

void FileSink::write(const void* buf, std::size_t n) {
    const std::uint64_t before = file_.position();
    file_.write(buf, n);
    file_.start_writeback(before / writeback_step * writeback_step,
                          file_.position() / writeback_step * writeback_step);
}

}  // namespace sfe
