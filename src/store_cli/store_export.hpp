// savefile-store export: one archive per game and user, from every store
// under a packages root or from one store folder lying anywhere (a backup, a
// copy from another PC). A catalogued game's saves are laid out by its rule;
// any other game's, or any game's when asked for raw, as container/file.
// Nobody is asked anything: problems are reported and the run goes on.
#pragma once

#include "save_archive.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

class Console;

struct ExportRequest {
    std::filesystem::path packages_root;       // read when no store is given
    std::optional<std::filesystem::path> store;  // one store folder, .../wgs
    std::vector<std::string> games;  // titles or package family names; none: every game
    std::vector<std::string> users;  // labels or decimal user ids; none: every user
    bool raw = false;                // container/file for catalogued games too
    std::filesystem::path out;       // where the archives go; empty: the working folder
    // Gamertags of a store given by folder are looked up under this root.
    std::filesystem::path gamertags_root;
};

// The exit statuses of savefile-store's commands (2 is a usage error).
inline constexpr int status_done = 0;     // every archive was written, every store listed
inline constexpr int status_nothing = 1;  // nothing matched, had saves, or was there to list
inline constexpr int status_failed = 3;   // a game, store or user failed; the others were done

// Runs the export: each archive's path on standard output once it is
// flushed, warnings and failures on standard error. Yields the exit status.
// `archive_options.folder` is replaced by the request's output folder.
int export_saves(const ExportRequest& request, Console& console, ArchiveOptions archive_options = {});

}  // namespace sfe
