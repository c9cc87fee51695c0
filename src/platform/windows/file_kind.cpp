/*
 * Tells what a path names on Windows: a folder, a regular file, something else or nothing.
 * file_kind opens the path and asks through the handle, so it sees the target of a link, while
 * is_link looks at the entry itself. None of the functions throws: file_kind reports trouble
 * through ec, the other two fold it into "nothing" or false.
 */
#ifdef _WIN32

#include "platform/file_kind.hpp"

#include "errors.hpp"
#include "platform/long_path.hpp"
#include "platform/system_error.hpp"

#include <windows.h>

namespace sfe::platform {

FileKind file_kind(const std::filesystem::path& path, std::error_code& ec) noexcept {
    ec.clear();
    std::wstring native;
    // Building the native path can throw, for instance when memory runs out, and an exception
    // leaving a noexcept function would end the program.
    try {
        native = native_path(path).native();
    } catch (...) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return FileKind::other;
    }
    // Opened for no access at all, which any file and folder allows, and
    // asked through the handle: links are followed, as opening does.
    HANDLE h = CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        // These codes mean that the path names nothing, which is an answer and no failure: ec
        // stays clear.
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME ||
            e == ERROR_BAD_NETPATH || e == ERROR_BAD_NET_NAME)
            return FileKind::absent;
        ec = std::error_code(static_cast<int>(e), std::system_category());
        return FileKind::other;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info);
    DWORD type = GetFileType(h);
    std::error_code failed = last_error();
    CloseHandle(h);
    if (!ok) {
        ec = failed;
        return FileKind::other;
    }
    // Asked before the handle's type, because a folder's handle is of the disk type too.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::folder;
    return type == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}

std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) noexcept {
    try {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(native_path(path).c_str(), GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        return std::uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    } catch (...) {
        return std::nullopt;
    }
}

bool is_link(const std::filesystem::path& path) noexcept {
    try {
        const DWORD attributes = GetFileAttributesW(native_path(path).c_str());
        // The call does not follow links, so the attributes are the link's own; junctions and
        // other reparse points count as well.
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    } catch (...) {
        return false;
    }
}

}  // namespace sfe::platform

#endif
