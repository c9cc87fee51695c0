/*
 * Composes the text of the program's errors and of the paths shown in them. format_error and
 * io_error only build and return an Error, so the caller has to throw it. Both name a file on disk
 * through display_path, which is path_text applied to the path as the system shows it.
 */
#include "errors.hpp"

#include "platform/long_path.hpp"
#include "platform/text_encoding.hpp"
#include "text.hpp"

#include <cstdio>

namespace sfe {

const char* kind_name(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Format: return "FormatError";
    case ErrorKind::Io: return "IoError";
    case ErrorKind::Unsupported: return "UnsupportedGame";
    case ErrorKind::Layout: return "LayoutError";
    case ErrorKind::Archive: return "ArchiveError";
    case ErrorKind::InputEnded: return "InputEnded";
    }
    // Reached only by a value that is none of the enumerators; each of those returns above.
    return "Error";
}

Error format_error(const std::filesystem::path& file, std::uint64_t offset,
                   const std::string& what, DataSource source) {
    // Room for "0x", the 16 digits a 64-bit offset can need and the terminator, 19 bytes in all;
    // offset 4096 gives "0x1000".
    char where[32];
    std::snprintf(where, sizeof where, "0x%llx", static_cast<unsigned long long>(offset));
    // Built by appending: GCC 12 warns (-Wrestrict, wrongly) where a string
    // literal is put before a std::string with operator+.
    std::string message = "\"";
    message += source == DataSource::memory ? path_text(file) : display_path(file);
    message += "\" at offset ";
    message += where;
    message += ": ";
    message += what;
    return Error(ErrorKind::Format, message);
}

Error io_error(const std::string& operation, const std::filesystem::path& path,
               const std::error_code& ec) {
    return Error(ErrorKind::Io, "cannot " + operation + " \"" + display_path(path) +
                                    "\": " + platform::system_message(ec));
}

std::string path_text(const std::filesystem::path& path) {
    return from_u8(path.u8string());
}

}  // namespace sfe

namespace sfe {

std::string display_path(const std::filesystem::path& path) {
    return path_text(platform::shown_path(path));
}

}  // namespace sfe
