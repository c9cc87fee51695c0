// One user's saves as one ZIP archive in the working directory, named after
// the game, the user and the moment of writing.
#pragma once

#include "layouts/save_entry.hpp"
#include "zip_writer.hpp"

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

// The title made fit for a file name: spaces and ":" become "_", "'" is
// removed, and the whole is lower case.
std::string formatted_game_name(std::string_view title);

// Local date and time as 2024-03-05_14_07_09.
std::string timestamp(const std::tm& local);

// The local date and time now; tests put a fixed moment in its place.
using LocalClock = std::function<std::tm()>;
std::tm local_now();

struct ArchiveOptions {
    ZipLimits limits;
    LocalClock clock = local_now;
};

// game_user_time.zip; every backslash and "/" in the label becomes "_" (and on
// Windows every character that a file name cannot hold), so that the archive
// is always created in the working directory.
std::string zip_name(std::string_view title, std::string_view label, std::string_view time);

// Writes the entries into a new archive (created exclusively: an existing
// file of that name is a failure and stays untouched), flushes it to stable
// storage and yields its name. When an entry fails, the archive is closed
// with the entries before it and the failure is raised.
std::string write_save_archive(std::string_view title, std::string_view label,
                               const std::vector<SaveEntry>& entries,
                               const ArchiveOptions& options = {});

}  // namespace sfe
