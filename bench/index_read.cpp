// Times reading a user's container index and file lists, the way the program
// does before it writes anything:
//
//   bench-index-read [--runs N] USER_DIR...
//
// One untimed read of each folder warms the page cache; then N rounds
// (default 7) read each folder once in turn, so that every folder sees the
// same conditions. Prints one line per folder:
//   containers=<count> median_s=<seconds> min_s=<seconds>
#include "console.hpp"
#include "run.hpp"
#include "store/container_index.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::size_t read_once(const std::filesystem::path& dir) {
    // Any prompt (a store out of sync) gets its Enter; the output is dropped.
    std::istringstream in(std::string(1000, '\n'));
    std::ostringstream out, err;
    sfe::StreamConsole console(in, out, err);
    return sfe::read_user_containers(dir, sync_warnings_to(console)).containers.size();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::vector<std::filesystem::path> dirs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else dirs.emplace_back(arg);
    }
    if (dirs.empty()) {
        std::fprintf(stderr, "usage: bench-index-read [--runs N] USER_DIR...\n");
        return 2;
    }
    try {
        std::vector<std::size_t> counts;
        for (const auto& dir : dirs) counts.push_back(read_once(dir));
        std::vector<std::vector<double>> times(dirs.size());
        for (int r = 0; r < runs; ++r) {
            for (std::size_t i = 0; i < dirs.size(); ++i) {
                auto start = std::chrono::steady_clock::now();
                std::size_t n = read_once(dirs[i]);
                times[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                if (n != counts[i]) throw std::runtime_error("the container count changed between reads");
            }
        }
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            std::vector<double>& t = times[i];
            std::sort(t.begin(), t.end());
            std::printf("containers=%zu median_s=%.6f min_s=%.6f\n", counts[i], t[t.size() / 2], t.front());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-index-read: %s\n", e.what());
        return 1;
    }
    return 0;
}
