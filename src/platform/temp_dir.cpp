/*
 * Removes the temporary folder; the cleared path makes a second call, such as the destructor's, do
 * nothing.
 */
#include "platform/temp_dir.hpp"

#include "platform/long_path.hpp"

namespace sfe {

TempDir::~TempDir() { remove(); }

void TempDir::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(platform::native_path(path_), ec);
    path_.clear();
}

}  // namespace sfe
