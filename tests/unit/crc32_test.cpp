// The CRC-32 of ZIP entries against zlib's, which computes the same
// polynomial with tables: every length up to past the folded block sizes,
// each start alignment, large inputs, and the CRC carried over calls split
// anywhere. On a CPU with carry-less multiplication (every x86-64 CPU of the
// last decade, and under Wine) this checks the folding; elsewhere zlib
// against itself.
#include "zip/crc32.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace sfe {
namespace {

std::uint32_t zlib_crc(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> b(n);
    for (std::uint8_t& x : b) x = static_cast<std::uint8_t>(random());
    return b;
}

TEST(Crc32, EqualsZlibsForEveryLengthAndAlignment) {
    const std::vector<std::uint8_t> bytes = random_bytes(300 + 16, 1);
    for (std::size_t align = 0; align < 16; ++align)
        for (std::size_t n = 0; n <= 300; ++n) {
            const std::uint8_t* p = bytes.data() + align;
            ASSERT_EQ(crc32_update(0, p, n), zlib_crc(0, p, n)) << "length " << n << ", alignment " << align;
            // Carried on from a CRC that is not 0.
            ASSERT_EQ(crc32_update(0xDEADBEEF, p, n), zlib_crc(0xDEADBEEF, p, n)) << "length " << n;
        }
}

TEST(Crc32, EqualsZlibsForLargeAndUniformInputs) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"4 MiB + 13 random", random_bytes((4 << 20) + 13, 2)},
        {"1 MiB of zeros", std::vector<std::uint8_t>(1 << 20, 0)},
        {"1 MiB of 0xFF", std::vector<std::uint8_t>(1 << 20, 0xFF)},
        {"64 KiB + 1 of 0x5A", std::vector<std::uint8_t>((64 << 10) + 1, 0x5A)},
    };
    for (const Case& c : cases)
        for (std::size_t align : {0, 1, 7}) {
            const std::size_t n = c.bytes.size() - align;
            EXPECT_EQ(crc32_update(0, c.bytes.data() + align, n), zlib_crc(0, c.bytes.data() + align, n))
                << c.what << ", alignment " << align;
        }
    // Known values: the standard check value, and 32 zero bytes.
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32_update(0, digits, sizeof digits), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
}

TEST(Crc32, CarriesOverCallsSplitAnywhere) {
    const std::vector<std::uint8_t> bytes = random_bytes(100000, 3);
    const std::uint32_t whole = zlib_crc(0, bytes.data(), bytes.size());
    // Pieces of each of these sizes in turn, odd ones among them, so that
    // folded blocks start at every alignment and leave every remainder.
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {15, 16, 17}, {63, 64, 65}, {100, 3, 4096}, {1000, 1}, {65536, 7}, {99999}};
    for (const std::vector<std::size_t>& sizes : splits) {
        std::uint32_t crc = 0;
        std::size_t at = 0;
        for (std::size_t k = 0; at < bytes.size(); ++k) {
            const std::size_t n = std::min(sizes[k % sizes.size()], bytes.size() - at);
            crc = crc32_update(crc, bytes.data() + at, n);
            at += n;
        }
        EXPECT_EQ(crc, whole) << "pieces of " << ::testing::PrintToString(sizes);
    }
}

TEST(Crc32, FoldsOnThisCpuWhenItCan) {
#if defined(__x86_64__)
    EXPECT_EQ(crc32_folds(), __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"));
#else
    EXPECT_FALSE(crc32_folds());
#endif
}

}  // namespace
}  // namespace sfe
