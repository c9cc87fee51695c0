// Carrying out a plan of `savefile-store place`: each save written under a
// temporary name beside its destination (created exclusively), flushed to
// the disk and renamed over it, the folders it needs made on the way. When
// anything fails, or a stop request (Ctrl+C, SIGTERM ...) comes, every file
// replaced so far is put back from the backup archive, with its permissions
// and time, every file added is removed, the folders this run made go, and
// the folders' times are put back: the destination ends as it was. What
// cannot be put back is named, with where its copy is.
#pragma once

#include "platform/interrupt.hpp"
#include "store_cli/place/place_backup.hpp"
#include "store_cli/place/place_plan.hpp"
#include "zip/entry_source.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

// A file that a failed run could not put back as it was.
struct NotRestored {
    std::filesystem::path path;
    std::string what;  // why, and where its copy is
};

struct PlaceOutcome {
    std::vector<std::filesystem::path> placed;  // the files placed, in order (all of them when it worked)
    std::optional<std::string> failure;          // what failed, or the stop request
    std::optional<StopRequest> stop;
    std::vector<NotRestored> not_restored;       // after a failure: what is not as it was
    bool done() const { return !failure; }
};

// Opens the source of the i-th file of the plan.
using OpenSave = std::function<std::unique_ptr<EntrySource>(std::size_t index)>;

struct PlaceFilesOptions {
    // The backup archive holding every file the plan replaces; none when it
    // replaces nothing.
    const PlaceBackup* backup = nullptr;
    // For tests of the stop: a stop request (as SIGTERM) once this many
    // files are placed.
    std::optional<std::size_t> stop_after;
};

// Never raises for a failure of the placing: it is in the outcome, undone.
PlaceOutcome place_files(const PlacePlan& plan, const OpenSave& open, const PlaceFilesOptions& options);

}  // namespace sfe
