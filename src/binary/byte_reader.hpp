// The one reader for binary files, the store's and the archives' alike:
// little-endian fields read in order, each bounds-checked in one place. A failure names the file, the byte
// offset and the field being read. Nothing is allocated in proportion to a
// count or length stated in the data, only to the bytes that are there.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sfe {

class InputFile;

// What a read is for, as messages name it: "file count", or a field of a
// numbered record, "container record 3 name length". Put together only when
// a read fails, not for every field read.
class FieldName {
public:
    FieldName(const char* name) : name_(name) {}  // NOLINT: implicit on purpose
    FieldName(const char* record, std::int64_t index, const char* name)
        : record_(record), index_(index), name_(name) {}
    // The same name with words after it (" length"); one such suffix at most.
    FieldName operator+(const char* suffix) const {
        FieldName f = *this;
        f.suffix_ = suffix;
        return f;
    }
    std::string text() const;

private:
    const char* record_ = nullptr;
    std::int64_t index_ = 0;
    const char* name_;
    const char* suffix_ = "";
};

class ByteReader {
public:
    // Reads a file in order through a fixed buffer.
    explicit ByteReader(const std::filesystem::path& path);
    // Reads a file opened already.
    explicit ByteReader(std::unique_ptr<InputFile> file);
    // Reads bytes in memory; `name` stands for the file in messages.
    ByteReader(std::span<const std::uint8_t> data, std::filesystem::path name);
    ~ByteReader();

    std::uint64_t offset() const { return offset_; }
    std::uint64_t size() const { return size_; }
    std::uint64_t remaining() const { return size_ - offset_; }
    std::filesystem::path name() const;

    // Fixed-size fields: the data ending inside one is a failure.
    std::uint8_t u8(const FieldName& what);
    std::int32_t i32le(const FieldName& what);
    std::uint64_t u64le(const FieldName& what);
    void exact(std::uint8_t* out, std::size_t n, const FieldName& what);

    // Stretches whose end may lie past the end of the data: they take the
    // bytes that are there.
    void skip(std::uint64_t n);
    std::vector<std::uint8_t> up_to(std::uint64_t n);

    // A failure at the current offset.
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void fail_at(std::uint64_t offset, const std::string& what) const;

private:
    std::size_t take(std::uint8_t* out, std::size_t n);

    std::filesystem::path name_;
    std::unique_ptr<InputFile> file_;
    std::vector<std::uint8_t> buffer_;
    std::span<const std::uint8_t> window_;  // unread bytes in memory
    std::uint64_t offset_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace sfe
