// The window: shows it, runs its message loop until it is closed, and
// yields the exit status.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>

namespace sfe::window {

// `packages_root`: where the Xbox app keeps its games' stores (nothing when
// LOCALAPPDATA is not set); gamertags of a copy of a store are looked up
// under `gamertags_root`.
int run_main_window(HINSTANCE instance, std::optional<std::filesystem::path> packages_root,
                    std::filesystem::path gamertags_root);

}  // namespace sfe::window
