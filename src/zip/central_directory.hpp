// The central directory's records, kept in memory until the archive is
// closed, and cut back when entries are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfe {

class CentralDirectory {
public:
    void append(const std::vector<std::uint8_t>& record);

    std::uint64_t size() const { return size_; }
    // Keeps the first `size` bytes.
    void truncate(std::uint64_t size);
    void clear();

    const std::vector<std::vector<std::uint8_t>>& blocks() const { return blocks_; }

private:
    // Blocks of at most block_size bytes: 100,000 records take their own
    // size in memory, not twice that as one vector growing by doubling would.
    static constexpr std::size_t block_size = 1 << 20;
    std::vector<std::vector<std::uint8_t>> blocks_;
    std::uint64_t size_ = 0;
};

}  // namespace sfe
