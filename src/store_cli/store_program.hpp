// savefile-store: the command line's commands run against the store
// readers, with the console for output only (it never waits for input).
#pragma once

#include "save_archive.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

class Console;

// Runs one command line (without the program name, UTF-8) and yields the
// exit status. `default_root` stands for %LOCALAPPDATA%\Packages (nothing
// when LOCALAPPDATA is not set); gamertags of a store given by folder are
// looked up under `gamertags_root`.
int run_store_command(const std::vector<std::string>& args, Console& console,
                      const std::optional<std::filesystem::path>& default_root,
                      const std::filesystem::path& gamertags_root, const ArchiveOptions& archive_options = {});

// The program: the standard streams, the packages root from LOCALAPPDATA,
// the stop requests, and a message plus a status for a failure that escapes.
int store_program(const std::vector<std::string>& args);

}  // namespace sfe
