/*
 * Answers a registry query with nothing, whatever is asked, on POSIX systems.
 */
#ifndef _WIN32

#include "platform/registry.hpp"

namespace sfe::platform {

std::optional<std::string> registry_text(RegistryRoot, std::string_view, std::string_view) {
    return std::nullopt;
}

}  // namespace sfe::platform

#endif
