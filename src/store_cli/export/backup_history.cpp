/*
 * Finds which archives in a folder belong to one package and user folder, and which of them hold
 * saves that the current run left out. history() takes the candidates by name prefix, has look()
 * open each, filters on the record and sorts. look() stores its verdicts in seen_, so a later call
 * reuses them, also for another package under the same prefix. archives_holding_left_out() keeps
 * no state and relies on the oldest-first order that history() returns.
 */
#include "store_cli/export/backup_history.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "store_cli/common/entry_names.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/zip_check.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace sfe {

namespace fs = std::filesystem;

// A stored verdict is reused when its data was checked, when it was a refusal, or when the caller
// accepts unread data. An archive accepted on its headers alone is therefore read again once
// StoredData::checked is asked for, and may then be refused. The reference points into seen_ and
// survives later insertions, but a deeper look at the same path overwrites what it refers to.
const BackupHistories::Seen& BackupHistories::look(const HistoryArchive& named, StoredData depth) {
    auto found = seen_.find(named.path);
    if (found != seen_.end() && (found->second.whole || !found->second.archive || depth == StoredData::left_to_reader))
        return found->second;
    Seen seen;
    seen.whole = depth == StoredData::checked;
    // A link leaves both `archive` and `why` empty, as does a good zip without a record, so
    // history() passes over it in silence.
    if (!platform::is_link(named.path)) {
        try {
            FileZipInput in(named.path);
            ZipCheck check = check_zip(in, {}, depth);
            if (!check.good()) {
                seen.why = "it is damaged (" + check.problems.front().what + ")";
            } else if (std::optional<ArchiveRecord> record = read_archive_record(read_zip_directory(in).comment)) {
                // Compared as text, so the record and now_() must share a format in which text
                // order is time order.
                const bool future = record->written > now_();
                seen.archive = BackupArchive{named.path, named.stamp, std::move(*record), std::move(check.entries), future};
            }
        } catch (const Error& e) {
            seen.why = e.what();
        }
    }
    if (found != seen_.end()) return found->second = std::move(seen);
    return seen_.emplace(named.path, std::move(seen)).first->second;
}

bool BackupHistories::read_whole(const fs::path& archive) const {
    auto found = seen_.find(archive);
    return found != seen_.end() && found->second.whole;
}

void BackupHistories::found_whole(const fs::path& archive) {
    auto found = seen_.find(archive);
    if (found != seen_.end()) found->second.whole = true;
}

std::vector<BackupArchive> BackupHistories::history(const std::string& owner_prefix, const std::string& package,
                                                    const std::string& user_folder,
                                                    std::vector<RefusedArchive>* refused, StoredData depth) {
    std::vector<BackupArchive> found;
    for (const HistoryArchive& named : archive_history(folder_, owner_prefix)) {
        const Seen& seen = look(named, depth);
        if (!seen.archive) {
            if (refused && !seen.why.empty()) refused->push_back({named.path, seen.why});
            continue;
        }
        if (seen.archive->record.package == package && seen.archive->record.folder == user_folder)
            found.push_back(*seen.archive);
    }
    // With the run at time 5, archives of times 3, 9 and 4 sort as 9, 3, 4: back() is the newest
    // believable one.
    std::stable_sort(found.begin(), found.end(), [](const BackupArchive& a, const BackupArchive& b) {
        if (a.future != b.future) return a.future;
        if (a.record.written != b.record.written) return a.record.written < b.record.written;
        return a.stamp < b.stamp;
    });
    return found;
}

std::vector<KeptForLeftOut> archives_holding_left_out(const std::vector<BackupArchive>& history,
                                                      const fs::path& current,
                                                      const std::vector<std::string>& current_entries,
                                                      const std::vector<LeftOut>& left_out) {
    // The entries of the history's archives but the current one.
    std::set<std::string> held;
    for (const BackupArchive& a : history)
        if (a.path != current)
            for (const ZipEntryInfo& e : a.entries) held.insert(e.name);

    std::set<std::string> wanted;
    bool unnamed = false;
    for (const LeftOut& l : left_out) {
        // An entry with no name is in no archive.
        if (l.kind == LeftOut::Kind::NoName) continue;
        if (!l.entry.empty()) {
            // As the store names it, and as the archive's entry is named.
            wanted.insert(l.entry);
            wanted.insert(join_entry_path(safe_entry_path(l.entry)));
            continue;
        }
        // Found missing in the store, before any rule named its entries:
        // those the raw layout gives it (container/file) when the history
        // holds them, else it could be any.
        const std::string raw = join_entry_path(safe_entry_path(l.container + "/" + l.file));
        bool found = false;
        if (l.kind == LeftOut::Kind::MissingContainer) {
            // The closing slash keeps a container "Slot1" from also matching "Slot10/data".
            const std::string folder = join_entry_path(safe_entry_path(l.container)) + "/";
            for (const std::string& name : held)
                if (name.starts_with(folder)) {
                    wanted.insert(name);
                    found = true;
                }
        } else if (held.count(raw)) {
            wanted.insert(raw);
            found = true;
        }
        unnamed = unnamed || !found;
    }
    // One save that cannot be named is enough to want every held entry. The current archive's
    // entries must be erased after this, or those it holds again would keep old archives.
    if (unnamed) wanted.insert(held.begin(), held.end());
    for (const std::string& name : current_entries) wanted.erase(name);

    // The newest holder of each save.
    std::map<fs::path, std::set<std::string>> chosen;
    // Searched from the newest back. If "Profile" was left out and archives 1 and 2 both hold it,
    // only 2 is chosen; a name that none holds chooses nothing.
    for (const std::string& name : wanted)
        for (auto a = history.rbegin(); a != history.rend(); ++a) {
            if (a->path == current) continue;
            if (std::any_of(a->entries.begin(), a->entries.end(), [&](const ZipEntryInfo& e) { return e.name == name; })) {
                chosen[a->path].insert(name);
                break;
            }
        }
    std::vector<KeptForLeftOut> kept;
    // The sets are in name and path order, so the history is walked again to give the archives
    // oldest first and their entries in archive order.
    for (const BackupArchive& a : history) {
        auto found = chosen.find(a.path);
        if (found == chosen.end()) continue;
        KeptForLeftOut k{a.path, {}};
        for (const ZipEntryInfo& e : a.entries)
            if (found->second.count(e.name)) k.holds.push_back(e.name);
        kept.push_back(std::move(k));
    }
    return kept;
}

}  // namespace sfe
