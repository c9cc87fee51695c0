// export --if-changed: whether the newest archive of a game and user's
// history holds exactly what would be written now. The same entries in the
// same order with the same sizes first (cheap, and it stops at the first
// difference), then the same bytes, each save read once and compared with
// the archive's as it is read: a file made to match sizes and CRC-32s while
// holding other bytes is never "unchanged". The archive was read back whole,
// its CRC-32s checked, when it was taken into the history, or its CRC-32s
// are checked here in the same pass.
#pragma once

#include "store_cli/common/entry_checksums.hpp"
#include "store_cli/export/backup_history.hpp"
#include "store_cli/common/user_plan.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

struct UnchangedArchive {
    std::filesystem::path path;
    std::vector<std::uint64_t> sizes;  // the entries', which are then the saves'
};

struct UnchangedCheck {
    std::optional<UnchangedArchive> same;  // the archive, when it holds the saves
    // A save could not be opened or read: the writer would leave it out or
    // fail, so the comparison is to be made again with what it can open.
    bool unopened = false;
    // Why the archive could not be compared (it could not be read again),
    // for a warning.
    std::optional<std::string> unreadable;
    // With `check_crcs`: the archive holds the saves, and each entry's data,
    // read once, has the CRC-32 the archive gives it.
    bool read_whole = false;
};

// `sizes` are the entries' sizes where found already (a dry run's, or after
// the entries that cannot be opened were left out); without them an entry
// that cannot be opened, or a store that has entries the archive lacks and
// nothing else different in the names, sets `unopened`. With `check_crcs`
// (an archive whose headers alone were checked), `same` only when every
// entry's CRC-32 holds too, which sets `read_whole`.
UnchangedCheck compare_with_archive(const BackupArchive& newest, const UserPlan& plan,
                                    const std::vector<std::uint64_t>* sizes, bool check_crcs);

}  // namespace sfe
