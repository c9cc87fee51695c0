/*
 * Asks the file system what a path names, with one call per question. stat follows links, so a
 * link counts as its target and a dangling one as absent; only is_link looks at the link itself,
 * through lstat.
 */
#ifndef _WIN32

#include "platform/file_kind.hpp"

#include "errors.hpp"
#include "platform/system_error.hpp"

#include <cerrno>

#include <sys/stat.h>

namespace sfe::platform {

FileKind file_kind(const std::filesystem::path& path, std::error_code& ec) noexcept {
    ec.clear();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR: a parent in the path is no folder, so nothing can be there. Absence is an
        // answer, and ec stays clear.
        if (errno == ENOENT || errno == ENOTDIR) return FileKind::absent;
        ec = last_error();
        return FileKind::other;
    }
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::folder;
    return FileKind::other;
}

std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) noexcept {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool is_link(const std::filesystem::path& path) noexcept {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace sfe::platform

#endif
