// The one comparison of an archive with a store: the entries that export
// would write now against those an archive holds, by name as stored, order,
// size and CRC-32. export --if-changed skips a game and user when their
// newest archive compares the same; verify --against-store shows each
// difference.
//
// The store's CRC-32s are computed by reading its files through the same
// sources the writer copies them from (FileSource, PiecesSource), so a save
// put together from pieces compares as it would be written. They are
// computed only where they can still make a difference: an entry whose name
// or size differs needs none, and a comparison that only has to tell "the
// same or not" computes none: it stops at the first name or size that
// differs, and the caller then compares the bytes themselves (same_bytes),
// each save read once, against an archive whose CRC-32s were checked.
#pragma once

#include "layouts/save_entry.hpp"
#include "zip/zip_input.hpp"
#include "zip/zip_reader.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

// An entry as an archive's central directory gives it.
struct ArchivedEntry {
    std::string name;  // the name's bytes as stored
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
};

std::vector<ArchivedEntry> archived_entries(const std::vector<ZipEntryInfo>& directory);

// The entries export would write, in order. Their sizes are those found
// when they were opened for a dry run (check_entries), or, without them,
// found here by opening each entry as the writer does when first asked
// for; each CRC-32 is read when first asked for, from the file opened for
// its size where that is the last one opened. An entry that cannot be opened
// raises what the writer's opening raises.
class StoreEntries {
public:
    // The entries (and the sizes, where given) must outlive this.
    StoreEntries(const std::vector<SaveEntry>& entries, const std::vector<std::uint64_t>* sizes = nullptr);
    ~StoreEntries();

    std::size_t size() const { return names_.size(); }
    const std::string& name(std::size_t i) const { return names_[i]; }  // as the writer stores it
    std::uint64_t bytes(std::size_t i);
    // Reads the entry's bytes as the writer would. Raises IoError when a file
    // cannot be opened or read, or changed size since it was measured.
    std::uint32_t crc(std::size_t i);
    // Whether the entry's bytes, read as the writer would, are exactly those
    // of `archive` from `offset` on, as many as the entry holds: what tells
    // two files apart that have the same size and CRC-32. Stops at the first
    // byte that differs. A large entry's archive bytes are read a block ahead
    // on a thread of their own (read_ahead.hpp) while the save is read and
    // compared. Raises as crc(), and what reading the archive raises.
    // With `archive_crc`, the CRC-32 of the archive's bytes goes there when
    // they are the same (computed in the same pass, each byte read once).
    bool same_bytes(std::size_t i, ZipInput& archive, std::uint64_t offset, std::uint32_t* archive_crc = nullptr);

private:
    struct Opened;
    std::unique_ptr<Opened> open(std::size_t i);

    const std::vector<SaveEntry>& entries_;
    std::vector<std::string> names_;
    std::vector<std::optional<std::uint64_t>> sizes_;
    std::vector<std::optional<std::uint32_t>> crcs_;
    std::unique_ptr<Opened> held_;  // the file last opened for its size
    std::vector<std::uint8_t> buffer_, archive_buffer_, ahead_buffer_;
};

struct EntryComparison {
    enum class State { same, changed, only_in_archive, only_in_store };
    struct Entry {
        std::string name;
        State state = State::same;
        std::optional<std::uint64_t> archive_bytes, store_bytes;
        std::optional<std::uint32_t> archive_crc, store_crc;  // the store's only where it was read
    };
    // The archive's entries in its order, then those only in the store in
    // the store's order; empty when only "the same or not" was asked for.
    std::vector<Entry> entries;
    // The entries on both sides come in the same order.
    bool same_order = true;
    bool same = true;
};

// The state's stable name for scripts: "same", "changed", "only_in_archive",
// "only_in_store"; and in words: "same", "changed", "only in the archive",
// "only in the store".
const char* entry_state_name(EntryComparison::State state);
const char* entry_state_text(EntryComparison::State state);

// Where an entry's data starts: after its local header, its name and its
// extra field, as the local header gives their lengths (the archive check
// found them in agreement with the central directory).
std::uint64_t entry_data_offset(ZipInput& in, const ZipEntryInfo& e);

enum class CompareDepth {
    whole,             // every entry's state
    names_and_sizes,   // only `same`, by names and sizes: no file is read; stops at the first difference
};

// Entries pair up by name, the k-th of a name in the archive with the k-th of
// that name in the store. Raises what reading the store's files raises.
EntryComparison compare_entries(const std::vector<ArchivedEntry>& archive, StoreEntries& store, CompareDepth depth);

}  // namespace sfe
