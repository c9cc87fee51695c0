#ifndef _WIN32

#include "platform/console_output.hpp"

namespace sfe::platform {

// A terminal takes UTF-8 bytes as they are.
bool write_console_line(StandardStream, std::string_view) { return false; }

}  // namespace sfe::platform

#endif
