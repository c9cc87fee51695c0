// The backup archive of `savefile-store place`: before a file in the
// destination is replaced, every file the plan replaces goes into one
// archive, <prefix>_<label>_before-place_<time>.zip, written as export writes
// its archives (temporary name, flushed, renamed to a name nothing holds),
// and then read back whole and compared byte for byte with the files. Only
// once that holds is anything placed; it is also where a run that fails
// takes the files back from.
#pragma once

#include "save_archive.hpp"
#include "core/place/place_plan.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

struct PlaceBackup {
    std::filesystem::path path;        // the archive
    std::vector<std::string> entries;  // the replaced files' entry names, in the plan's order
    std::uint64_t bytes = 0;           // the archive's size
};

// The one entry of the archive of a placing that replaces nothing: the
// record as text (an archive of no entries is one some readers refuse).
inline constexpr const char* place_record_entry = "savefile-store placing.txt";
// The archive comment of a backup whose record is too long for a comment
// (65,535 bytes: a placing of a thousand files or more): the record is then
// the archive's last entry, of the name above, and the comment says so.
inline constexpr std::string_view place_record_in_entry_comment =
    "savefile-store before-place 1\nrecord: in the entry \"savefile-store placing.txt\"\n";

class ZipInput;
struct ZipDirectory;
// The record of a placing in the backup archive: its comment, or its last
// entry where the comment says the record is there. Raises Error(Archive)
// when that entry is missing or too large to be a record.
std::string place_record_text(ZipInput& in, const ZipDirectory& directory);

// The archive's name without ".zip".
std::string place_backup_base(std::string_view title, std::string_view label, std::string_view time);

// Writes the files that the plan replaces into a new archive in
// options.folder, with `record` (place_record.hpp) as its comment, reads it
// back whole and compares each entry with its file and the comment with the
// record. A plan that only adds files has an archive too, whose one entry
// is the record as text (place_record_entry): its record is what undoes the
// placing. Raises when any of that fails; no
// archive is left then.
PlaceBackup write_place_backup(const PlacePlan& plan, const std::string& base, const ArchiveOptions& options,
                               const std::string& record);

}  // namespace sfe
