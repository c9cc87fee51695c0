#include "binary/byte_reader.hpp"

#include "errors.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <cstring>

namespace sfe {

namespace {
constexpr std::size_t buffer_size = 64 * 1024;
}

std::string FieldName::text() const {
    std::string t;
    if (record_) t = std::string(record_) + " " + std::to_string(index_) + " ";
    return t + name_ + suffix_;
}

ByteReader::ByteReader(const std::filesystem::path& path)
    : ByteReader(std::make_unique<InputFile>(path)) {}

// The file names itself, only when a message needs it.
ByteReader::ByteReader(std::unique_ptr<InputFile> file) : file_(std::move(file)) {
    size_ = file_->size();
    // Most file lists are a few hundred bytes: no 64 KiB buffer for them.
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, std::max<std::uint64_t>(size_, 1))));
}

ByteReader::ByteReader(std::span<const std::uint8_t> data, std::filesystem::path name)
    : name_(std::move(name)), window_(data), size_(data.size()) {}

ByteReader::~ByteReader() = default;

void ByteReader::fail(const std::string& what) const { fail_at(offset_, what); }

std::filesystem::path ByteReader::name() const { return file_ ? file_->path() : name_; }

void ByteReader::fail_at(std::uint64_t offset, const std::string& what) const {
    throw format_error(name(), offset, what, file_ ? DataSource::file : DataSource::memory);
}

// Copies up to n bytes (out may be null to discard them); returns how many
// were there. A file that turns out shorter than its size said ends the data.
std::size_t ByteReader::take(std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (window_.empty()) {
            if (!file_ || offset_ >= size_) break;
            std::size_t got = file_->read(buffer_.data(), buffer_.size());
            if (got == 0) {
                size_ = offset_;
                break;
            }
            window_ = std::span<const std::uint8_t>(buffer_.data(), got);
        }
        std::size_t k = std::min(n - done, window_.size());
        if (out) std::memcpy(out + done, window_.data(), k);
        window_ = window_.subspan(k);
        done += k;
        offset_ += k;
    }
    return done;
}

void ByteReader::exact(std::uint8_t* out, std::size_t n, const FieldName& what) {
    // The bounds check cannot overflow: remaining() never exceeds size_.
    if (n > remaining()) fail("data ends inside " + what.text());
    std::uint64_t start = offset_;
    if (take(out, n) != n) fail_at(start, "data ends inside " + what.text());
}

std::uint8_t ByteReader::u8(const FieldName& what) {
    std::uint8_t b;
    exact(&b, 1, what);
    return b;
}

std::int32_t ByteReader::i32le(const FieldName& what) {
    std::uint8_t b[4];
    exact(b, 4, what);
    std::uint32_t v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                      std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    return static_cast<std::int32_t>(v);
}

std::uint64_t ByteReader::u64le(const FieldName& what) {
    std::uint8_t b[8];
    exact(b, 8, what);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    return v;
}

void ByteReader::skip(std::uint64_t n) {
    n = std::min(n, remaining());
    while (n > 0) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer_size));
        std::size_t got = take(nullptr, k);
        if (got == 0) break;
        n -= got;
    }
}

std::vector<std::uint8_t> ByteReader::up_to(std::uint64_t n) {
    // Sized by what is there, never by the stated length alone.
    std::size_t k = static_cast<std::size_t>(std::min(n, remaining()));
    std::vector<std::uint8_t> out(k);
    out.resize(take(out.data(), k));
    return out;
}

}  // namespace sfe
