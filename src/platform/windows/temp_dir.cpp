#ifdef _WIN32

#include "platform/temp_dir.hpp"

#include "errors.hpp"

#include <cwchar>
#include <random>

namespace sfe {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) throw io_error("find the temporary folder", "", ec);
    // A random name, created exclusively: create_directory fails on an
    // existing one, so the folder is ours alone.
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[40];
        swprintf(name, 40, L"savefile-extractor-%08x%08x", rd(), rd());
        fs::path candidate = base / name;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
        if (ec) throw io_error("create a folder in", base, ec);
    }
    throw io_error("create a folder in", base, std::make_error_code(std::errc::file_exists));
}

}  // namespace sfe

#endif
