// Small archives written by our writer into memory, for the tests of the
// archive reader and the archive check.
#pragma once

#include "support/memory_sink.hpp"
#include "zip/zip_writer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace sfe::test {

struct Sample {
    std::string name;
    std::string data;
};

// The time every sample entry carries: 2024-03-05 14:07:08.
inline constexpr DosDateTime sample_time{0x5865, 0x70E4};

inline std::vector<std::uint8_t> written(const std::vector<Sample>& samples, ZipLimits limits = {}) {
    MemorySink sink;
    ZipWriter zip(sink, limits);
    for (const Sample& s : samples) zip.add_bytes(s.name, s.data.data(), s.data.size(), sample_time);
    zip.finish();
    return sink.bytes;
}

// Entry 0 "a.txt" (11 bytes), entry 1 "Saves/é.bin" (300 bytes, its name
// UTF-8: bit 11), entry 2 "empty".
inline const std::vector<Sample> three = {
    {"a.txt", "hello world"},
    {"Saves/\xC3\xA9.bin", std::string(300, 'x')},
    {"empty", ""},
};

}  // namespace sfe::test
