/*
 * Packs records into reserved blocks and cuts them from the back, with size_ kept equal to the sum
 * of the block sizes.
 */
#include "zip/central_directory.hpp"

#include <algorithm>

namespace sfe {

void CentralDirectory::append(const std::vector<std::uint8_t>& record) {
    // A record is never split between blocks; one larger than block_size gets a block of its own
    // length.
    if (blocks_.empty() || blocks_.back().size() + record.size() > blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(block_size, record.size()));
    }
    blocks_.back().insert(blocks_.back().end(), record.begin(), record.end());
    size_ += record.size();
}

void CentralDirectory::truncate(std::uint64_t size) {
    // Whole blocks go while the rest still covers `size`: with blocks of 10 and 5 bytes,
    // truncate(12) pops none and trims the last to 2.
    while (!blocks_.empty() && size_ - blocks_.back().size() >= size && size_ > size) {
        size_ -= blocks_.back().size();
        blocks_.pop_back();
    }
    if (size_ > size) {
        blocks_.back().resize(blocks_.back().size() - static_cast<std::size_t>(size_ - size));
        size_ = size;
    }
}

void CentralDirectory::clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
}

}  // namespace sfe
