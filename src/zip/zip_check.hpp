// The archive check: reads an archive whole, front to back after its central
// directory, and finds everything a reader extracting it could stumble on.
// Archives of this program and stored or deflated archives of other writers
// (Info-ZIP's zip, Python's zipfile), data descriptors and ZIP64 fields
// included, check clean.
//
// The central directory and the end records are read first, strictly, by the
// archive reader (zip_reader.hpp); when it refuses them, that is the one
// problem reported, with no entries. Then each entry, in the order of the
// file:
// - its local header: the signature, and the flags, method, time and date,
//   name, CRC-32 and sizes as the central directory gives them. With a data
//   descriptor (general-purpose bit 3) the local CRC-32 and sizes may each be
//   0 instead, and the descriptor after the data (with or without its
//   signature; sizes of 8 bytes when the local header has a ZIP64 field) must
//   agree. A ZIP64 extra field is there exactly when a local size holds the
//   marker 0xFFFFFFFF, and holds both sizes;
// - its data: stored data is as long as the entry and has its CRC-32;
//   deflated data (method 8) inflates, within its compressed size, to the
//   entry's size and CRC-32; encrypted entries and other methods cannot be
//   checked and are problems;
// - its place: entries lie in the central directory's order, none inside
//   another, and no byte between the start of the file, the entries and the
//   central directory belongs to none of them (this program never leaves
//   such bytes, nor do other writers of stored ZIPs).
//
// Memory and what is reported stay bounded whatever the archive: one buffer
// of 128 KiB, and another of 128 KiB while the second half of a stored
// entry of 2 MiB or more is checked on a thread of its own, zlib's state, and
// what the central directory holds; of the
// problems found, the first ones are kept, at most a few per entry and a few
// dozen per archive, referring to entries whose names together stay under a
// fixed length, and every other one is only counted (ZipProblemLimits).
#pragma once

#include "zip/zip_input.hpp"
#include "zip/zip_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfe {

struct ZipProblem {
    std::optional<std::size_t> entry;  // an index into ZipCheck::entries
    std::uint64_t offset = 0;          // where in the archive
    std::string what;                  // in words; no byte of the archive is quoted
};

// How many problems a check keeps. An entry is referred to once a problem
// of it is kept: at most `entries_bytes` of names (the stored bytes) are
// referred to in all, so the names a report quotes stay short whatever
// their length. The archive's first problem is always kept.
struct ZipProblemLimits {
    std::size_t per_entry = 4;
    std::size_t per_archive = 64;
    std::size_t entries_bytes = 128 * 1024;
};

// An entry that kept problems refer to, and how many it has in all.
struct ZipProblemEntry {
    std::size_t entry = 0;  // an index into ZipCheck::entries
    std::uint64_t problems = 0;
};

struct ZipCheck {
    std::vector<ZipEntryInfo> entries;  // the central directory's, in its order
    std::vector<ZipProblem> problems;   // those kept, in the order found
    std::vector<ZipProblemEntry> problem_entries;  // those the kept problems refer to, in the order first found
    std::uint64_t problem_count = 0;  // every problem found
    bool good() const { return problem_count == 0; }
    // The problems of the entries referred to that were not kept.
    std::uint64_t unkept_of_entries() const;
    // The problems neither kept nor of an entry referred to.
    std::uint64_t unlisted() const;
};

// How much of an archive a check reads.
enum class ZipCheckDepth {
    whole,    // everything above
    headers,  // all but the entries' data, which is passed over unread: for
              // a caller that reads the data itself and checks its CRC-32s
};

// Raises only when the file cannot be read (IoError) and for Ctrl+C.
ZipCheck check_zip(const std::filesystem::path& archive, const ZipProblemLimits& limits = {});
ZipCheck check_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& name,
                   const ZipProblemLimits& limits = {});
ZipCheck check_zip(ZipInput& in, const ZipProblemLimits& limits = {}, ZipCheckDepth depth = ZipCheckDepth::whole);

}  // namespace sfe
