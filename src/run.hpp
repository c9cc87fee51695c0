// The extraction run: the console dialogue, the loop over games and users,
// and the one place where a game's failures are caught and reported.
#pragma once

#include "save_archive.hpp"
#include "store/container_index.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace sfe {

class Console;

// The dialogue of the store's warnings, each followed by a wait for Enter:
// the problems of a store whose sync may not be complete, and backups in a
// game's store.
void print_sync_warning(Console& console, const std::string& title);
std::string sync_warning_title(const StoreProblem& problem);
ProblemHandler sync_warnings_to(Console& console);
std::function<void()> backups_warning_to(Console& console);

// The whole run against a packages root; yields the exit status: 0 after the
// closing prompt, 1 when no catalogued game is installed. A failure outside a
// game's turn is raised.
int run(Console& console, const std::filesystem::path& packages_root,
        const ArchiveOptions& archive_options = {});

// The program: the standard streams, the packages root from LOCALAPPDATA,
// and a report plus a non-zero status for a failure that escapes the run.
int run_program();

}  // namespace sfe
