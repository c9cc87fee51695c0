// Operations on whole files and folders by name: putting a finished file in
// place, removing one, making a folder. The archive is written under a
// temporary name and given its final name only once it is complete, so that
// a name that looks final never holds an unfinished archive.
#pragma once

#include <filesystem>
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

}  // namespace sfe::platform
