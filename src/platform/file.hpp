// Files opened for one read or one write, closed on every path. The same
// interface on every system; posix/file.cpp and windows/file.cpp implement
// it. On Windows every name goes through the wide-character API, in its
// extended-length form (see long_path.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sfe {

namespace platform {
// An open file of the system: a descriptor on POSIX systems, a HANDLE on
// Windows, held as one integer type. -1 means closed on both (it is
// INVALID_HANDLE_VALUE on Windows).
using NativeFile = std::intptr_t;
inline constexpr NativeFile closed_file = -1;
}  // namespace platform

// A folder under which many files are opened. Where it is held open (on
// POSIX systems), a file below it is opened by its name relative to it, and
// the system walks those few names instead of the whole path again; anywhere
// else, and where it cannot be held, by the full path.
class Folder {
public:
    // `hold`: keep the folder open for opening files below it.
    Folder(std::filesystem::path path, bool hold);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    platform::NativeFile handle() const { return handle_; }  // closed where not held

private:
    std::filesystem::path path_;
    platform::NativeFile handle_ = platform::closed_file;
};

// Whether a regular file is at `path` (links followed). Absence is an
// answer; a test that the system refuses for another reason raises IoError.
bool regular_file_at(const std::filesystem::path& path);

// A file below a Folder: names of ASCII characters joined with "/".
struct FileBelow {
    std::shared_ptr<const Folder> folder;
    std::string relative;

    std::filesystem::path full_path() const;
};

// A regular file opened for reading bytes in order. It is opened without
// blocking and examined through the open handle, so that a FIFO or a device
// in its place never hangs the program.
class InputFile {
public:
    // Raises IoError when the file cannot be opened or is no regular file
    // (a folder, a FIFO, a device).
    explicit InputFile(const std::filesystem::path& path);
    // The file below a folder, opened through it where it is held.
    explicit InputFile(FileBelow below);
    // The regular file at `path` (links followed), or nothing when there is
    // none: absent, or something else such as a folder. Any other failure
    // raises IoError.
    static std::unique_ptr<InputFile> open_regular(const std::filesystem::path& path);
    static std::unique_ptr<InputFile> open_regular(FileBelow below);
    // Takes over a file the platform layer opened (platform::HeldFolder
    // opens a name relative to a folder held open), closing it on every
    // path; `path` names it in messages. Raises IoError when it is no
    // regular file.
    InputFile(platform::NativeFile handle, std::filesystem::path path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to `n` bytes; returns how many were read, 0 at the end.
    std::size_t read(void* buf, std::size_t n);
    // Reads up to `n` bytes at `offset`, for readers that jump about a file
    // (an archive's directory lies at its end); returns how many were read,
    // fewer only at the end. Where reads in order go on from afterwards is
    // unspecified (Windows moves the file pointer).
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n);
    // The least a reader going through a long stretch with read_at should
    // ask for at a time. A read at an offset costs more on Windows than a
    // pread does on Linux (under Wine about 0.1 ms each: 64 KiB reads of a
    // 1 GiB archive took 1.9 s, 1 MiB reads 0.44 s); on Linux the readers'
    // own smaller blocks, which stay in a core's cache, are quicker.
#ifdef _WIN32
    static constexpr std::size_t least_long_read = 1024 * 1024;
#else
    static constexpr std::size_t least_long_read = 0;
#endif
    // The size when the file was opened. Once it is known, a read that stops
    // short at or past it is taken as the end, without one more read to
    // confirm it.
    std::uint64_t size() const { return size_; }
    // The last-modification time in seconds since 1970 (UTC), rounded toward
    // zero, from the open handle.
    std::int64_t modified() const { return modified_; }
    // Built when asked for (for messages): a file below a folder keeps only
    // its relative name.
    std::filesystem::path path() const;

private:
    InputFile(std::filesystem::path path, FileBelow below);
    // Opens the file without blocking and examines it. Returns false when
    // nothing is there and `absent_is_no_error`.
    bool open(bool absent_is_no_error);
    // Opens the file, which must be a regular one; raises IoError otherwise.
    void open_or_raise();
    // Kind, size and time from the open handle.
    void examine();
    void close() noexcept;

    std::filesystem::path path_;  // when not below a folder
    FileBelow below_;
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;
    std::int64_t modified_ = 0;
    bool regular_ = false;
    platform::NativeFile handle_ = platform::closed_file;
};

// A new file, created exclusively: when any file of that name exists already,
// creation fails and the existing file is not touched.
class OutputFile {
public:
    // Raises Error(Archive) when the name exists, IoError otherwise.
    explicit OutputFile(const std::filesystem::path& path);
    // Takes over a new file the platform layer created (platform::HeldFolder
    // creates a name relative to a folder held open); `path` names it in
    // messages.
    OutputFile(platform::NativeFile handle, std::filesystem::path path) : path_(std::move(path)), handle_(handle) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends at position(). When it fails part-way, position() has moved
    // past the bytes that reached the file.
    void write(const void* buf, std::size_t n);
    // Writes at an absolute offset without moving the append position.
    void write_at(std::uint64_t offset, const void* buf, std::size_t n);
    // Cuts the file to `size` bytes and appends from there on.
    void truncate(std::uint64_t size);
    // Asks the system to start writing bytes [begin, end) to the disk now, in
    // the background; a hint, which does nothing where the system has no
    // such call. A failure shows in sync().
    void start_writeback(std::uint64_t begin, std::uint64_t end) noexcept;
    // Flushes the file's data to stable storage.
    void sync();
    void close();
    std::uint64_t position() const { return pos_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::uint64_t pos_ = 0;
    platform::NativeFile handle_ = platform::closed_file;
};

// Writes a whole small file (created or replaced).
void write_whole_file(const std::filesystem::path& path, const void* data, std::size_t n);

}  // namespace sfe
