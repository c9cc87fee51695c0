// What is at a path, links followed, with absence as an answer rather than
// an error.
#pragma once

#include <filesystem>

namespace sfe::platform {

enum class FileKind { absent, regular, folder, other };

// A dangling link is absent. A path that the system cannot examine for any
// other reason (access denied, for example) raises IoError.
FileKind file_kind(const std::filesystem::path& path);

}  // namespace sfe::platform
