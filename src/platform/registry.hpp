// Text values of the Windows registry (where Steam notes its folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfe::platform {

enum class RegistryRoot { current_user, local_machine };

// The text (REG_SZ or REG_EXPAND_SZ, not expanded) of value `name` under
// `key` (backslash-separated, below the root), read from the 64-bit view;
// nothing when the key or the value is missing, is no text or cannot be read,
// and always on systems without a registry.
std::optional<std::string> registry_text(RegistryRoot root, std::string_view key, std::string_view name);

}  // namespace sfe::platform
