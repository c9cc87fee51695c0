/*
 * Removes one name by unlink; a file already gone (ENOENT) counts as removed.
 */
#ifndef _WIN32

#include "platform/file_removal.hpp"

#include <cerrno>

#include <unistd.h>

namespace sfe::platform {

bool remove_file(const std::filesystem::path& path) noexcept { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace sfe::platform

#endif
