#include "zip/file_sink.hpp"

#ifdef __linux__
#include <fcntl.h>
#endif

namespace sfe {

namespace {

// The archive is flushed to stable storage once written. On Linux the disk
// starts on each whole step of it as soon as the step is complete, in the
// background, so that the flush finds most of the work done.
constexpr std::uint64_t writeback_step = 8 << 20;

}  // namespace

void FileSink::write(const void* buf, std::size_t n) {
    const std::uint64_t before = file_.position();
    file_.write(buf, n);
#ifdef __linux__
    std::uint64_t begin = before / writeback_step * writeback_step;
    std::uint64_t end = file_.position() / writeback_step * writeback_step;
    // A hint: a failure here shows in the flush.
    if (end > begin)
        ::sync_file_range(file_.native(), static_cast<off_t>(begin), static_cast<off_t>(end - begin),
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)before;
#endif
}

}  // namespace sfe
