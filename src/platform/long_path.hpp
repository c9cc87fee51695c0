// Paths handed to Windows. A store path comes close to Windows' classic limit
// of 260 characters by itself (user folder, a 64-character package name, two
// 32-digit GUIDs), and a long user or chunk-folder name takes it past. The
// extended-length form ("\\?\" in front) lifts the limit; Windows then takes
// the path as it stands: backslashes only, no "." or "..".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sfe::platform {

// The extended-length form of an absolute Windows path: "C:\a" becomes
// "\\?\C:\a" and "\\server\share\a" becomes "\\?\UNC\server\share\a";
// "/" becomes "\", empty and "." components go and ".." cancels the
// component before it (never the drive or the share). A path in that form
// already, a device path ("\\.\") and a path that is not absolute are given
// back unchanged.
std::wstring extended_length_path(std::wstring_view path);

// The path to hand to the system: on Windows, made absolute and in
// extended-length form; elsewhere unchanged.
std::filesystem::path native_path(const std::filesystem::path& path);

}  // namespace sfe::platform
