// The programs running on this machine.
#pragma once

#include <string_view>

namespace sfe::platform {

// Whether a process of that name runs. Linux: a process whose name (as in
// /proc/<pid>/comm, the program's file name cut at 15 bytes) is exactly
// `name`; Windows: a process whose executable's file name is `name` in any
// case. False where the system lists no processes to this program.
bool process_running(std::string_view name);

}  // namespace sfe::platform
