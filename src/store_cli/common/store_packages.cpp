/*
 * Lists the packages root and probes each folder in it for a save store. An entry ends up as a
 * package with a store, as a package with an error text, or is dropped without a word when it
 * plainly has no store.
 */
#include "store_cli/common/store_packages.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/folder_listing.hpp"
#include "platform/text_encoding.hpp"
#include "store/user_folders.hpp"

#include <algorithm>

namespace sfe {

std::vector<PackageStore> store_packages(const std::filesystem::path& root) {
    if (platform::file_kind(root) == platform::FileKind::absent) return {};
    std::vector<PackageStore> packages;
    for (const platform::FolderEntry& entry : platform::list_folder(root)) {
        std::string package = path_text(entry.path.filename());
        // Links with a missing target and failed lookups are reported before the folder test,
        // which would otherwise drop them silently.
        if (entry.dangling_link) {
            packages.push_back({std::move(package), "\"" + display_path(entry.path) + "\" is a link whose target is missing"});
            continue;
        }
        if (entry.error) {
            packages.push_back({std::move(package), "cannot examine \"" + display_path(entry.path) +
                                                        "\": " + platform::system_message(entry.error)});
            continue;
        }
        if (!entry.is_folder) continue;
        std::error_code ec;
        std::filesystem::path store = save_store_path(root, package);
        platform::FileKind kind = platform::file_kind(store, ec);
        // The error is tested first, because the kind means nothing when the lookup failed.
        if (ec)
            packages.push_back({std::move(package),
                                "cannot examine \"" + display_path(store) + "\": " + platform::system_message(ec)});
        else if (kind == platform::FileKind::folder)
            packages.push_back({std::move(package), std::nullopt});
    }
    // The order is by character value, so upper-case ASCII names come before lower-case ones.
    std::sort(packages.begin(), packages.end(),
              [](const PackageStore& a, const PackageStore& b) { return a.package < b.package; });
    return packages;
}

}  // namespace sfe
