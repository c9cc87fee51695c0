// Operations on whole files and folders by name: putting a finished file in
// place, removing one, making a folder. The archive is written under a
// temporary name and given its final name only once it is complete, so that
// a name that looks final never holds an unfinished archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace sfe::platform {

// Renames `from` to `to` unless something is at `to` already: returns false
// then, and nothing changes. Both lie in the same folder. Raises IoError for
// any other failure.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Brings a folder's entries (a name created or renamed in it) to stable
// storage, where the system lets a program ask for that. Raises IoError.
void sync_folder(const std::filesystem::path& folder);

// Removes a file; true when it was removed or was not there. Never raises:
// it runs while a failure is being handled.
bool remove_file(const std::filesystem::path& path) noexcept;
// The same, telling why a file that is there could not be removed.
bool remove_file(const std::filesystem::path& path, std::error_code& ec) noexcept;

// Makes a folder and every missing folder above it; raises IoError.
void create_folders(const std::filesystem::path& folder);

// Renames `from` to `to`, replacing the file at `to` in one step: a reader
// finds either the old file or the new one there, never neither. Both lie in
// the same folder. Raises IoError.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes one folder, whose parent exists: true when it was made, false when
// something is at that name already (nothing changes then). Raises IoError
// for any other failure.
bool create_folder(const std::filesystem::path& folder);

// Removes a folder when it is empty; true when it was removed. Never raises.
bool remove_empty_folder(const std::filesystem::path& folder) noexcept;

// A file's or folder's last-modification time, as exactly as the system
// keeps it: seconds since 1970 (UTC) and the nanoseconds after them.
struct ModificationTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const ModificationTime&, const ModificationTime&) = default;
};
// Links followed; nothing when it cannot be read.
std::optional<ModificationTime> modification_time(const std::filesystem::path& path) noexcept;
// Puts a time read by modification_time() back; false when the system
// refuses. For undoing a change to a folder, so that it ends as it was.
bool set_modification_time(const std::filesystem::path& path, const ModificationTime& time) noexcept;

}  // namespace sfe::platform
