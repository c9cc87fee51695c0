#ifndef _WIN32

#include "platform/file_lock.hpp"

#include "errors.hpp"
#include "platform/system_error.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sfe::platform {

namespace {

// What the file holds, at most a few hundred bytes: the holder's own line.
std::string read_holder(int fd) {
    std::string text(512, '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::try_lock(const std::filesystem::path& path, std::string& holder) {
    // Never through a symbolic link (O_NOFOLLOW: ELOOP); opening without
    // O_TRUNC changes nothing in the file, so a file of another name is
    // looked at before anything is written into it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    // A lock file that another user made, in a folder this one may not
    // write in: locked all the same, read-only (the lock needs no more).
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) throw Error(ErrorKind::Io, refused_lock_file_message(path, "a symbolic link"));
    if (fd < 0) throw io_error("open the lock file", path, last_error());
    // What was opened, asked of the descriptor itself: no other file can
    // take the name's place between the look and the use.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const std::error_code ec = last_error();
        ::close(fd);
        throw io_error("examine the lock file", path, ec);
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        throw Error(ErrorKind::Io, refused_lock_file_message(path, S_ISREG(st.st_mode) ? "a file with more than one name (a hard link)"
                                                                                 : "no regular file"));
    }
    // flock() and not fcntl()'s locks: those belong to the process, not to
    // the open file, and any other close of the same file by this process
    // would drop them.
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const std::error_code ec = last_error();
        if (ec.value() == EWOULDBLOCK) holder = read_holder(fd);
        ::close(fd);
        if (ec.value() == EWOULDBLOCK) return nullptr;
        throw io_error("lock", path, ec);
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

void FileLock::write_holder(std::string_view text) {
    const int fd = static_cast<int>(handle_);
    if (::ftruncate(fd, 0) != 0) throw Error(ErrorKind::Io, "cannot write the lock file: " + last_error().message());
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Error(ErrorKind::Io, "cannot write the lock file: " + last_error().message());
        done += static_cast<std::size_t>(n);
    }
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace sfe::platform

#endif
