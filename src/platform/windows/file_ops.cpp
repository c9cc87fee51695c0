/*
 * Renames, removes and creates files and folders on Windows, and reads and sets their modification
 * times. Paths go through native_path before they reach the system. The functions marked noexcept
 * catch what that conversion throws and answer with a result or an error code; the others throw
 * for failures the caller cannot expect, and return false where the name is simply taken. The two
 * renames differ in one flag: replace_file overwrites the target, rename_no_replace leaves it.
 */
#ifdef _WIN32

#include "platform/file_ops.hpp"

#include "errors.hpp"
#include "platform/long_path.hpp"
#include "platform/system_error.hpp"

#include <windows.h>

namespace sfe::platform {

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is
    // taken; MOVEFILE_WRITE_THROUGH returns once the new name is on the disk.
    if (MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    std::error_code ec = last_error();
    // False means that the name is taken; other failures throw.
    if (ec.value() == ERROR_ALREADY_EXISTS || ec.value() == ERROR_FILE_EXISTS) return false;
    throw io_error("rename to \"" + path_text(to) + "\"", from, ec);
}

// The write-through move has put the name on the disk already.
void sync_folder(const std::filesystem::path&) {}

bool remove_file(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    return remove_file(path, ignored);
}

bool remove_file(const std::filesystem::path& path, std::error_code& ec) noexcept {
    ec.clear();
    try {
        if (DeleteFileW(native_path(path).c_str())) return true;
        DWORD e = GetLastError();
        // A file that is not there counts as removed, since the caller wants it gone.
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return true;
        ec = std::error_code(static_cast<int>(e), std::system_category());
    } catch (...) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
    return false;
}

void create_folders(const std::filesystem::path& folder) {
    // Each folder from the top down, in the extended-length form, which
    // std::filesystem does not take apart reliably.
    const std::wstring full = native_path(folder).native();
    auto is_folder = [&] {
        DWORD attributes = GetFileAttributesW(full.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (is_folder()) return;
    std::size_t root = 0;
    if (full.starts_with(L"\\\\?\\UNC\\")) {
        // \\?\UNC\server\share\ is the root.
        root = full.find(L'\\', 8);
        // In \\?\UNC\srv\share\a the search from position 8 finds the separator after srv, and
        // this one the separator after share, so root points just before "a".
        root = root == std::wstring::npos ? full.size() : full.find(L'\\', root + 1);
    } else if (full.starts_with(L"\\\\?\\")) {
        // In \\?\C:\a this is position 6, the separator after the colon.
        root = full.find(L'\\', 4);  // after the drive
    }
    // Without a separator after the drive or the share there is no root to create anything under.
    if (root == std::wstring::npos || root >= full.size()) throw io_error("create the folder", folder, std::error_code(ERROR_PATH_NOT_FOUND, std::system_category()));
    // For \\?\C:\a\b the first round creates \\?\C:\a; then no separator is left, end becomes
    // npos, and substr yields the whole path for the last round.
    for (std::size_t end = full.find(L'\\', root + 1);; end = full.find(L'\\', end + 1)) {
        std::wstring part = full.substr(0, end);
        if (!CreateDirectoryW(part.c_str(), nullptr)) {
            DWORD e = GetLastError();
            // A folder that exists already is fine, also when another process has made it since
            // the check above.
            if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) throw io_error("create the folder", folder, last_error());
            // A drive's top folder or a share can answer "access denied"
            // while it exists; only the last folder must really be there.
            if (e == ERROR_ACCESS_DENIED && end == std::wstring::npos) throw io_error("create the folder", folder, last_error());
        }
        if (end == std::wstring::npos) break;
    }
    // "Already exists" is also the answer when a file has the name, so the end result is checked
    // once more.
    if (!is_folder())
        throw Error(ErrorKind::Io, "cannot create the folder \"" + path_text(folder) + "\": a file of that name is in the way");
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(native_path(from).c_str(), native_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw io_error("rename over \"" + path_text(to) + "\"", from, last_error());
}

// True means that this call made the folder; false means that the name was taken, by a folder or
// by a file.
bool create_folder(const std::filesystem::path& folder) {
    if (CreateDirectoryW(native_path(folder).c_str(), nullptr)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
    throw io_error("create the folder", folder, last_error());
}

bool remove_empty_folder(const std::filesystem::path& folder) noexcept {
    try {
        // RemoveDirectoryW refuses a folder that still holds something, so no content is lost.
        return RemoveDirectoryW(native_path(folder).c_str());
    } catch (...) {
        return false;
    }
}

namespace {

// FILETIME counts 100 ns since 1601; 11644473600 seconds lie between then and 1970.
constexpr std::int64_t seconds_1601_to_1970 = 11644473600;

}  // namespace

std::optional<ModificationTime> modification_time(const std::filesystem::path& path) noexcept {
    try {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(native_path(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
        const std::uint64_t ticks = std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
        // 116444736015000000 ticks are 11644473601 whole seconds and 5000000 ticks over, which
        // gives 1 second and 500000000 ns after the start of 1970. A time before 1970 gets
        // negative seconds, with the nanoseconds still counting forward.
        return ModificationTime{std::int64_t(ticks / 10000000) - seconds_1601_to_1970,
                                std::uint32_t(ticks % 10000000) * 100};
    } catch (...) {
        return std::nullopt;
    }
}

bool set_modification_time(const std::filesystem::path& path, const ModificationTime& time) noexcept {
    try {
        // FILE_FLAG_BACKUP_SEMANTICS opens a folder too.
        HANDLE h = CreateFileW(native_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        // The reverse of modification_time; a remainder below 100 ns is dropped, so 250 ns become
        // 2 ticks.
        const std::uint64_t ticks = std::uint64_t(time.seconds + seconds_1601_to_1970) * 10000000 + time.nanoseconds / 100;
        FILETIME written{DWORD(ticks & 0xFFFFFFFF), DWORD(ticks >> 32)};
        // The null pointers leave the creation and access times as they are.
        const bool done = SetFileTime(h, nullptr, nullptr, &written);
        CloseHandle(h);
        return done;
    } catch (...) {
        return false;
    }
}

}  // namespace sfe::platform

#endif
