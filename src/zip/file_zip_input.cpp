/*
 * Serves reads at absolute offsets from one open file, held to the size taken when it was opened.
 */
#include "zip/file_zip_input.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/interrupt.hpp"

#include <stdexcept>

namespace sfe {

// `path` is moved from first, so the file is opened through path_, which is declared before file_.
FileZipInput::FileZipInput(std::filesystem::path path)
    : path_(std::move(path)), file_(std::make_unique<InputFile>(path_)), size_(file_->size()) {}

FileZipInput::~FileZipInput() = default;

void FileZipInput::read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
    // Comparing by subtraction avoids offset + n, which could wrap around; n > size_ is ruled out
    // first so that size_ - n cannot.
    if (n > size_ || offset > size_ - n) throw std::out_of_range("read past the end of the archive");
    check_interrupt();
    // A file cut short since it was opened.
    if (file_->read_at(offset, buf, n) != n)
        throw Error(ErrorKind::Io, "cannot read \"" + path_text(path_) + "\": it changed while it was read");
}

}  // namespace sfe
