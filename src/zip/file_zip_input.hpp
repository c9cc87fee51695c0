// An archive file as the input of the archive reader and the archive check:
// each read goes to its place in the file, so that reading the directory
// alone touches only the directory and the end records.
#pragma once

#include "zip/zip_input.hpp"

#include <filesystem>
#include <memory>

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
    std::filesystem::path path_;
    std::unique_ptr<InputFile> file_;
    std::uint64_t size_ = 0;
};

}  // namespace sfe
