// Files opened for one read or one write, closed on every path. On Windows
// every name goes through the wide-character API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sfe {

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
#ifndef _WIN32
    int native() const { return fd_; }  // -1 where not held
#endif

private:
    std::filesystem::path path_;
#ifndef _WIN32
    int fd_ = -1;
#endif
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

// A file opened for reading bytes in order.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);  // raises IoError
    // The file below a folder, opened through it where it is held.
    explicit InputFile(FileBelow below);
    // The regular file at `path` (links followed), or nothing when there is
    // none: absent, or something else such as a folder. Any other failure
    // raises IoError.
    static std::unique_ptr<InputFile> open_regular(const std::filesystem::path& path);
    static std::unique_ptr<InputFile> open_regular(FileBelow below);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to `n` bytes; returns how many were read, 0 at the end.
    std::size_t read(void* buf, std::size_t n);
    // The size when first asked (or when open_regular examined the file).
    // Once it is known, a read that stops short at or past it is taken as
    // the end, without one more read to confirm it.
    std::uint64_t size();
#ifndef _WIN32
    // The modification time in seconds since 1970, rounded toward zero, from
    // the same examination as size().
    std::int64_t modified();
#endif
    // Built when asked for (for messages): a file below a folder keeps only
    // its relative name.
    std::filesystem::path path() const;

#ifdef _WIN32
    void* native() const { return handle_; }
#else
    int native() const { return fd_; }
#endif

private:
    InputFile(std::filesystem::path path, FileBelow below);
    void open();
#ifndef _WIN32
    int open_descriptor(int flags) const;
    bool open_if_regular();
    // One fstat for the kind, size and time; returns whether it is a regular file.
    bool examine();
    std::int64_t modified_ = 0;
#endif

    std::filesystem::path path_;  // when not below a folder
    FileBelow below_;
    std::uint64_t position_ = 0;
    std::uint64_t known_size_ = UINT64_MAX;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// A new file, created exclusively: when any file of that name exists already,
// creation fails and the existing file is not touched.
class OutputFile {
public:
    // Raises Error(Archive) when the name exists, IoError otherwise.
    explicit OutputFile(const std::filesystem::path& path);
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
    // Flushes the file's data to stable storage.
    void sync();
    void close();
    std::uint64_t position() const { return pos_; }
    const std::filesystem::path& path() const { return path_; }

#ifdef _WIN32
    void* native() const { return handle_; }
#else
    int native() const { return fd_; }
#endif

private:
    std::filesystem::path path_;
    std::uint64_t pos_ = 0;
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
};

// Writes a whole small file (created or replaced).
void write_whole_file(const std::filesystem::path& path, const void* data, std::size_t n);

}  // namespace sfe
