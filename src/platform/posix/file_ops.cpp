/*
 * Renames, removes and creates files and folders by path, and reads and sets modification times.
 * Outcomes a caller may expect, such as a name already taken, come back as return values; other
 * failures throw io_error, except in the noexcept functions, which report through their result or
 * an error_code. The functions share no state. A rename is sure to last through a crash only after
 * sync_folder on the folder that holds the name.
 */
#ifndef _WIN32

#include "platform/file_ops.hpp"

#include "errors.hpp"
#include "platform/system_error.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sfe::platform {

namespace {

// lstat, so that a dangling link counts as existing. So does a failure other than ENOENT: in doubt
// the rename is not tried.
bool exists_no_follow(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
    // The kernel checks and renames in one step.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // These three say that the kernel or the file system lacks the flag, so the next way is tried;
    // another error is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw io_error("rename to \"" + path_text(to) + "\"", from, last_error());
#endif
    // A file system without that flag: a second name that cannot replace
    // anything, then the first name goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // EPERM also comes for a folder, which cannot have a second hard link, so folders go on to the
    // plain rename.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
        throw io_error("rename to \"" + path_text(to) + "\"", from, last_error());
    // Nor hard links (FAT, exFAT): look, then rename. Another program could
    // take the name in between; nothing here does.
    if (exists_no_follow(to)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw io_error("rename to \"" + path_text(to) + "\"", from, last_error());
    return true;
}

void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw io_error("open", folder, last_error());
    int rc = ::fsync(fd);
    // Taken before close, which may change errno; it means something only when rc is not 0.
    std::error_code ec = last_error();
    ::close(fd);
    // Some file systems cannot flush a folder; their renames are as safe as
    // they get.
    if (rc != 0 && ec.value() != EINVAL && ec.value() != ENOTSUP) throw io_error("flush", folder, ec);
}

bool remove_file(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    return remove_file(path, ignored);
}

bool remove_file(const std::filesystem::path& path, std::error_code& ec) noexcept {
    ec.clear();
    // A file already gone counts as removed, with ec clear.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    ec = std::error_code(errno, std::generic_category());
    return false;
}

void create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw io_error("create the folder", folder, ec);
}

// An existing target is replaced in one step: another program sees the old file or the new one,
// never a gap.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw io_error("rename over \"" + path_text(to) + "\"", from, last_error());
}

// False means that something has the name, which may also be a file or a link. The parent must
// exist, unlike in create_folders.
bool create_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    throw io_error("create the folder", folder, last_error());
}

// rmdir refuses a folder that still holds anything, so no contents are lost.
bool remove_empty_folder(const std::filesystem::path& folder) noexcept { return ::rmdir(folder.c_str()) == 0; }

std::optional<ModificationTime> modification_time(const std::filesystem::path& path) noexcept {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // The nanoseconds count forward from the second, also before 1970: half a second before the
    // epoch is -1 and 500000000.
    return ModificationTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

bool set_modification_time(const std::filesystem::path& path, const ModificationTime& time) noexcept {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it is
    times[1].tv_sec = static_cast<time_t>(time.seconds);
    times[1].tv_nsec = static_cast<long>(time.nanoseconds);
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace sfe::platform

#endif
