// An archive writer's sink that keeps the archive in memory, for tests and
// the fuzz corpus that read what the writer wrote.
#pragma once

#include "zip/sink.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace sfe::test {

class MemorySink : public ZipSink {
public:
    void write(const void* buf, std::size_t n) override {
        const auto* p = static_cast<const std::uint8_t*>(buf);
        bytes.insert(bytes.end(), p, p + n);
    }
    void write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        if (offset > bytes.size() || n > bytes.size() - offset) throw std::out_of_range("write_at past the end");
        const auto* p = static_cast<const std::uint8_t*>(buf);
        std::copy(p, p + n, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    void truncate(std::uint64_t size) override { bytes.resize(static_cast<std::size_t>(size)); }
    std::uint64_t position() const override { return bytes.size(); }
    void flush() override {}

    std::vector<std::uint8_t> bytes;
};

}  // namespace sfe::test
