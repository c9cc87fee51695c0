// What `savefile-store place` will do with each save, decided before
// anything is written: where it goes, whether it replaces a file there or
// adds one, and which entries are never placed (a game's settings files) or
// cannot be (a name that would leave the folder, a folder or a link in the
// way). The dry run prints this plan and the real run carries out the same
// one.
//
// Entry names come from a store or an archive, so they never decide where a
// file lands on their own: a name is placed only when every component is a
// plain name (no "..", ".", empty component, drive, backslash, colon or
// control character), and only through folders that are folders, never
// links. Every name is examined where it lies, in the folder above it held
// open, without following a link (on Windows any reparse point: a symbolic
// link or a junction), so that what the plan saw is what is there.
//
// Names equal after Unicode simple case folding are one file on Windows
// (NTFS, exFAT) and through Proton: two such entries are refused as two
// saves for one file, and a save whose name differs from a file (or folder)
// there only in case goes to that file, under its name as it is there.
#pragma once

#include "platform/file_ops.hpp"
#include "platform/held_folder.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

// One save to place: its entry name ("/" between folders) and its bytes;
// its CRC-32 where its source knows it before reading it (an archive's
// entry, whose reader checks its bytes against it as they are read).
struct PlaceItem {
    std::string name;
    std::uint64_t bytes = 0;
    std::optional<std::uint32_t> crc = std::nullopt;
};

struct PlannedFile {
    enum class Action {
        add,           // nothing is there: a new file
        replace,       // a file is there: it goes into the backup archive first
        same,          // a file is there that holds the save's bytes already: left as it is
        never_placed,  // the game's settings, which the other version keeps its own way
        refused,       // it cannot be placed safely: nothing is placed then
    };
    std::string entry;                   // the entry's name
    Action action = Action::add;
    std::filesystem::path destination;   // empty when the name itself is refused
    std::uint64_t bytes = 0;             // of the save
    std::optional<std::uint32_t> crc;    // of the save, where its source knows it (PlaceItem)
    std::string reason;                  // why never placed or refused
    // The file that is there now, for `replace`: what it holds and how it
    // looks, so that a run that fails can put it back as it was.
    std::uint64_t replaced_bytes = 0;
    std::optional<platform::ModificationTime> replaced_time;
    std::filesystem::perms replaced_permissions = std::filesystem::perms::unknown;
    // The same file as the system tells it, for `replace` (`absent`
    // otherwise): its identity, size and time are what a run compares just
    // before it renames over the file, so that a file written since the plan
    // is never lost (EntryStatus::unchanged_since); its permissions or
    // read-only attribute go to the placed file; its number of names tells
    // of hard links.
    platform::EntryStatus replaced_status;
    // What the plan tells about this file besides its action: a replaced
    // file that is read-only or has other names (hard links), a save whose
    // name differs in case from the file it replaces.
    std::vector<std::string> notes;

    bool replaced_read_only() const { return replaced_status.kind != platform::EntryKind::absent && replaced_status.read_only(); }
};

struct PlacePlan {
    std::filesystem::path folder;     // the destination folder
    std::vector<PlannedFile> files;   // in the order of the entries

    bool refused() const;             // some entry cannot be placed: nothing is
    std::size_t count(PlannedFile::Action action) const;
};

// "add", "replace", "never_placed", "refused".
const char* action_name(PlannedFile::Action action);

// Why an entry name cannot be placed, or nothing when it can.
std::optional<std::string> unsafe_entry_name(std::string_view name);

// Whether the entry is one the game's row never places: a name given
// exactly, or anything below a folder given with a trailing "/" (ASCII
// letters in either case, as Windows compares names).
bool is_never_placed(std::string_view entry, std::span<const std::string_view> never_placed);

// Looks at the destination folder (which must exist) for each item, and
// decides. Raises IoError when the folder itself cannot be examined.
PlacePlan plan_placement(const std::filesystem::path& folder, const std::vector<PlaceItem>& items,
                         std::span<const std::string_view> never_placed);

}  // namespace sfe
