// The extraction run: the console dialogue, the loop over games and users,
// and the one place where a game's failures are caught and reported.
#pragma once

#include "save_archive.hpp"

#include <filesystem>

namespace sfe {

class Console;

// The whole run against a packages root; yields the exit status: 0 after the
// closing prompt, 1 when no catalogued game is installed. A failure outside a
// game's turn is raised.
int run(Console& console, const std::filesystem::path& packages_root,
        const ArchiveOptions& archive_options = {});

// The program: the standard streams, the packages root from LOCALAPPDATA,
// and a report plus a non-zero status for a failure that escapes the run.
int run_program();

}  // namespace sfe
