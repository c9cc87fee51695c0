// Paths handed to Windows. A store path comes close to Windows' classic limit
// of 260 characters by itself (user folder, a 64-character package name, two
// 32-digit GUIDs), and a long user or chunk-folder name takes it past. The
// extended-length form ("\\?\" in front) lifts the limit; Windows then takes
// the path as it stands: backslashes only, no "." or "..". MinGW's
// std::filesystem::absolute cannot be used on the way: it cuts a share's
// "\\server" to "\server" on the current drive, and prefixes an extended
// path a second time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sfe::platform {

// The forms of a Windows path, told apart by their first characters before
// anything else is done with them.
enum class WindowsPathForm {
    extended,        // "\\?\C:\a", "\\?\UNC\server\share\a": taken as it stands
    device,          // "\\.\COM1"
    unc,             // "\\server\share\a"
    drive_absolute,  // "C:\a"
    drive_relative,  // "C:a": below the current folder of drive C
    root_relative,   // "\a": below the root of the current drive
    relative,        // "a", "..\a": below the current folder
};
WindowsPathForm windows_path_form(std::wstring_view path);

// The extended-length form of an absolute Windows path: "C:\a" becomes
// "\\?\C:\a" and "\\server\share\a" becomes "\\?\UNC\server\share\a";
// "/" becomes "\", empty and "." components go and ".." cancels the
// component before it (never the drive or the share). A path in that form
// already, a device path ("\\.\") and a path that is not absolute are given
// back unchanged.
std::wstring extended_length_path(std::wstring_view path);

// Where a relative form hangs, as an absolute path: `base(L"")` is the
// current folder, `base(L"C:")` the current folder of drive C, `base(L"\\")`
// the root of the current drive (as GetFullPathNameW gives them).
using PathBase = std::function<std::wstring(std::wstring_view)>;

// Any path in extended-length form: extended and device paths as they stand;
// a share or a drive-absolute path prefixed; a relative form joined to its
// base first. "." and ".." are resolved before the prefix is added, since
// Windows takes them literally after it. An empty path stays empty.
std::wstring resolved_extended_path(std::wstring_view path, const PathBase& base);

// How a name on disk is spelt: given the extended-length path of a file or
// folder, its name as the folder that holds it lists it (the letters' case
// as made); nothing when it is not there or cannot be asked.
using OnDiskName = std::function<std::optional<std::wstring>(std::wstring_view extended)>;

// A path as Windows shows it to a person: absolute (a relative form joined
// to its base), backslashes only, no "." or "..", no trailing backslash, no
// "\\?\" in front (a share as "\\server\share"), the drive letter in
// upper case and every component that exists spelt as on disk. Empty stays
// empty; a device path stands as it is.
std::wstring shown_windows_path(std::wstring_view path, const PathBase& base, const OnDiskName& on_disk);

// A path for messages: on Windows, shown_windows_path on this machine; on
// other systems the absolute path with "." and ".." resolved by their text
// and no trailing "/". Never raises: what cannot be resolved stands as
// given.
std::filesystem::path shown_path(const std::filesystem::path& path);

// The path to hand to the system: on Windows, resolved against the current
// drive and folder and in extended-length form; elsewhere unchanged.
std::filesystem::path native_path(const std::filesystem::path& path);

}  // namespace sfe::platform
