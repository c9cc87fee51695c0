// The archives of one game and user in an output folder, found by the names
// savefile-store gives them: prefix_label_YYYY-MM-DD_HH_MM_SS.zip, or with
// -N (N from 2) before ".zip" when that name was taken. Scheduled backups
// compare the store with the newest of them (export --if-changed) and remove
// the oldest (export --keep); verify finds the game and user an archive
// belongs to.
//
// The folder holds whatever its user put there, so only a name that is
// exactly of that form, for exactly that game and user, counts: the owner's
// prefix, a time of 19 characters in that pattern that names a date and
// time that exist, an optional number with
// no leading zero, and ".zip" in lower case. Temporary files (".partial"),
// salvage archives ("_salvage_"), other games' and users' archives, copies
// ("... (1).zip"), folders and anything else are never counted, and so never
// removed. A label cannot hold "_" (gamertags and numeric ids have none), so
// the owner of a name is told by its full prefix: another user's archive
// does not fit the pattern after this user's prefix.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

// What a name says beyond its owner.
struct ArchiveStamp {
    std::string time;     // YYYY-MM-DD_HH_MM_SS, as the name holds it
    unsigned number = 1;  // 1 for no suffix, N for -N
    friend auto operator<=>(const ArchiveStamp&, const ArchiveStamp&) = default;
};

// The part of every archive name of one game and user before the time:
// safe(prefix) + "_" + safe(label) + "_".
std::string archive_owner_prefix(std::string_view title, std::string_view label);

// The time and number of `file_name` when it is an archive name of the owner
// whose prefix is given; nothing for any other name.
std::optional<ArchiveStamp> archive_stamp(std::string_view file_name, std::string_view owner_prefix);

struct HistoryArchive {
    std::filesystem::path path;
    ArchiveStamp stamp;
};

// The owner's archives in `folder` that are regular files, oldest first: by
// the time in the name, then by the number. A folder that is not there holds
// none. Raises IoError when the folder cannot be listed.
std::vector<HistoryArchive> archive_history(const std::filesystem::path& folder, std::string_view owner_prefix);

// Which of `history` (oldest first) to remove so that `keep` archives remain,
// `current` (the archive just written or found unchanged) always among them
// whatever its name says: of the others the newest keep - 1 stay. `current`
// need not be in `history` yet (a dry run's archive is not on the disk); it
// counts all the same. Oldest first.
std::vector<HistoryArchive> archives_to_remove(const std::vector<HistoryArchive>& history,
                                               const std::filesystem::path& current, unsigned keep);

}  // namespace sfe
