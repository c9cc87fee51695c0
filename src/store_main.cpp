#include "store_cli/store_program.hpp"

#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows/wide_text.hpp"

// The arguments as Windows hands them over, UTF-16, whatever the code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(sfe::platform::from_wide(argv[i]));
    return sfe::store_program(args);
}
#else
int main(int argc, char** argv) { return sfe::store_program(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
