// A program that only waits (a minute at most), for tests that need a
// running process of a given name: copied under that name and started.
#include <chrono>
#include <thread>

int main() {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}
