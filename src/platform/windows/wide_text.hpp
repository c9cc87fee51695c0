// UTF-8 to UTF-16 and back, for the wide-character API.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace sfe::platform {

// Ill-formed sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

}  // namespace sfe::platform

#endif
