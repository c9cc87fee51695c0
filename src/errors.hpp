// Failures of the program. Each one carries a kind (what sort of thing went
// wrong) and a message (what exactly, and where). They are raised where they
// happen and caught in the run's per-game scope or once at the top.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sfe {

enum class ErrorKind {
    Format,       // malformed store data
    Io,           // a file or folder that cannot be read, written or examined
    Unsupported,  // a package outside the catalogue
    Layout,       // store data that a game's save layout cannot use
    Archive,      // the archive cannot be created or written
    InputEnded,   // standard input ended while the program waited for Enter
};

const char* kind_name(ErrorKind kind);

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// Where malformed data was read: a file on disk, named in full as the
// system shows paths (display_path), or bytes in memory, named by the bare
// name they were given, which is no file in the working folder.
enum class DataSource { file, memory };

// Malformed binary data: names the file, the byte offset and the field.
Error format_error(const std::filesystem::path& file, std::uint64_t offset,
                   const std::string& what, DataSource source = DataSource::file);

// A file system operation that failed: names the operation, the path (as
// display_path shows it) and the system's reason.
Error io_error(const std::string& operation, const std::filesystem::path& path,
               const std::error_code& ec);

// UTF-8 text of a path as it stands, for entry names and documents.
std::string path_text(const std::filesystem::path& path);

// UTF-8 text of a path for a person to read: absolute, and on Windows as
// Windows shows it (backslashes, the case on disk; platform::shown_path).
// The paths place's messages and io_error name go through it, so that one
// run never shows "Z:/home/me/into\Profile1.sav" beside "Z:\home\me\into".
std::string display_path(const std::filesystem::path& path);

}  // namespace sfe
