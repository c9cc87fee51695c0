// What a run can tell before it writes into a folder: whether the system
// lets it make and rename files there, and how much room the disk that holds
// the folder has left. A dry run uses them to end as the real run would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace sfe::platform {

struct DiskRoom {
    std::uint64_t capacity = 0;   // of the whole disk (file system)
    std::uint64_t available = 0;  // to this user
};

// The room on the disk that holds `folder` (the long-path form on Windows);
// nothing when the system cannot tell.
std::optional<DiskRoom> disk_room(const std::filesystem::path& folder) noexcept;

// Whether this user may create, rename and remove files in `folder`, as the
// system's permissions say (no file is made to find out). A failure to ask
// is told in `ec`.
bool may_write_in(const std::filesystem::path& folder, std::error_code& ec) noexcept;

}  // namespace sfe::platform
