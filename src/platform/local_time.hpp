// Local calendar time, in the system's time zone.
#pragma once

#include <ctime>
#include <optional>

namespace sfe::platform {

// Nothing when the system cannot convert the moment.
std::optional<std::tm> local_time(std::time_t t);

}  // namespace sfe::platform
