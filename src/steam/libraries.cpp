/*
 * Turns a parsed libraryfolders.vdf into a list of folders and puts Steam's own folder before
 * them, dropping repeats. Problems with the list are appended to the caller's warnings, so that a
 * bad entry does not cost the good ones.
 */
#include "steam/libraries.hpp"

#include "errors.hpp"
#include "platform/long_path.hpp"
#include "text.hpp"

namespace sfe::steam {

namespace fs = std::filesystem;

namespace {

bool is_number(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::vector<fs::path> listed_libraries(const VdfNode& library_folders, std::vector<std::string>& warnings) {
    std::vector<fs::path> out;
    const VdfNode* root = library_folders.find("libraryfolders");
    if (!root || !root->block) {
        warnings.push_back("libraryfolders.vdf has no list of libraries");
        return out;
    }
    for (const VdfNode& entry : root->entries) {
        if (!is_number(entry.key)) continue;  // the old form's statistics and the like
        std::optional<std::string_view> text;
        // The form is chosen for each entry, not for the file: a block holds its path under
        // "path", a bare value is the path.
        if (entry.block) text = entry.text_of("path");
        else text = entry.text;
        if (!text) {
            warnings.push_back("libraryfolders.vdf: library " + entry.key + " has no path");
            continue;
        }
        // Text that is not UTF-8 becomes an empty path, so that the check below refuses it with
        // the same warning as a relative one.
        fs::path path = is_valid_utf8(*text) ? path_from_utf8(*text) : fs::path();
        if (path.empty() || !path.is_absolute()) {
            warnings.push_back("libraryfolders.vdf: library " + entry.key + " has a path that is not absolute: " +
                               std::string(*text));
            continue;
        }
        out.push_back(path.make_preferred());
    }
    return out;
}

std::vector<fs::path> steam_libraries(const fs::path& steam, std::vector<std::string>& warnings) {
    // Steam's folder must stay first: the search for save folders treats the elements after it as
    // the listed libraries.
    std::vector<fs::path> out{steam};
    std::vector<fs::path> listed;
    try {
        if (std::optional<VdfNode> file = read_vdf_file(steam / "steamapps" / "libraryfolders.vdf"))
            listed = listed_libraries(*file, warnings);
    } catch (const Error& e) {
        warnings.push_back(std::string("Steam's list of libraries cannot be read: ") + e.what());
    }
    for (const fs::path& library : listed) {
        bool known = false;
        // Compares with the folders kept so far, so a listed entry for Steam's own folder is
        // dropped too.
        for (const fs::path& seen : out) known = known || same_folder(seen, library);
        if (!known) out.push_back(library);
    }
    return out;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    // The text is compared first because equivalent fails for folders that do not exist; two equal
    // paths to a missing folder still match here.
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code ec;
    return fs::equivalent(platform::native_path(a), platform::native_path(b), ec) && !ec;
}

}  // namespace sfe::steam
