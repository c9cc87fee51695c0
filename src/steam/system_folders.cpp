/*
 * Fills one SystemFolders from the running system, by one of two branches: known folders, registry
 * and an environment variable on Windows, or the home and XDG variables elsewhere. Each branch
 * leaves the other's fields at their defaults. Values that are not there stay empty or unset
 * instead of raising an error here, so users of the struct test for that.
 */
#include "steam/system_folders.hpp"

#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/registry.hpp"
#include "platform/system.hpp"
#include "text.hpp"

namespace sfe::steam {

namespace fs = std::filesystem;

namespace {

// An environment variable holding an absolute path; empty otherwise (the
// XDG rule: a relative value is ignored).
fs::path absolute_from_environment(const char* name) {
    std::optional<std::string> value = platform::environment_variable(name);
    if (!value || value->empty()) return {};
    fs::path path = path_from_utf8(*value);
    return path.is_absolute() ? path : fs::path();
}

fs::path known(platform::KnownFolder folder) {
    return platform::known_folder(folder).value_or(fs::path());
}

}  // namespace

SystemFolders this_system() {
    SystemFolders out;
    out.windows = platform::windows;
    if (out.windows) {
        using platform::KnownFolder;
        out.documents = known(KnownFolder::documents);
        out.roaming_app_data = known(KnownFolder::roaming_app_data);
        out.local_app_data = known(KnownFolder::local_app_data);
        out.local_low = known(KnownFolder::local_app_data_low);
        out.saved_games = known(KnownFolder::saved_games);
        using platform::RegistryRoot;
        out.steam_path = platform::registry_text(RegistryRoot::current_user, "Software\\Valve\\Steam", "SteamPath");
        out.install_path_wow64 =
            platform::registry_text(RegistryRoot::local_machine, "SOFTWARE\\Wow6432Node\\Valve\\Steam", "InstallPath");
        out.install_path =
            platform::registry_text(RegistryRoot::local_machine, "SOFTWARE\\Valve\\Steam", "InstallPath");
        // The empty path is turned into an unset optional, because steam_folder_places appends
        // "Steam" to whatever the field holds, and an empty path would become the relative
        // "Steam".
        fs::path program_files = absolute_from_environment("ProgramFiles(x86)");
        if (!program_files.empty()) out.program_files_x86 = program_files;
        return out;
    }
    out.home = absolute_from_environment("HOME");
    out.xdg_data_home = absolute_from_environment("XDG_DATA_HOME");
    out.xdg_config_home = absolute_from_environment("XDG_CONFIG_HOME");
    // The defaults come after the variables are read, so an absolute value wins. With
    // HOME=/home/me and XDG_DATA_HOME=data, the relative value is dropped and the result is
    // /home/me/.local/share. Without a home both may stay empty.
    if (!out.home.empty()) {
        if (out.xdg_data_home.empty()) out.xdg_data_home = out.home / ".local" / "share";
        if (out.xdg_config_home.empty()) out.xdg_config_home = out.home / ".config";
    }
    return out;
}

}  // namespace sfe::steam
