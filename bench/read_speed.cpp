// The floor of reading a file for the Windows build under Wine: the file read
// front to back through the platform layer (ReadFile on Windows, read on
// Linux), 1 MiB at a time, and nothing done with the bytes. Wine's own
// programs are no fair floor: `cmd /c copy` to NUL need not read at all.
//
//   bench-read FILE
//
// Prints the bytes read and the seconds the reading took, without the
// program's start.
#include "platform/file.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-read FILE\n");
        return 2;
    }
    try {
        sfe::InputFile file{std::filesystem::path(argv[1])};
        std::vector<unsigned char> buffer(1 << 20);
        const auto start = std::chrono::steady_clock::now();
        unsigned long long total = 0;
        for (std::size_t got; (got = file.read(buffer.data(), buffer.size())) > 0;) total += got;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%llu bytes in %.3f s\n", total, took.count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-read: %s\n", e.what());
        return 1;
    }
    return 0;
}
