// Wildcards in the paths a person gives. A POSIX shell expands "*.zip"
// before a program starts; cmd.exe passes it on as typed, so a Windows
// program expands its own, and should give what a shell would have given.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfe::platform {

// Whether text holds "*" or "?" (which no Windows file name can hold).
bool has_wildcards(std::string_view text);

// Whether a file name (UTF-8) matches a pattern of one path component: "*"
// any run of characters, "?" any one character, anything else itself (after
// simple case folding where `ignore_case`, as Windows compares names). As a
// shell has it, a name that starts with "." is matched only by a pattern
// that starts with "." too, and "." and ".." by no wildcard.
bool wildcard_matches(std::string_view pattern, std::string_view name, bool ignore_case);

// A name listed in a folder (UTF-8), and whether it is a folder (links
// followed).
struct ListedName {
    std::string name;
    bool is_folder = false;
};
// The names in a folder; nothing when it cannot be listed (missing, no
// folder, no access): a shell matches nothing there either.
using ListNames = std::function<std::optional<std::vector<ListedName>>(const std::filesystem::path& folder)>;

// The paths a pattern names, as a shell expands it: each component with a
// wildcard is matched against the names `list` gives of its folder (the
// components before it must be folders), the components without one must
// be there too. The paths keep the pattern's form (a relative pattern gives
// relative paths) and come sorted as a shell sorts them, by name, folder by
// folder. A path without a wildcard is given back alone, as it stands, there
// or not; a pattern nothing matches gives nothing.
std::vector<std::filesystem::path> expand_wildcards(const std::filesystem::path& pattern, const ListNames& list,
                                                    bool ignore_case);

// A file operand as this system's programs get it: on Windows, where no
// shell expanded it, expand_wildcards over this machine's folders (names
// compared without case, as Windows does); elsewhere the operand alone,
// since the shell has expanded it already and "*" is a letter of a name.
std::vector<std::filesystem::path> expand_operand(const std::filesystem::path& operand);

}  // namespace sfe::platform
