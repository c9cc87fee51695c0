/*
 * Makes a fresh folder under the system's temporary folder and deletes it with its contents when
 * the object goes. A filled path_ means there is a folder to delete; remove() empties it, so an
 * early call and the destructor can both run.
 */
#include "temp_dir.hpp"

#include "errors.hpp"

#include <random>

#ifndef _WIN32
#include <cerrno>
#include <cstdlib>
#endif

namespace sfe {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) throw io_error("find the temporary folder", "", ec);
#ifdef _WIN32
    // A random name, created exclusively: create_directory fails on an
    // existing one, so the folder is ours alone.
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The prefix has 19 characters and the two hex numbers 16, so 35 and the terminator fit in
        // 40.
        wchar_t name[40];
        swprintf(name, 40, L"savefile-extractor-%08x%08x", rd(), rd());
        fs::path candidate = base / name;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
        // No error here means the name was taken, so the loop draws another; a real error ends it
        // at once.
        if (ec) throw io_error("create a folder in", base, ec);
    }
    throw io_error("create a folder in", base, std::make_error_code(std::errc::file_exists));
#else
    // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own that can be
    // changed.
    std::string tmpl = (base / "savefile-extractor-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw io_error("create a folder in", base, {errno, std::generic_category()});
    path_ = tmpl;
#endif
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() {
    if (path_.empty()) return;
    // The error is dropped: the destructor calls this and must not throw.
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
}

}  // namespace sfe
