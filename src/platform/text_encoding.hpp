// Text in the system's encodings. Inside the program all text is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace sfe::platform {

// UTF-8 text in the system's default encoding for text files: UTF-8 on
// POSIX systems, the ANSI code page on Windows. Text that the encoding cannot
// hold exactly (no best-fit substitutes, no "?") raises Error(Layout).
std::string to_system_text(const std::string& utf8);

// The system's reason for an error code, in UTF-8.
std::string system_message(const std::error_code& ec);

}  // namespace sfe::platform
