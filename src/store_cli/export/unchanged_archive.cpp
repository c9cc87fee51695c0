#include "store_cli/export/unchanged_archive.hpp"

#include "errors.hpp"
#include "zip/file_zip_input.hpp"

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
                                    const std::vector<std::uint64_t>* sizes) {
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
    try {
        if (!compare_entries(archived, store, CompareDepth::first_difference).same) return result;
    } catch (const Error&) {
        // A save that cannot be opened or read now: the writer leaves it
        // out or fails, and says which.
        result.unopened = !sizes;
        return result;
    }
    // The same names, sizes and CRC-32s: now the bytes themselves.
    std::optional<FileZipInput> in;
    try {
        in.emplace(newest.path);
    } catch (const Error& e) {
        result.unreadable = e.what();
        return result;
    }
    for (std::size_t i = 0; i < archived.size(); ++i) {
        try {
            if (!store.same_bytes(i, *in, entry_data_offset(*in, newest.entries[i]))) return result;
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
    return result;
}

}  // namespace sfe
