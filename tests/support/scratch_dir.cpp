/*
 * Gives a test its own folder whose destructor restores the owner's access before the temporary
 * folder is removed, and has helpers that read, write and list files, reading and writing by
 * exception on failure.
 */
#include "support/scratch_dir.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sfe::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : path_(dir_.path()) {}

// The body runs before dir_ is destroyed, so access is restored by the time the folder is removed.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Folders without permissions (from access tests) must not stay behind.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // A folder is opened up before increment descends into it; links are skipped because
        // permissions would follow them to their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    // An empty file sets failbit on s here, but str() still returns an empty string.
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code none;
    if (!std::filesystem::exists(folder, none)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace sfe::test
