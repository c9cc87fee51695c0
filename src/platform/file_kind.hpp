// What is at a path, links followed, with absence as an answer rather than
// an error.
#pragma once

#include <filesystem>
#include <system_error>

namespace sfe::platform {

enum class FileKind { absent, regular, folder, other };

// A dangling link is absent. A path that the system cannot examine for any
// other reason (access denied, for example) raises IoError.
FileKind file_kind(const std::filesystem::path& path);
// The same, with a failure to examine told in `ec` (the kind is then
// `other`) instead of raised.
FileKind file_kind(const std::filesystem::path& path, std::error_code& ec) noexcept;

}  // namespace sfe::platform
