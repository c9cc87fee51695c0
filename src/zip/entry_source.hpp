// Where an archive entry's bytes come from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace sfe {

class EntrySource {
public:
    virtual ~EntrySource() = default;
    // The size announced before the copy. The writer decides from it whether
    // the entry needs ZIP64 sizes; the size stored is what was read.
    virtual std::uint64_t size() = 0;
    // Reads up to n bytes; fewer only at the end, 0 once there.
    virtual std::size_t read(std::uint8_t* buf, std::size_t n) = 0;
};

// Bytes in memory, which must outlive the source.
class MemorySource : public EntrySource {
public:
    MemorySource(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t size() override { return size_; }
    std::size_t read(std::uint8_t* buf, std::size_t n) override {
        std::size_t k = std::min(n, size_ - pos_);
        std::copy(data_ + pos_, data_ + pos_ + k, buf);
        pos_ += k;
        return k;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace sfe
