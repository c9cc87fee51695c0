// What is at a path, links followed, with absence as an answer rather than
// an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <optional>

namespace sfe::platform {

enum class FileKind { absent, regular, folder, other };

// A dangling link is absent. A path that the system cannot examine for any
// other reason (access denied, for example) raises IoError.
FileKind file_kind(const std::filesystem::path& path);
// The same, with a failure to examine told in `ec` (the kind is then
// `other`) instead of raised.
FileKind file_kind(const std::filesystem::path& path, std::error_code& ec) noexcept;

// The size of the regular file at `path`; nothing when there is none or the
// system cannot tell. For estimates such as the total of a progress line:
// a file's size is read again from its handle when it is opened.
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) noexcept;

// Whether `path` itself is a link (a symbolic link; on Windows any reparse
// point: a symbolic link or a junction), whatever it points to. False when
// nothing is there or it cannot be examined.
bool is_link(const std::filesystem::path& path) noexcept;

}  // namespace sfe::platform
