/*
 * Builds the raising form on the one that reports through an error code.
 */
#include "platform/file_kind.hpp"

#include "errors.hpp"

namespace sfe::platform {

FileKind file_kind(const std::filesystem::path& path) {
    std::error_code ec;
    FileKind kind = file_kind(path, ec);
    if (ec) throw io_error("examine", path, ec);
    return kind;
}

}  // namespace sfe::platform
