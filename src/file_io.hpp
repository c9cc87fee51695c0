// Files opened for one read or one write, closed on every path. On Windows
// every name goes through the wide-character API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace sfe {

// A file opened for reading bytes in order.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);  // raises IoError
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to `n` bytes; returns how many were read, 0 at the end.
    std::size_t read(void* buf, std::size_t n);
    std::uint64_t size() const;
    const std::filesystem::path& path() const { return path_; }

#ifdef _WIN32
    void* native() const { return handle_; }
#else
    int native() const { return fd_; }
#endif

private:
    std::filesystem::path path_;
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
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
