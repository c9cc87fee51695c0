/*
 * Reads and creates files through the system's own calls, with one implementation for Windows and
 * one for POSIX. An input file is found by its full path or by a name below a Folder, then read
 * forward, while its position and any known size tell when the end is reached. An output file has
 * to be new; it keeps its own append position, and each write names its offset, so patching
 * earlier bytes does not disturb appending. Failed calls are thrown as errors naming the path, but
 * destructors close silently, so a writer calls close() to hear of a failure.
 */
#include "file_io.hpp"

#include "errors.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sfe {

namespace {

// The system keeps only the latest failure of the thread, so this has to be asked before another
// system call can replace it.
std::error_code last_error() {
#ifdef _WIN32
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
    return std::error_code(errno, std::generic_category());
#endif
}

#ifdef _WIN32
bool is_exists_error(const std::error_code& ec) {
    return ec.value() == ERROR_FILE_EXISTS || ec.value() == ERROR_ALREADY_EXISTS;
}
#else
bool is_exists_error(const std::error_code& ec) { return ec.value() == EEXIST; }
#endif

}  // namespace

// Folder "/saves" and relative "a/b" give "/saves/a/b"; a folder that already ends in a separator,
// such as "/", gets no second one. The folder pointer must be set. On Windows each char is widened
// by itself, without decoding, so the relative name has to be ASCII there.
std::filesystem::path FileBelow::full_path() const {
    using std::filesystem::path;
    path::string_type text = folder->path().native();
    if (!text.empty() && text.back() != path::preferred_separator) text += path::preferred_separator;
    for (char c : relative) text += c == '/' ? path::preferred_separator : static_cast<path::value_type>(c);
    return path(std::move(text));
}

// Only stores the names and opens nothing, so that the callers choose how the file is opened.
InputFile::InputFile(std::filesystem::path path, FileBelow below)
    : path_(std::move(path)), below_(std::move(below)) {}

InputFile::InputFile(const std::filesystem::path& path) : InputFile(path, FileBelow{}) { open(); }

InputFile::InputFile(FileBelow below) : InputFile({}, std::move(below)) { open(); }

std::filesystem::path InputFile::path() const { return below_.folder ? below_.full_path() : path_; }

// A missing file is an answer, false, although status may set an error code for it; any other
// failure to look throws. Links are followed, and a folder gives false.
bool regular_file_at(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec && st.type() != std::filesystem::file_type::not_found) throw io_error("examine", path, ec);
    return std::filesystem::is_regular_file(st);
}

#ifdef _WIN32

// The hold flag has no effect here: files below the folder are opened by their full path.
Folder::Folder(std::filesystem::path path, bool) : path_(std::move(path)) {}

Folder::~Folder() = default;

void InputFile::open() {
    // Sharing all three kinds of access lets other programs go on writing, renaming or deleting
    // the file while it is read.
    handle_ = CreateFileW(path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        // The public constructors delegate, so the object counts as built and its destructor runs
        // even when this throws; null keeps it from closing an invalid handle.
        handle_ = nullptr;
        throw io_error("open", path(), last_error());
    }
}

// Opening a folder fails here, with an error that does not say why: the kind
// of file is asked first.
std::unique_ptr<InputFile> InputFile::open_regular(const std::filesystem::path& path) {
    // The look and the open are two steps: a file that disappears between them makes the
    // constructor throw instead of giving null.
    if (!regular_file_at(path)) return nullptr;
    return std::make_unique<InputFile>(path);
}

std::unique_ptr<InputFile> InputFile::open_regular(FileBelow below) {
    if (!regular_file_at(below.full_path())) return nullptr;
    return std::make_unique<InputFile>(std::move(below));
}

InputFile::~InputFile() {
    if (handle_) CloseHandle(handle_);
}

std::size_t InputFile::read(void* buf, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        // ReadFile counts in 32 bits, so a larger request is split into pieces of at most 1 GiB.
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - total, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle_, static_cast<char*>(buf) + total, want, &got, nullptr))
            throw io_error("read", path(), last_error());
        if (got == 0) break;
        total += got;
        position_ += got;
        // Spares the extra call that would return 0. With a known size of 10 and 64 bytes wanted,
        // the first call gets 10, the position reaches 10 and the loop ends.
        if (got < want && position_ >= known_size_) break;
    }
    return total;
}

// Asks the system each time, and leaves the answer for read() to recognise the end by.
std::uint64_t InputFile::size() {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) throw io_error("examine", path(), last_error());
    known_size_ = static_cast<std::uint64_t>(size.QuadPart);
    return known_size_;
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
    // CREATE_NEW: fails when any file of that name exists.
    handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        std::error_code ec = last_error();
        // A taken name is reported as an Archive error, which callers can tell from the Io error
        // of other failures.
        if (is_exists_error(ec))
            throw Error(ErrorKind::Archive, "\"" + path_text(path) + "\" exists already");
        throw io_error("create", path, ec);
    }
}

OutputFile::~OutputFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

namespace {
// Adds to `done` what reached the file, also when a later part fails.
void write_all_at(HANDLE h, const std::filesystem::path& path, std::uint64_t offset,
                  const void* buf, std::size_t n, std::uint64_t& done_total) {
    // The offset is a copy while done_total may be the caller's own position, as in write(); were
    // both references to it, each piece would advance it twice.
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        OVERLAPPED ov{};
        // The 64-bit offset goes in as two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh
        // 1.
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(h, p, want, &done, &ov)) throw io_error("write", path, last_error());
        p += done;
        n -= done;
        offset += done;
        done_total += done;
    }
}
}  // namespace

void OutputFile::write(const void* buf, std::size_t n) {
    // When the disk fills up part-way, the position counts what reached it.
    write_all_at(handle_, path_, pos_, buf, n, pos_);
}

// Leaves the append position alone, so the next write() continues where the last one ended.
void OutputFile::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
    std::uint64_t done = 0;
    write_all_at(handle_, path_, offset, buf, n, done);
}

// The append position moves to the new end, so the next write() follows on directly without
// leaving a gap.
void OutputFile::truncate(std::uint64_t size) {
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(handle_, li, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_))
        throw io_error("truncate", path_, last_error());
    pos_ = size;
}

void OutputFile::sync() {
    if (!FlushFileBuffers(handle_)) throw io_error("flush", path_, last_error());
}

void OutputFile::close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    HANDLE h = handle_;
    // Cleared before the close, so that neither the destructor nor a second close() closes the
    // handle again if this one throws.
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) throw io_error("close", path_, last_error());
}

#else

Folder::Folder(std::filesystem::path path, bool hold) : path_(std::move(path)) {
    // Not held, files are opened by their full path: as good, only slower.
#ifdef O_PATH
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // for lookups only
#else
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    // A failed open is not reported: the descriptor stays negative, and open_descriptor falls back
    // to the full path.
    if (hold) fd_ = ::open(path_.c_str(), flags);
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

// With a held folder the system looks up only the relative part, not the whole path again for each
// file.
int InputFile::open_descriptor(int flags) const {
    if (below_.folder && below_.folder->native() >= 0)
        return ::openat(below_.folder->native(), below_.relative.c_str(), flags);
    return ::open(path().c_str(), flags);
}

// Unlike open_regular, this does not check the kind of file: on Linux a folder opens here and
// fails at the first read.
void InputFile::open() {
    fd_ = open_descriptor(O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw io_error("open", path(), last_error());
}

std::unique_ptr<InputFile> InputFile::open_regular(const std::filesystem::path& path) {
    std::unique_ptr<InputFile> file(new InputFile(path, FileBelow{}));
    return file->open_if_regular() ? std::move(file) : nullptr;
}

std::unique_ptr<InputFile> InputFile::open_regular(FileBelow below) {
    std::unique_ptr<InputFile> file(new InputFile({}, std::move(below)));
    return file->open_if_regular() ? std::move(file) : nullptr;
}

bool InputFile::open_if_regular() {
    // Opened first and examined after: one lookup of the path. O_NONBLOCK
    // keeps a FIFO from blocking the open; it changes nothing for a
    // regular file.
    fd_ = open_descriptor(O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        // ENOTDIR means that a part of the path before the last is no folder, as in "a.txt/b", so
        // no such file can exist. Other failures, such as denied access, throw.
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw io_error("open", path(), last_error());
    }
    return examine();
}

// Asks about the open descriptor, not the path, so the answers belong to the very file that will
// be read even if its name now leads elsewhere.
bool InputFile::examine() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw io_error("examine", path(), last_error());
    known_size_ = static_cast<std::uint64_t>(st.st_size);
    modified_ = st.st_mtim.tv_sec;
    // Nanoseconds count upward from the second: 1.5 s before 1970 is -2 s plus 500000000 ns, which
    // becomes -1 here.
    if (modified_ < 0 && st.st_mtim.tv_nsec > 0) ++modified_;  // toward zero
    return S_ISREG(st.st_mode);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns less than n only at the end of the file. While the size is unknown (UINT64_MAX) the
// position cannot reach it, so a short read is followed by another until one returns 0.
std::size_t InputFile::read(void* buf, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        std::size_t want = n - total;
        ssize_t got = ::read(fd_, static_cast<char*>(buf) + total, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw io_error("read", path(), last_error());
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
        position_ += static_cast<std::uint64_t>(got);
        // A regular file reads short only at its end.
        if (static_cast<std::size_t>(got) < want && position_ >= known_size_) break;
    }
    return total;
}

// Examined at most once: a file that grows afterwards keeps reporting its first size.
std::uint64_t InputFile::size() {
    if (known_size_ == UINT64_MAX) examine();
    return known_size_;
}

std::int64_t InputFile::modified() {
    if (known_size_ == UINT64_MAX) examine();
    return modified_;
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
    // O_EXCL: fails when any file (or link) of that name exists.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        std::error_code ec = last_error();
        if (is_exists_error(ec))
            throw Error(ErrorKind::Archive, "\"" + path_text(path) + "\" exists already");
        throw io_error("create", path, ec);
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {
// Adds to `done_total` what reached the file, also when a later part fails.
void write_all_at(int fd, const std::filesystem::path& path, std::uint64_t offset,
                  const void* buf, std::size_t n, std::uint64_t& done_total) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (done < 0) {
            // Interrupted by a signal before anything was written: the same piece is tried again.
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
    write_all_at(fd_, path_, pos_, buf, n, pos_);
}

void OutputFile::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
    std::uint64_t done = 0;
    write_all_at(fd_, path_, offset, buf, n, done);
}

void OutputFile::truncate(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        throw io_error("truncate", path_, last_error());
    pos_ = size;
}

// write() may leave the data in the system's cache; this waits until the system reports it passed
// on to the device.
void OutputFile::sync() {
    if (::fsync(fd_) != 0) throw io_error("flush", path_, last_error());
}

void OutputFile::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Given up before the close, even if that fails: Linux frees the number anyway, and a second
    // close could hit a file opened since.
    fd_ = -1;
    if (::close(fd) != 0) throw io_error("close", path_, last_error());
}

#endif

void write_whole_file(const std::filesystem::path& path, const void* data, std::size_t n) {
    std::error_code ec;
    // OutputFile refuses a name that exists, so the old file goes first. The result is ignored
    // because a file that could not be removed makes the constructor throw.
    std::filesystem::remove(path, ec);
    OutputFile file(path);
    file.write(data, n);
    // Closed explicitly, since the destructor would hide a failure.
    file.close();
}

}  // namespace sfe
