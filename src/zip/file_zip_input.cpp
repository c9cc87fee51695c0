#include "zip/file_zip_input.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/interrupt.hpp"

#include <algorithm>

namespace sfe {

namespace {
constexpr std::size_t skip_buffer_size = 64 * 1024;
}

FileZipInput::FileZipInput(std::filesystem::path path)
    : path_(std::move(path)), file_(std::make_unique<InputFile>(path_)), size_(file_->size()) {}

FileZipInput::~FileZipInput() = default;

void FileZipInput::changed() const {
    throw Error(ErrorKind::Io, "cannot read \"" + path_text(path_) + "\": it changed while it was read");
}

void FileZipInput::reopen() {
    auto file = std::make_unique<InputFile>(path_);
    if (file->size() != size_) changed();
    file_ = std::move(file);
    position_ = 0;
}

void FileZipInput::read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
    if (n > size_ || offset > size_ - n) throw std::out_of_range("read past the end of the archive");
    if (offset < position_) reopen();
    if (offset > position_ && skip_.empty()) skip_.resize(skip_buffer_size);
    while (position_ < offset) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(offset - position_, skip_.size()));
        if (file_->read(skip_.data(), k) != k) changed();
        position_ += k;
        check_interrupt();
    }
    if (file_->read(buf, n) != n) changed();
    position_ += n;
}

}  // namespace sfe
