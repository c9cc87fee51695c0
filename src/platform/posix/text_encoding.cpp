/*
 * Hands text and messages on without conversion, as POSIX text is taken as UTF-8.
 */
#ifndef _WIN32

#include "platform/text_encoding.hpp"

namespace sfe::platform {

std::string to_system_text(const std::string& utf8) { return utf8; }

std::string system_message(const std::error_code& ec) { return ec.message(); }

}  // namespace sfe::platform

#endif
