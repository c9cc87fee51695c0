/*
 * Makes the temporary folder with mkdtemp, which chooses a free name and creates the folder in one
 * step.
 */
#ifndef _WIN32

#include "platform/temp_dir.hpp"

#include "errors.hpp"

#include <cerrno>
#include <cstdlib>

namespace sfe {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) throw io_error("find the temporary folder", "", ec);
    std::string tmpl = (base / "savefile-extractor-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw io_error("create a folder in", base, {errno, std::generic_category()});
    // mkdtemp has written the chosen letters over the X's in tmpl itself.
    path_ = tmpl;
}

}  // namespace sfe

#endif
