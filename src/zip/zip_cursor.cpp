/*
 * Serves a bounded stretch of an archive, forward only, from a window refilled from the input once
 * it is empty. window_ holds the bytes starting at pos_, so both move together, and neither
 * reaches past end_. Lengths are checked before anything moves, so a ZipFault from copy, text or
 * skip leaves the cursor in place.
 */
#include "zip/zip_cursor.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sfe {

ZipCursor::ZipCursor(ZipInput& in, std::uint64_t begin, std::uint64_t end, std::span<std::uint8_t> buffer,
                     const char* end_name)
    : in_(in), pos_(begin), end_(end), buffer_(buffer), end_name_(end_name) {}

void ZipCursor::fail_at(std::uint64_t offset, const std::string& what) const { throw ZipFault{offset, what}; }

void ZipCursor::need(std::uint64_t n, const FieldName& what) const {
    // Cannot overflow: pos_ never passes end_.
    if (n > end_ - pos_) fail_at(pos_, what.text() + " runs past " + end_name_);
}

void ZipCursor::fill() {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - pos_));
    in_.read_at(pos_, buffer_.data(), k);
    // Set only after read_at returns: if that throws, the window stays empty and pos_ unmoved.
    window_ = std::span<const std::uint8_t>(buffer_.data(), k);
}

// Returns an empty span at the end instead of raising, so a loop counting down by part sizes must
// check remaining() first or it never finishes.
std::span<const std::uint8_t> ZipCursor::chunk(std::uint64_t max) {
    if (window_.empty() && pos_ < end_) fill();
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(max, window_.size()));
    std::span<const std::uint8_t> part = window_.first(k);
    window_ = window_.subspan(k);
    pos_ += k;
    return part;
}

void ZipCursor::copy(std::uint8_t* out, std::size_t n, const FieldName& what) {
    need(n, what);
    while (n > 0) {
        std::span<const std::uint8_t> part = chunk(n);
        std::memcpy(out, part.data(), part.size());
        out += part.size();
        n -= part.size();
    }
}

std::string ZipCursor::text(std::size_t n, const FieldName& what) {
    need(n, what);  // before the string is sized by n
    std::string s(n, '\0');
    copy(reinterpret_cast<std::uint8_t*>(s.data()), n, what);
    return s;
}

void ZipCursor::skip(std::uint64_t n, const FieldName& what) {
    need(n, what);
    if (n <= window_.size()) {
        window_ = window_.subspan(static_cast<std::size_t>(n));
    } else {
        // With 100 bytes in the window, skipping 300 drops them and passes the other 200 unread.
        window_ = {};  // the next read starts at the new place
    }
    pos_ += n;
}

void ZipCursor::skip_to(std::uint64_t offset, const FieldName& what) {
    // Unsigned, offset - pos_ would wrap to a huge length.
    if (offset < pos_) throw std::logic_error("ZipCursor::skip_to goes back");
    skip(offset - pos_, what);
}

}  // namespace sfe
