#ifdef _WIN32

#include "platform/file_lock.hpp"

#include "errors.hpp"
#include "platform/long_path.hpp"
#include "platform/system_error.hpp"

#include <windows.h>

namespace sfe::platform {

namespace {

// The byte range locked lies far beyond anything the file holds: a locked
// range cannot be read by another process, and the holder's line at the
// start must stay readable.
constexpr DWORD lock_offset_high = 0x7FFFFFFF;

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string read_holder(HANDLE file) {
    std::string text(512, '\0');
    OVERLAPPED at{};
    DWORD got = 0;
    if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, &at)) got = 0;
    text.resize(got);
    return text;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::try_lock(const std::filesystem::path& path, std::string& holder) {
    // Shared for reading and writing: the process that finds the lock taken
    // reads who holds it.
    const std::wstring name = native_path(path).native();
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction is opened
    // itself, never followed, and refused below. Opening an existing file
    // (OPEN_ALWAYS) changes nothing in it.
    constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, flags, nullptr);
    // A read-only lock file, or a folder this user may not write in: locked
    // all the same, for reading (the lock needs no more).
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw io_error("open the lock file", path, last_error());
    // What was opened, asked of the handle itself.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        const std::error_code ec = last_error();
        CloseHandle(file);
        throw io_error("examine the lock file", path, ec);
    }
    const char* refused = nullptr;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) refused = "a symbolic link, junction or other reparse point";
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) refused = "no regular file";
    else if (info.nNumberOfLinks != 1) refused = "a file with more than one name (a hard link)";
    if (refused) {
        CloseHandle(file);
        throw Error(ErrorKind::Io, refused_lock_file_message(path, refused));
    }
    OVERLAPPED range{};
    range.OffsetHigh = lock_offset_high;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const std::error_code ec = last_error();
        const bool taken = ec.value() == ERROR_LOCK_VIOLATION || ec.value() == ERROR_IO_PENDING;
        if (taken) holder = read_holder(file);
        CloseHandle(file);
        if (taken) return nullptr;
        throw io_error("lock", path, ec);
    }
    return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(file)));
}

// Closing the handle releases the lock.
FileLock::~FileLock() { CloseHandle(handle_of(handle_)); }

void FileLock::write_holder(std::string_view text) {
    HANDLE file = handle_of(handle_);
    LARGE_INTEGER zero{};
    DWORD written = 0;
    if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
        !WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size())
        throw Error(ErrorKind::Io, "cannot write the lock file: " + last_error().message());
}

std::uint64_t process_id() { return GetCurrentProcessId(); }

}  // namespace sfe::platform

#endif
