#ifndef _WIN32

#include "platform/file.hpp"

#include "errors.hpp"
#include "platform/system_error.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sfe {

using platform::closed_file;
using platform::last_error;

Folder::Folder(std::filesystem::path path, bool hold) : path_(std::move(path)) {
    // Not held, files are opened by their full path: as good, only slower.
#ifdef O_PATH
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // for lookups only
#else
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    if (hold) handle_ = ::open(path_.c_str(), flags);
}

Folder::~Folder() {
    if (handle_ != closed_file) ::close(static_cast<int>(handle_));
}

bool InputFile::open(bool absent_is_no_error) {
    // O_NONBLOCK keeps a FIFO from blocking the open until a writer comes;
    // it changes nothing for a regular file. Opened first and examined
    // after: one lookup of the path.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    int fd = below_.folder && below_.folder->handle() != closed_file
                 ? ::openat(static_cast<int>(below_.folder->handle()), below_.relative.c_str(), flags)
                 : ::open(path().c_str(), flags);
    if (fd < 0) {
        if (absent_is_no_error && (errno == ENOENT || errno == ENOTDIR)) return false;
        throw io_error("open", path(), last_error());
    }
    handle_ = fd;
    examine();
    return true;
}

void InputFile::examine() {
    // One fstat for the kind, the size and the time.
    struct stat st;
    if (::fstat(static_cast<int>(handle_), &st) != 0) throw io_error("examine", path(), last_error());
    regular_ = S_ISREG(st.st_mode);
    size_ = static_cast<std::uint64_t>(st.st_size);
    modified_ = st.st_mtim.tv_sec;
    if (modified_ < 0 && st.st_mtim.tv_nsec > 0) ++modified_;  // toward zero
}

void InputFile::close() noexcept {
    if (handle_ != closed_file) ::close(static_cast<int>(handle_));
    handle_ = closed_file;
}

std::size_t InputFile::read(void* buf, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        std::size_t want = n - total;
        ssize_t got = ::read(static_cast<int>(handle_), static_cast<char*>(buf) + total, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw io_error("read", path(), last_error());
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
        position_ += static_cast<std::uint64_t>(got);
        // A regular file reads short only at its end.
        if (static_cast<std::size_t>(got) < want && position_ >= size_) break;
    }
    return total;
}

std::size_t InputFile::read_at(std::uint64_t offset, void* buf, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        ssize_t got = ::pread(static_cast<int>(handle_), static_cast<char*>(buf) + total, n - total,
                              static_cast<off_t>(offset + total));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw io_error("read", path(), last_error());
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
    // O_EXCL: fails when any file (or link) of that name exists.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::error_code ec = last_error();
        if (ec.value() == EEXIST) throw Error(ErrorKind::Archive, "\"" + path_text(path) + "\" exists already");
        throw io_error("create", path, ec);
    }
    handle_ = fd;
}

OutputFile::~OutputFile() {
    if (handle_ != closed_file) ::close(static_cast<int>(handle_));
}

namespace {

// Adds to `done_total` what reached the file, also when a later part fails.
void write_all_at(int fd, const std::filesystem::path& path, std::uint64_t offset, const void* buf,
                  std::size_t n, std::uint64_t& done_total) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR) continue;
            throw io_error("write", path, last_error());
        }
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
        done_total += static_cast<std::uint64_t>(done);
    }
}

}  // namespace

void OutputFile::write(const void* buf, std::size_t n) {
    // When the disk fills up part-way, the position counts what reached it.
    write_all_at(static_cast<int>(handle_), path_, pos_, buf, n, pos_);
}

void OutputFile::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
    std::uint64_t done = 0;
    write_all_at(static_cast<int>(handle_), path_, offset, buf, n, done);
}

void OutputFile::truncate(std::uint64_t size) {
    if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0)
        throw io_error("truncate", path_, last_error());
    pos_ = size;
}

void OutputFile::start_writeback(std::uint64_t begin, std::uint64_t end) noexcept {
#ifdef __linux__
    if (end > begin)
        ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(begin), static_cast<off_t>(end - begin),
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

void OutputFile::sync() {
    if (::fsync(static_cast<int>(handle_)) != 0) throw io_error("flush", path_, last_error());
}

void OutputFile::close() {
    if (handle_ == closed_file) return;
    int fd = static_cast<int>(handle_);
    handle_ = closed_file;
    if (::close(fd) != 0) throw io_error("close", path_, last_error());
}

}  // namespace sfe

#endif
