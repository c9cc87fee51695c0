// What this computer keeps of the placings into each destination folder, so
// that one placing at a time goes into a folder, a placing that was killed
// half-way is noticed by the next run, and `place --undo` knows an archive's
// folder for one of this computer's own placings.
//
// None of it is in the save folder itself: whatever is there, Steam Cloud
// uploads and the game may read. It is under the user's own application
// data, in "savefile-store/placings": %LOCALAPPDATA% on Windows,
// $XDG_STATE_HOME (default ~/.local/state) elsewhere. Each destination
// folder has two files there, named after the folder (a hash of its path and
// its last component):
//
//   NAME.lock     the system's lock (platform/file_lock.hpp), held from the
//                 plan to the last write or undo: it goes with the process,
//                 however that ends.
//   NAME.journal  one line per placing, "unfinished: ARCHIVE" from before
//                 its first change until it ended (placed, or undone), then
//                 "placed: ARCHIVE" once every file was placed; the newest
//                 last. It is replaced whole (written, flushed, renamed).
//
// The backup archive itself says what the placing does (place_record.hpp);
// the journal only says which archive a folder's placing belongs to and
// whether it ended.
#pragma once

#include "platform/file_lock.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

// Where the journals are; empty when no folder for them is known (no HOME).
std::filesystem::path default_placings_folder();

// A path in the one form the journal and the record compare: absolute,
// lexically normal, no separator at its end.
std::filesystem::path plain_absolute(const std::filesystem::path& path);

struct JournalLine {
    bool unfinished = false;
    std::filesystem::path archive;
    friend bool operator==(const JournalLine&, const JournalLine&) = default;
};

class PlaceJournal {
public:
    // The journal of `destination` in `placings` (made when missing).
    PlaceJournal(std::filesystem::path placings, const std::filesystem::path& destination);

    // Takes the folder's lock, waiting up to `wait` and checking for a stop
    // request while it waits. Raises Error(Io) with the message for the
    // person when another run holds it (naming --wait-lock).
    void lock(std::chrono::milliseconds wait, const std::tm& started);

    // The lines as they are now; a journal that cannot be read raises.
    std::vector<JournalLine> lines() const;
    // The placing that began and did not end, if any.
    std::optional<std::filesystem::path> unfinished() const;
    // Whether the archive is one of the placings into this folder.
    bool knows(const std::filesystem::path& archive) const;

    void begin(const std::filesystem::path& archive);   // "unfinished: ARCHIVE", on the disk before it returns
    void placed(const std::filesystem::path& archive);  // ... becomes "placed: ARCHIVE"
    void undone(const std::filesystem::path& archive);  // ... goes (the folder is as it was)

    const std::filesystem::path& path() const { return path_; }

private:
    void write(const std::vector<JournalLine>& lines);

    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::filesystem::path lock_path_;
    std::filesystem::path destination_;
    std::unique_ptr<platform::FileLock> lock_;
};

}  // namespace sfe
