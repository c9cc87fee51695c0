// An archive file as the input of the archive reader and the archive check.
//
// The platform layer reads a file in order only, so a read further on skips
// the bytes before it by reading them, and a read further back opens the file
// again. The reader and the check ask for the end of the file first and go
// forward from there as far as they can, and the end records and, in most
// archives, the whole central directory lie in the last 64 KiB, which the
// reader reads once; but the entries' data is still read through to reach
// the end. A positioned read in the platform layer would make reading the
// directory alone touch only the directory: read_at() is the one place to
// change then.
#pragma once

#include "zip/zip_input.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace sfe {

class InputFile;

class FileZipInput : public ZipInput {
public:
    // Opens the file: raises IoError when it cannot be opened or is no
    // regular file.
    explicit FileZipInput(std::filesystem::path path);
    ~FileZipInput() override;

    std::uint64_t size() const override { return size_; }
    // Raises IoError when the file cannot be read, or has become shorter or
    // changed its size since it was opened.
    void read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override;
    std::filesystem::path name() const override { return path_; }

private:
    void reopen();
    [[noreturn]] void changed() const;

    std::filesystem::path path_;
    std::unique_ptr<InputFile> file_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;       // where the next read of file_ starts
    std::vector<std::uint8_t> skip_;  // where skipped bytes are read into, once needed
};

}  // namespace sfe
