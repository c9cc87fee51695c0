// The archives that `export --if-changed` and `--keep` take as one game and
// user's history in the output folder. A name of the owner's form
// (archive_history) is only where it starts; an archive is taken when it is
// also
// - a regular file, not a link (a link may point anywhere, and removing or
//   trusting it is trusting what it points to),
// - one that reads back whole (zip_check finds nothing wrong), and
// - one whose record (archive_record) names the same package and user
//   folder: two packages whose names give one archive prefix, and two user
//   folders of one user id, each keep their own history in one folder.
// Anything else is never compared with the store and never removed.
//
// The order, oldest first, is that of the times the records hold, then of
// the numbers in the names. An archive recorded as written after the run's
// own time (a clock that was once ahead, or a file put there) is taken as
// older than all the others: it never stands as the newest and so never
// makes every later run write, and it is the first that --keep removes.
#pragma once

#include "store_cli/common/archive_history.hpp"
#include "store_cli/common/archive_record.hpp"
#include "store_cli/common/user_plan.hpp"
#include "zip/zip_check.hpp"
#include "zip/zip_reader.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

struct BackupArchive {
    std::filesystem::path path;
    ArchiveStamp stamp;
    ArchiveRecord record;
    std::vector<ZipEntryInfo> entries;  // the central directory's, in order
    bool future = false;                // recorded after the run's time
};

// An archive named as the owner's that is not taken, and why: said once.
struct RefusedArchive {
    std::filesystem::path path;
    std::string why;
};

// Looks at each archive once a run: the output folder is locked, so what an
// archive was found to be stays so until the run ends (but for what the run
// itself writes, which is added as it is written).
class BackupHistories {
public:
    // `now`: the time as a record holds it, asked for as each archive is
    // first looked at.
    BackupHistories(std::filesystem::path folder, std::function<std::string()> now)
        : folder_(std::move(folder)), now_(std::move(now)) {}

    // The history of the package and user folder among the archives named
    // with `owner_prefix`, oldest first. `refused` gets the damaged ones
    // (those that carry no record or another's are none of this history's
    // business and go unsaid). Raises IoError when the folder cannot be
    // listed. With StoredData::left_to_reader, an archive not read whole before
    // is taken with its data unread (its CRC-32s unchecked): for a caller
    // that reads it itself and says, by read_whole(), that it found it whole.
    std::vector<BackupArchive> history(const std::string& owner_prefix, const std::string& package,
                                       const std::string& user_folder, std::vector<RefusedArchive>* refused = nullptr,
                                       StoredData depth = StoredData::checked);
    // Whether the archive was read whole: its data found as its CRC-32s say.
    bool read_whole(const std::filesystem::path& archive) const;
    // The archive's data was read and found as its CRC-32s say, by the caller.
    void found_whole(const std::filesystem::path& archive);

private:
    struct Seen {
        std::optional<BackupArchive> archive;  // with its record, when it reads back whole (or its headers do)
        std::string why;                       // why not, for a damaged one
        bool whole = false;                    // its data was read and checked too
    };
    const Seen& look(const HistoryArchive& named, StoredData depth);

    std::filesystem::path folder_;
    std::function<std::string()> now_;
    std::map<std::filesystem::path, Seen> seen_;
};

// An archive that --keep keeps beyond its count, and the saves it holds
// that this run left out.
struct KeptForLeftOut {
    std::filesystem::path path;
    std::vector<std::string> holds;  // entry names, in the archive's order
};

// A run that leaves saves out (a sync not finished, a file that cannot be
// read) never costs the last archive holding them: for each save left out,
// the newest archive of `history` (oldest first) other than `current` that
// holds it is to be kept, whatever --keep's count says. A save is known by
// its entry name where the store gives one. Where it does not (a container
// whose file list is missing, a data file missing before any rule named
// it), by the names the raw layout gives it (container/file, or every
// entry under container/) when the history holds such entries; else every
// entry that an archive of the history holds and the current one
// (`current_entries`) does not is taken as possibly that save. A save the
// current archive holds again needs nothing kept. Oldest first.
std::vector<KeptForLeftOut> archives_holding_left_out(const std::vector<BackupArchive>& history,
                                                      const std::filesystem::path& current,
                                                      const std::vector<std::string>& current_entries,
                                                      const std::vector<LeftOut>& left_out);

}  // namespace sfe
