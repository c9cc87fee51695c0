// The process environment.
#pragma once

#include <optional>
#include <string>

namespace sfe::platform {

// The value of a variable in UTF-8, empty when it is set but empty, nothing
// when it is not set.
std::optional<std::string> environment_variable(const char* name);

}  // namespace sfe::platform
