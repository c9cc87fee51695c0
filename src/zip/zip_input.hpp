// Where the archive reader and the archive check read an archive from: the
// archive file (file_zip_input.hpp), or bytes in memory for tests and the fuzz
// target. Both readers read at offsets they have checked against size()
// themselves, and move forward through the file almost always: the end
// records and the central directory once, then, for the check, the entries
// from the front.
#pragma once

#include "errors.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>

namespace sfe {

class ZipInput {
public:
    virtual ~ZipInput() = default;

    // The archive's size in bytes, fixed when it was opened.
    virtual std::uint64_t size() const = 0;
    // Copies the n bytes at `offset` into buf. The caller keeps within
    // size(); a file that turns out shorter raises IoError.
    virtual void read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n) = 0;
    // The archive, for messages.
    virtual std::filesystem::path name() const = 0;
    // Whether name() is a file on disk or stands for bytes in memory.
    virtual DataSource source() const { return DataSource::file; }
};

// Bytes in memory, which must outlive the input; `name` stands for the file
// in messages.
class MemoryZipInput : public ZipInput {
public:
    MemoryZipInput(std::span<const std::uint8_t> bytes, std::filesystem::path name)
        : bytes_(bytes), name_(std::move(name)) {}

    std::uint64_t size() const override { return bytes_.size(); }
    void read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
        // The readers check every offset before they read: one outside is a
        // fault of theirs, not of the archive.
        if (n > bytes_.size() || offset > bytes_.size() - n) throw std::out_of_range("read past the bytes");
        if (n > 0) std::memcpy(buf, bytes_.data() + offset, n);
    }
    std::filesystem::path name() const override { return name_; }
    DataSource source() const override { return DataSource::memory; }

private:
    std::span<const std::uint8_t> bytes_;
    std::filesystem::path name_;
};

}  // namespace sfe
