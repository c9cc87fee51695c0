/*
 * Collects every path below a folder, sorts them and appends one record for each to a single
 * string, so the order in which the file system lists entries does not affect the result.
 */
#include "support/tree_digest.hpp"

#include "support/scratch_dir.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

namespace sfe::test {

namespace fs = std::filesystem;

std::string tree_digest(const fs::path& root) {
    std::vector<fs::path> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    std::ostringstream out;
    for (const fs::path& p : paths) {
        // Asks about the entry itself; a status that follows links would report the target's type,
        // and the symlink branch below would not be taken.
        fs::file_status st = fs::symlink_status(p);
        out << fs::relative(p, root).generic_string() << " type " << int(st.type()) << " perms "
            << int(st.permissions());
        if (st.type() == fs::file_type::regular) {
            out << " size " << fs::file_size(p) << " time " << fs::last_write_time(p).time_since_epoch().count()
                << " bytes " << read_file(p);
        } else if (st.type() == fs::file_type::directory) {
            out << " time " << fs::last_write_time(p).time_since_epoch().count();
        } else if (st.type() == fs::file_type::symlink) {
            out << " to " << fs::read_symlink(p).string();
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace sfe::test
