// Carrying out a plan of `savefile-store place`, through the destination
// folder held open (platform/held_folder.hpp: no link followed, no path
// looked up twice): each save written under a temporary name beside its
// destination (created exclusively), flushed to the disk, given the
// permissions of the file it replaces and renamed over it, the folders it
// needs made on the way; a file that changed since its backup was taken is
// never replaced. When
// anything fails, or a stop request (Ctrl+C, SIGTERM ...) comes, every file
// replaced so far is put back from the backup archive, with its permissions
// and time, every file added is removed, the folders this run made go, and
// the folders' times are put back: the destination ends as it was. What
// cannot be put back is named, with where its copy is.
#pragma once

#include "platform/interrupt.hpp"
#include "core/place/place_backup.hpp"
#include "core/place/place_plan.hpp"
#include "core/place/place_record.hpp"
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
    // After a failure: files put back that had other names (hard links),
    // which share them no more (the bytes are back, the links are not).
    std::vector<std::filesystem::path> unlinked;
    bool done() const { return !failure; }
};

// Opens the source of the i-th file of the plan.
using OpenSave = std::function<std::unique_ptr<EntrySource>(std::size_t index)>;

// What a save to place holds, and the file it replaces: read once before
// anything is written, for the backup's record, and to find the saves that
// are in place already.
struct SaveMeasure {
    std::uint64_t bytes = 0;  // of the save
    std::uint32_t crc = 0;
    std::uint32_t replaced_crc = 0;  // of the file it replaces (`replace` only)
    bool same = false;               // that file holds the save's bytes
};

// One for each file of the plan (those neither added nor replaced: zeros).
// Raises when a save or a file cannot be read.
std::vector<SaveMeasure> measure_saves(const PlacePlan& plan, const OpenSave& open);

// The record of what the plan does (place_record.hpp): its folder, files and
// the folders it makes; the game, user, account and time are the caller's.
PlaceRecord place_record_of(const PlacePlan& plan, const std::vector<SaveMeasure>& measures);

struct PlaceFilesOptions {
    // The backup archive holding every file the plan replaces; none when it
    // replaces nothing.
    const PlaceBackup* backup = nullptr;
    // For tests of the stop: a stop request (as SIGTERM) once this many
    // files are placed.
    std::optional<std::size_t> stop_after;
    // For tests of a placing that is killed: once this many files are
    // placed, it waits until it is killed.
    std::optional<std::size_t> pause_after;
    // The measures of the saves: a save whose bytes are not these any more
    // when it is written fails the placing. Empty: not checked.
    std::vector<SaveMeasure> measures;
    // For tests: called as each file is placed, with its path (what a game
    // or Steam does meanwhile).
    std::function<void(const std::filesystem::path&)> on_placed = nullptr;
};

// Never raises for a failure of the placing: it is in the outcome, undone.
PlaceOutcome place_files(const PlacePlan& plan, const OpenSave& open, const PlaceFilesOptions& options);

// Renames `temp`, a file written beside `name` in the folder, over `name`,
// with the permissions (unless unknown) and time given, but only while
// `name` is still the file `expected` describes; false, and the temporary
// removed, when it is not. On any failure the temporary goes too.
bool rename_over_unchanged(const platform::HeldFolder& dir, const std::filesystem::path& temp,
                           const std::filesystem::path& name, const platform::EntryStatus& expected,
                           std::filesystem::perms permissions,
                           const std::optional<platform::ModificationTime>& time);

}  // namespace sfe
