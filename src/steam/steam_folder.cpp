/*
 * Builds an ordered list of candidate folders from a SystemFolders value, then returns the first
 * one that is a folder on disk. Building the list uses only the values in the struct; the disk is
 * looked at in the search, one place at a time.
 */
#include "steam/steam_folder.hpp"

#include "platform/file_kind.hpp"
#include "text.hpp"

namespace sfe::steam {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return platform::file_kind(path, ec) == platform::FileKind::folder;
}

// A path from the registry: absolute, in either slash.
void add_registry_place(std::vector<fs::path>& places, const std::optional<std::string>& text) {
    // A missing, empty, non-UTF-8 or relative value adds no place, and the next candidate moves
    // up.
    if (!text || text->empty() || !is_valid_utf8(*text)) return;
    fs::path path = path_from_utf8(*text);
    if (path.is_absolute()) places.push_back(path.make_preferred());
}

}  // namespace

std::vector<fs::path> steam_folder_places(const SystemFolders& system) {
    std::vector<fs::path> places;
    if (system.windows) {
        add_registry_place(places, system.steam_path);
        add_registry_place(places, system.install_path_wow64);
        add_registry_place(places, system.install_path);
        if (system.program_files_x86) places.push_back(*system.program_files_x86 / "Steam");
    } else if (!system.home.empty()) {
        // Without a home no place is added, since joining to an empty path would give places
        // relative to the working directory.
        const fs::path& home = system.home;
        places.push_back(home / ".steam" / "steam");
        places.push_back(home / ".local" / "share" / "Steam");
        places.push_back(home / ".steam" / "root");
        places.push_back(home / ".steam" / "debian-installation");
        places.push_back(home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam");
    }
    return places;
}

std::optional<fs::path> find_steam_folder(const SystemFolders& system, const std::optional<fs::path>& chosen,
                                          std::vector<fs::path>& looked_at) {
    std::vector<fs::path> places = chosen ? std::vector<fs::path>{*chosen} : steam_folder_places(system);
    for (const fs::path& place : places) {
        // Appended before the check, so on success the folder found is the last entry, and entries
        // the caller already had stay.
        looked_at.push_back(place);
        if (is_folder(place)) return place;
    }
    return std::nullopt;
}

}  // namespace sfe::steam
