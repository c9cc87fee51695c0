/*
 * Finds a game's folder by reading the manifest in one library and joining its installdir to
 * steamapps/common, once that name has passed the plain-name check. No manifest yields nothing; a
 * manifest without a usable installdir raises an error.
 */
#include "steam/app_manifest.hpp"

#include "errors.hpp"
#include "steam/vdf.hpp"
#include "text.hpp"

#include <string>

namespace sfe::steam {

namespace fs = std::filesystem;

bool is_plain_folder_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return false;
    for (char c : name) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would count as
        // below 0x20 without this cast.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::optional<fs::path> install_folder(const fs::path& library, std::uint32_t app_id) {
    fs::path steamapps = library / "steamapps";
    fs::path manifest_path = steamapps / ("appmanifest_" + std::to_string(app_id) + ".acf");
    std::optional<VdfNode> manifest = read_vdf_file(manifest_path);
    if (!manifest) return std::nullopt;
    const VdfNode* state = manifest->find("AppState");
    std::optional<std::string_view> dir = state ? state->text_of("installdir") : std::nullopt;
    if (!dir) throw Error(ErrorKind::Format, "\"" + path_text(manifest_path) + "\": no installdir");
    // Must come before the join below: appending an absolute path would replace steamapps/common
    // altogether.
    if (!is_plain_folder_name(*dir))
        throw Error(ErrorKind::Format, "\"" + path_text(manifest_path) +
                                           "\": the installdir is not one plain folder name");
    return steamapps / "common" / path_from_utf8(*dir);
}

}  // namespace sfe::steam
