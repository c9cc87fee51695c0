/*
 * Gives nullopt whichever folder is asked for.
 */
#ifndef _WIN32

#include "platform/known_folders.hpp"

namespace sfe::platform {

std::optional<std::filesystem::path> known_folder(KnownFolder) {
    return std::nullopt;
}

}  // namespace sfe::platform

#endif
