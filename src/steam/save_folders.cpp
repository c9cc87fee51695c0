#include "steam/save_folders.hpp"

namespace sfe::steam {

SaveFolderSearch find_save_folders(const SteamVersion&, const SteamOptions&) {
    return {};
}

bool steam_is_running() {
    return false;
}

}  // namespace sfe::steam
