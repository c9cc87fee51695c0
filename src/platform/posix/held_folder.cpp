/*
 * Works on the entries of one folder through an open descriptor, so the calls stay in that folder
 * even when its path is renamed or replaced meanwhile. Entries are given by name, which check_name
 * sees before the name is used, and open_folder leads one level down to another held folder. A
 * link in the last place is reported, refused or handled itself, not followed. Outcomes such as a
 * missing entry in status or a taken name in rename_no_replace are return values; other failures
 * throw. Changes to names are flushed by a later sync or sync_file_system.
 */
#ifndef _WIN32

#include "platform/held_folder.hpp"

#include "errors.hpp"
#include "platform/system_error.hpp"

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sfe::platform {

namespace {

namespace fs = std::filesystem;

EntryStatus status_of(const struct stat& st) {
    EntryStatus s;
    if (S_ISREG(st.st_mode)) s.kind = EntryKind::regular;
    else if (S_ISDIR(st.st_mode)) s.kind = EntryKind::folder;
    else if (S_ISLNK(st.st_mode)) s.kind = EntryKind::link;
    else s.kind = EntryKind::other;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modified = {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    s.links = static_cast<std::uint64_t>(st.st_nlink);
    // Device and inode together tell a file from others, whatever its name; remove_file compares
    // them.
    s.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    s.permissions = static_cast<fs::perms>(st.st_mode & 07777);
    return s;
}

Error link_refused(const fs::path& path) {
    return Error(ErrorKind::Io, "\"" + path_text(path) + "\" is a link, which is not followed");
}

Error no_folder(const fs::path& path) { return Error(ErrorKind::Io, "\"" + path_text(path) + "\" is no folder"); }

// Opens a folder, refusing a link as its last component: O_NOFOLLOW makes
// the open fail on a link, with ELOOP (or ENOTDIR beside O_DIRECTORY on
// some systems); a second look tells which it was, for the message.
int open_folder_at(int at, const char* name, const fs::path& path) {
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    // Saved at once, as the second look may change errno. When that look finds a folder or
    // nothing, this first error is the one reported.
    const std::error_code ec = last_error();
    struct stat st;
    if ((ec.value() == ELOOP || ec.value() == ENOTDIR) && ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) throw link_refused(path);
        if (!S_ISDIR(st.st_mode)) throw no_folder(path);
    }
    throw io_error("open the folder", path, ec);
}

}  // namespace

EntryStatus entry_status(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // Nothing there, or a parent that is no folder: a default EntryStatus and no error.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        throw io_error("examine", path, last_error());
    }
    return status_of(st);
}

// Only the last component is refused as a link; links earlier in the path are followed.
HeldFolder::HeldFolder(const fs::path& path) : path_(path) {
    handle_ = open_folder_at(AT_FDCWD, path.c_str(), path);
}

void HeldFolder::close() noexcept {
    if (handle_ != closed_file) ::close(static_cast<int>(handle_));
    // Marked closed, so that a second call does nothing.
    handle_ = closed_file;
}

EntryStatus HeldFolder::status() const {
    struct stat st;
    if (::fstat(static_cast<int>(handle_), &st) != 0) throw io_error("examine", path_, last_error());
    return status_of(st);
}

EntryStatus HeldFolder::status(const fs::path& name) const {
    check_name(name);
    struct stat st;
    if (::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        throw io_error("examine", child_path(name), last_error());
    }
    return status_of(st);
}

// Opening "." anew gives each listing its own read position. A dup of handle_ would share one, and
// a second call would start where the first ended.
std::vector<fs::path> HeldFolder::names() const {
    // A second descriptor for the listing, which closedir closes.
    const int fd = ::openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw io_error("list", path_, last_error());
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // fdopendir takes the descriptor over only when it succeeds, so here it must still be
        // closed.
        const std::error_code ec = last_error();
        ::close(fd);
        throw io_error("list", path_, ec);
    }
    std::vector<fs::path> names;
    for (;;) {
        // readdir returns null both at the end and on a failure; errno, cleared before each call,
        // tells them apart.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) break;
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // Read before closedir, which may change errno.
    const std::error_code ec = errno != 0 ? last_error() : std::error_code();
    ::closedir(dir);
    if (ec) throw io_error("list", path_, ec);
    return names;
}

HeldFolder HeldFolder::open_folder(const fs::path& name) const {
    check_name(name);
    const fs::path path = child_path(name);
    // The lookup starts from the held descriptor; the joined path only serves messages and the new
    // object.
    const int fd = open_folder_at(static_cast<int>(handle_), name.c_str(), path);
    return HeldFolder(path, fd);
}

bool HeldFolder::create_folder(const fs::path& name) const {
    check_name(name);
    if (::mkdirat(static_cast<int>(handle_), name.c_str(), 0777) == 0) return true;
    // Whatever has the name gives EEXIST, a file or a link too, so false does not prove that a
    // folder is there.
    if (errno == EEXIST) return false;
    throw io_error("create the folder", child_path(name), last_error());
}

InputFile HeldFolder::open_file(const fs::path& name) const {
    check_name(name);
    // O_NONBLOCK: a FIFO in its place never blocks the open.
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const std::error_code ec = last_error();
        // With O_NOFOLLOW, ELOOP means that the name itself is a link.
        if (ec.value() == ELOOP) throw link_refused(child_path(name));
        throw io_error("open", child_path(name), ec);
    }
    return InputFile(fd, child_path(name));
}

OutputFile HeldFolder::create_file(const fs::path& name) const {
    check_name(name);
    // O_EXCL: fails when anything of that name exists, a link included.
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0644);
    if (fd < 0) {
        const std::error_code ec = last_error();
        if (ec.value() == EEXIST)
            throw Error(ErrorKind::Archive, "\"" + path_text(child_path(name)) + "\" exists already");
        throw io_error("create", child_path(name), ec);
    }
    return OutputFile(fd, child_path(name));
}

// Replaces an existing target in one step. A link under either name is moved or replaced itself,
// its target left untouched.
void HeldFolder::rename_replacing(const fs::path& from, const fs::path& to) const {
    check_name(from);
    check_name(to);
    const int fd = static_cast<int>(handle_);
    if (::renameat(fd, from.c_str(), fd, to.c_str()) != 0)
        throw replace_failure(child_path(to), last_error(), false);
}

// Returns false when the target name is taken. Three ways are tried in turn, the next one only
// when the error says that the one before is not supported here.
bool HeldFolder::rename_no_replace(const fs::path& from, const fs::path& to) const {
    check_name(from);
    check_name(to);
    const int fd = static_cast<int>(handle_);
    // Takes the error as an argument, so errno is read before the message is built, which could
    // change it.
    auto failed = [&](std::error_code ec) {
        return io_error("rename to \"" + path_text(child_path(to)) + "\"", child_path(from), ec);
    };
#ifdef RENAME_NOREPLACE
    // The kernel checks and renames in one step.
    if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw failed(last_error());
#endif
    // A file system without that flag: a second name that cannot replace
    // anything, then the first name goes.
    if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0) {
        ::unlinkat(fd, from.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    // EPERM also comes for a folder, which cannot be hard linked, so a folder reaches the plain
    // rename below.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) throw failed(last_error());
    // Nor hard links (FAT, exFAT): look, then rename.
    struct stat st;
    // A failed look other than ENOENT counts as taken, because renameat would replace whatever is
    // there.
    if (::fstatat(fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    if (::renameat(fd, from.c_str(), fd, to.c_str()) != 0) throw failed(last_error());
    return true;
}

// Removes anything but a folder; a link goes itself, not its target. With an expected identity, a
// file that has since taken the name is left alone and the call throws. False means that there was
// nothing to remove.
bool HeldFolder::remove_file(const fs::path& name, const std::optional<FileIdentity>& expected) const {
    const EntryStatus now = status(name);
    if (now.kind == EntryKind::absent) return false;
    const fs::path path = child_path(name);
    if (now.kind == EntryKind::folder) throw Error(ErrorKind::Io, "cannot remove \"" + path_text(path) + "\": a folder");
    if (expected && now.identity != *expected)
        throw Error(ErrorKind::Io, "\"" + path_text(path) + "\" is another file now; it is left alone");
    if (::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0) return true;
    // Gone since the look above: the same answer as if it had been absent from the start.
    if (errno == ENOENT) return false;
    throw io_error("remove", path, last_error());
}

bool HeldFolder::remove_folder(const fs::path& name) const {
    check_name(name);
    // AT_REMOVEDIR makes this an rmdir: a folder that still holds entries is refused, and that
    // throws.
    if (::unlinkat(static_cast<int>(handle_), name.c_str(), AT_REMOVEDIR) == 0) return true;
    if (errno == ENOENT) return false;
    throw io_error("remove the folder", child_path(name), last_error());
}

void HeldFolder::set_permissions(const fs::path& name, fs::perms perms) const {
    check_name(name);
    // AT_SYMLINK_NOFOLLOW: a link is refused (EOPNOTSUPP), never followed.
    if (::fchmodat(static_cast<int>(handle_), name.c_str(), static_cast<mode_t>(perms) & 07777, AT_SYMLINK_NOFOLLOW) ==
        0)
        return;
    // Saved first, since status makes calls of its own that may change errno.
    const std::error_code ec = last_error();
    if (status(name).kind == EntryKind::link) throw link_refused(child_path(name));
    throw io_error("set the permissions of", child_path(name), ec);
}

void HeldFolder::set_modification_time(const fs::path& name, const ModificationTime& time) const {
    // Refused beforehand, because the call below would change the link's own time and report
    // success.
    if (status(name).kind == EntryKind::link) throw link_refused(child_path(name));
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it is
    times[1].tv_sec = static_cast<time_t>(time.seconds);
    times[1].tv_nsec = static_cast<long>(time.nanoseconds);
    // AT_SYMLINK_NOFOLLOW: a link swapped in since is changed itself, its
    // target never.
    if (::utimensat(static_cast<int>(handle_), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw io_error("set the modification time of", child_path(name), last_error());
}

// Flushes the folder's entries, that is, names created, renamed or removed; the contents of the
// files need their own flush.
void HeldFolder::sync() const {
    // Some file systems cannot flush a folder; their renames are as safe as
    // they get.
    if (::fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL && errno != ENOTSUP)
        throw io_error("flush", path_, last_error());
}

// Flushes the whole file system that holds the folder, file contents included. False means that
// there is no such call here and nothing was flushed.
bool HeldFolder::sync_file_system() const {
#ifdef __linux__
    // Since Linux 5.8 syncfs also reports a failure to write back any file
    // of the file system since the folder was opened, closed ones too.
    if (::syncfs(static_cast<int>(handle_)) != 0) throw io_error("flush", path_, last_error());
    return true;
#else
    return false;
#endif
}

// Tells without flushing, and without a folder at hand, whether sync_file_system can do its work.
bool HeldFolder::syncs_file_system() {
#ifdef __linux__
    return true;
#else
    return false;
#endif
}

}  // namespace sfe::platform

#endif
