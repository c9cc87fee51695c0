/*
 * Implements file input and output on Windows handles, which the classes keep as a NativeFile with
 * closed_file marking none. InputFile::open examines the new handle at once, so kind, size and
 * time are known before the first read. OutputFile creates a new file and writes at explicit
 * offsets: write() goes on from pos_, while write_at() leaves pos_ alone. Transfers are cut into
 * pieces that fit the 32-bit counts of the system calls, and failures are thrown as errors, except
 * in the destructors and InputFile::close.
 */
#ifdef _WIN32

#include "platform/file.hpp"

#include "errors.hpp"
#include "platform/long_path.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/file_time.hpp"

#include <algorithm>

#include <windows.h>

namespace sfe {

using platform::closed_file;
using platform::last_error;
using platform::native_path;

namespace {

HANDLE to_handle(platform::NativeFile f) { return reinterpret_cast<HANDLE>(f); }
platform::NativeFile from_handle(HANDLE h) { return reinterpret_cast<platform::NativeFile>(h); }

// A missing parent folder gives "path not found" instead of "file not found"; either way the file
// is absent.
bool is_absent_error(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND; }

}  // namespace

// Windows walks the whole path on every open anyway: nothing to hold.
Folder::Folder(std::filesystem::path path, bool) : path_(std::move(path)) {}

Folder::~Folder() = default;

bool InputFile::open(bool absent_is_no_error) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it can be told
    // apart from a file through the handle instead of failing with "access
    // denied".
    HANDLE h = CreateFileW(native_path(path()).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::error_code ec = last_error();
        if (absent_is_no_error && is_absent_error(static_cast<DWORD>(ec.value()))) return false;
        throw io_error("open", path(), ec);
    }
    handle_ = from_handle(h);
    examine();
    return true;
}

void InputFile::examine() {
    // Kind, size and time from the handle: no second look-up by path.
    const HANDLE h = to_handle(handle_);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) throw io_error("examine", path(), last_error());
    // A folder's handle is of the disk type as well, so the attribute has to rule it out.
    regular_ = GetFileType(h) == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301 bytes.
    size_ = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    modified_ = platform::unix_seconds(info.ftLastWriteTime);
}

void InputFile::close() noexcept {
    if (handle_ != closed_file) CloseHandle(to_handle(handle_));
    // The reset makes a second close harmless.
    handle_ = closed_file;
}

std::size_t InputFile::read(void* buf, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        // ReadFile takes a 32-bit count, so a request for 5 GiB goes out in pieces of at most 1
        // GiB.
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - total, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(to_handle(handle_), static_cast<char*>(buf) + total, want, &got, nullptr))
            throw io_error("read", path(), last_error());
        if (got == 0) break;
        total += got;
        position_ += got;
        // A short read at or beyond the size found by examine() is taken as the end, which saves
        // one more call that would return nothing; a short read before that point goes on.
        if (got < want && position_ >= size_) break;
    }
    return total;
}

std::size_t InputFile::read_at(std::uint64_t offset, void* buf, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - total, 1u << 30));
        const std::uint64_t at = offset + total;
        // The offset travels in the OVERLAPPED structure, split into 32-bit halves.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(to_handle(handle_), static_cast<char*>(buf) + total, want, &got, &where)) {
            // A read that starts at the end of the file and carries an offset fails with this code
            // instead of succeeding with 0 bytes, so it ends the loop with what was read so far.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            throw io_error("read", path(), last_error());
        }
        if (got == 0) break;
        total += got;
    }
    return total;
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
    // CREATE_NEW: fails when any file of that name exists.
    HANDLE h = CreateFileW(native_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::error_code ec = last_error();
        // A taken name is reported as an Archive error, apart from the failures of the system.
        if (ec.value() == ERROR_FILE_EXISTS || ec.value() == ERROR_ALREADY_EXISTS)
            throw Error(ErrorKind::Archive, "\"" + path_text(path) + "\" exists already");
        throw io_error("create", path, ec);
    }
    handle_ = from_handle(h);
}

OutputFile::~OutputFile() {
    // A destructor must not throw, so a failure here goes unreported; close() reports it.
    if (handle_ != closed_file) CloseHandle(to_handle(handle_));
}

namespace {

// Adds to `done_total` what reached the file, also when a later part fails.
void write_all_at(HANDLE h, const std::filesystem::path& path, std::uint64_t offset, const void* buf,
                  std::size_t n, std::uint64_t& done_total) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        // For offset 5368709120 (5 GiB) the high half is 1 and the low half 1073741824.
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

// pos_ is passed twice: by value as the offset to start at, and by reference as the counter that
// grows with each finished piece.
void OutputFile::write(const void* buf, std::size_t n) {
    // When the disk fills up part-way, the position counts what reached it.
    write_all_at(to_handle(handle_), path_, pos_, buf, n, pos_);
}

void OutputFile::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
    // A counter of its own, dropped afterwards, keeps pos_ where it was.
    std::uint64_t done = 0;
    write_all_at(to_handle(handle_), path_, offset, buf, n, done);
}

void OutputFile::truncate(std::uint64_t size) {
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts or extends the file at the file pointer, so the pointer has to be moved
    // first.
    if (!SetFilePointerEx(to_handle(handle_), li, nullptr, FILE_BEGIN) || !SetEndOfFile(to_handle(handle_)))
        throw io_error("truncate", path_, last_error());
    // The next write() goes on from the new end.
    pos_ = size;
}

// Windows has no call to start the write-back of a range.
void OutputFile::start_writeback(std::uint64_t, std::uint64_t) noexcept {}

void OutputFile::sync() {
    if (!FlushFileBuffers(to_handle(handle_))) throw io_error("flush", path_, last_error());
}

void OutputFile::close() {
    if (handle_ == closed_file) return;
    HANDLE h = to_handle(handle_);
    // Cleared before the handle is closed, so that after a throw the destructor does not close it
    // a second time.
    handle_ = closed_file;
    if (!CloseHandle(h)) throw io_error("close", path_, last_error());
}

}  // namespace sfe

#endif
