// Reads a user's save folder: containers.index, each container's file list
// (container.{number}), and which data file holds each file.
#pragma once

#include "store/containers.hpp"

#include <filesystem>
#include <string_view>

namespace sfe {

class Console;

// Reads the whole index and every file list. Where the store is not in a
// consistent state (a file list missing, both or neither data file of a file
// present) a sync warning is shown, the run waits for Enter, and the
// container or file is left out. Malformed data raises a FormatError.
UserContainers read_user_containers(const std::filesystem::path& user_wgs_dir, Console& console);

// The warning block for a store whose cloud sync may not be complete; waits
// for one line of input.
void print_sync_warning(Console& console, std::string_view title);

}  // namespace sfe
