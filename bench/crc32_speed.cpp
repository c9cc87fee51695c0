// The CRC-32's speed, ours (zip/crc32.hpp) against zlib's crc32, on a buffer
// in memory: no file, no page cache. Built natively and for Windows (run the
// .exe under scripts/wine-run), so both builds' speed can be seen.
//
//   bench-crc32 [MiB] [rounds]     (default 256 MiB, 5 rounds)
//
// Prints the GB/s (10^9 bytes a second) of each's fastest round, the one
// least disturbed by other work on the machine.
#include "zip/crc32.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<std::uint8_t> data(mib << 20);
    std::uint32_t x = 1;
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);

    auto measure = [&](auto crc_of) {
        std::vector<double> rates;
        std::uint32_t crc = 0;
        for (int r = 0; r < rounds; ++r) {
            const auto start = std::chrono::steady_clock::now();
            crc = crc_of();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            rates.push_back(double(data.size()) / 1e9 / took.count());
        }
        return std::make_pair(*std::max_element(rates.begin(), rates.end()), crc);
    };
    // In reads of 1 MiB, as the programs read files.
    constexpr std::size_t piece = 1 << 20;
    const auto ours = measure([&] {
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < data.size(); at += piece)
            crc = sfe::crc32_update(crc, data.data() + at, std::min(piece, data.size() - at));
        return crc;
    });
    const auto zlib = measure([&] {
        uLong crc = crc32(0, nullptr, 0);
        for (std::size_t at = 0; at < data.size(); at += piece)
            crc = crc32_z(crc, data.data() + at, std::min(piece, data.size() - at));
        return static_cast<std::uint32_t>(crc);
    });
    if (ours.second != zlib.second) {
        std::fprintf(stderr, "bench-crc32: the CRC-32s differ: %08x, zlib %08x\n", ours.second, zlib.second);
        return 1;
    }
    std::printf("CRC-32 of %zu MiB in memory, fastest of %d: ours %.2f GB/s (%s), zlib %s %.2f GB/s, ratio %.2f\n", mib,
                rounds, ours.first, sfe::crc32_folds() ? "carry-less multiplication" : "zlib's tables", zlibVersion(),
                zlib.first, ours.first / zlib.first);
    return 0;
}
