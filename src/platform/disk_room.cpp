/*
 * Asks the file system for its capacity and free space, and turns a failure into an empty answer.
 */
#include "platform/disk_room.hpp"

#include "platform/long_path.hpp"

namespace sfe::platform {

std::optional<DiskRoom> disk_room(const std::filesystem::path& folder) noexcept {
    // The error code covers the query only; an exception from preparing the path must not leave a
    // noexcept function.
    try {
        std::error_code ec;
        const std::filesystem::space_info info = std::filesystem::space(native_path(folder), ec);
        if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
        return DiskRoom{info.capacity, info.available};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace sfe::platform
