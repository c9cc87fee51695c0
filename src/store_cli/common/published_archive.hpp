// An archive that is given its final name only once it is complete. It is
// written under a temporary name in the folder it is meant for, flushed to
// the disk, and then renamed to a name that nothing holds yet; whatever goes
// wrong before that, the temporary file is removed. A folder that scheduled
// backups write into thus never holds a file that looks like an archive and
// is not one.
#pragma once

#include "save_archive.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace sfe {

// What the temporary file is called: the final name with ".partial" added.
inline constexpr const char* partial_suffix = ".partial";

struct PublishedArchive {
    std::filesystem::path path;  // the folder joined with the final name
    std::vector<WrittenEntry> entries;  // those written (some may have been left out)
    std::uint64_t bytes = 0;            // the archive's size
};

// Writes the entries into options.folder under `base`.zip, or base-2.zip,
// base-3.zip ... when that is taken (an existing file is never replaced).
// `base` must be a plain file name. Raises the failure, with no file left
// behind. When every entry was left out (options.on_unreadable), nothing is
// kept and the result's path is empty.
PublishedArchive publish_archive(const std::string& base, const std::vector<SaveEntry>& entries,
                                 const ArchiveOptions& options);

// The name publish_archive would give now: the first of base.zip,
// base-2.zip ... that nothing holds in the folder and that is not among
// `taken` (the names a dry run has given already: two archives of one name
// in one run, which a real run numbers as it writes them).
std::filesystem::path next_free_archive_path(const std::filesystem::path& folder, const std::string& base,
                                             const std::set<std::filesystem::path>& taken = {});

}  // namespace sfe
