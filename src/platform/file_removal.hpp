// Removing a file by its path, as cleaning up after a failure or a stop
// request does: on Windows through the wide-character API in extended-length
// form, like every other path (see long_path.hpp).
#pragma once

#include <filesystem>

namespace sfe::platform {

// Removes the file at `path`. Returns whether no file is there any more
// (absence counts as removed). Never raises: it runs while a failure or a
// stop request is on its way.
bool remove_file(const std::filesystem::path& path) noexcept;

}  // namespace sfe::platform
