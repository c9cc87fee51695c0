#include "store_cli/export/backup_history.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/zip_check.hpp"

#include <algorithm>

namespace sfe {

namespace fs = std::filesystem;

const BackupHistories::Seen& BackupHistories::look(const HistoryArchive& named) {
    auto found = seen_.find(named.path);
    if (found != seen_.end()) return found->second;
    Seen seen;
    if (!platform::is_link(named.path)) {
        try {
            FileZipInput in(named.path);
            ZipCheck check = check_zip(in);
            if (!check.good()) {
                seen.why = "it is damaged (" + check.problems.front().what + ")";
            } else if (std::optional<ArchiveRecord> record = read_archive_record(read_zip_directory(in).comment)) {
                const bool future = record->written > now_();
                seen.archive = BackupArchive{named.path, named.stamp, std::move(*record), std::move(check.entries), future};
            }
        } catch (const Error& e) {
            seen.why = e.what();
        }
    }
    return seen_.emplace(named.path, std::move(seen)).first->second;
}

std::vector<BackupArchive> BackupHistories::history(const std::string& owner_prefix, const std::string& package,
                                                    const std::string& user_folder,
                                                    std::vector<RefusedArchive>* refused) {
    std::vector<BackupArchive> found;
    for (const HistoryArchive& named : archive_history(folder_, owner_prefix)) {
        const Seen& seen = look(named);
        if (!seen.archive) {
            if (refused && !seen.why.empty()) refused->push_back({named.path, seen.why});
            continue;
        }
        if (seen.archive->record.package == package && seen.archive->record.folder == user_folder)
            found.push_back(*seen.archive);
    }
    std::stable_sort(found.begin(), found.end(), [](const BackupArchive& a, const BackupArchive& b) {
        if (a.future != b.future) return a.future;
        if (a.record.written != b.record.written) return a.record.written < b.record.written;
        return a.stamp < b.stamp;
    });
    return found;
}

}  // namespace sfe
