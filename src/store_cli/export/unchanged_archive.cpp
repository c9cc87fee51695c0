#include "store_cli/export/unchanged_archive.hpp"

#include "errors.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/zip_records.hpp"

namespace sfe {

namespace {

// The archive's names are the store's, in order, with some missing.
bool lacks_only_some(const std::vector<ArchivedEntry>& archived, const StoreEntries& store) {
    if (archived.size() >= store.size()) return false;
    std::size_t k = 0;
    for (std::size_t i = 0; i < store.size() && k < archived.size(); ++i)
        if (store.name(i) == archived[k].name) ++k;
    return k == archived.size();
}

}  // namespace

UnchangedCheck compare_with_archive(const BackupArchive& newest, const UserPlan& plan,
                                    const std::vector<std::uint64_t>* sizes, bool check_crcs) {
    UnchangedCheck result;
    const std::vector<ArchivedEntry> archived = archived_entries(newest.entries);
    StoreEntries store(plan.entries, sizes);
    if (!sizes && lacks_only_some(archived, store)) {
        // The store has entries the archive lacks, and nothing else differs
        // in the names: they may be saves that cannot be opened, which the
        // writer left out. Found first, they are left out of the comparison
        // too.
        result.unopened = true;
        return result;
    }
    // The bytes are compared as they stand in the archive: stored entries
    // only (this program stores every entry; another writer's deflated one
    // holds other bytes than the save).
    for (const ZipEntryInfo& e : newest.entries)
        if (e.method != zip_records::method_stored) return result;
    try {
        if (!compare_entries(archived, store, CompareDepth::names_and_sizes).same) return result;
    } catch (const Error&) {
        // A save that cannot be opened or read now: the writer leaves it
        // out or fails, and says which.
        result.unopened = !sizes;
        return result;
    }
    // The same names and sizes: now the bytes themselves, each save read
    // once. Their CRC-32s need no reading of their own: the archive's were
    // checked when it was taken into the history, or are checked here as
    // its bytes are compared, and the same bytes have the same CRC-32.
    std::optional<FileZipInput> in;
    try {
        in.emplace(newest.path);
    } catch (const Error& e) {
        result.unreadable = e.what();
        return result;
    }
    for (std::size_t i = 0; i < archived.size(); ++i) {
        try {
            std::uint32_t crc = 0;
            if (!store.same_bytes(i, *in, entry_data_offset(*in, newest.entries[i]), check_crcs ? &crc : nullptr))
                return result;
            // A CRC-32 that does not hold: the archive is damaged, which a
            // whole check is to say.
            if (check_crcs && crc != archived[i].crc) return result;
        } catch (const Error&) {
            // A save that cannot be read now (or the archive, which then
            // cannot stand for a new one either): the writer writes what
            // it can, and says what it left out.
            result.unopened = !sizes;
            return result;
        }
    }
    UnchangedArchive same{newest.path, {}};
    for (const ArchivedEntry& e : archived) same.sizes.push_back(e.bytes);
    result.same = std::move(same);
    result.read_whole = check_crcs;
    return result;
}

}  // namespace sfe
