// The archive reader and the archive check on any bytes. The reader either
// gives a directory whose every entry, with its local header and data, lies
// before the central directory, which ends where the end records begin, or
// raises Error(Format) naming the file and an offset; nothing else. The check
// never raises on bytes in memory; it holds the reader's entries, or, when
// the reader refuses the archive, exactly the reader's failure as its one
// problem; its problems lie inside the file and name entries that exist; and
// an archive it finds good has entries in order, each stored or deflated and
// not encrypted.
#include "fuzz_support.hpp"

#include "errors.hpp"
#include "zip/zip_check.hpp"
#include "zip/zip_reader.hpp"

#include <optional>
#include <span>
#include <string>

using sfe::fuzz::shown;

namespace {

std::string describe(const sfe::ZipEntryInfo& e) {
    return shown(e.raw_name) + " at " + std::to_string(e.local_offset) + ", " +
           std::to_string(e.compressed_size) + " bytes stored";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::optional<sfe::ZipDirectory> dir;
    std::string failure;
    try {
        dir = sfe::read_zip_directory(bytes, "fuzz.zip");
    } catch (const sfe::Error& e) {
        FUZZ_CHECK(e.kind() == sfe::ErrorKind::Format, e.what());
        failure = e.what();
        FUZZ_CHECK(failure.rfind("\"fuzz.zip\" at offset 0x", 0) == 0, failure);
    }

    if (dir) {
        FUZZ_CHECK(dir->directory_offset + dir->directory_size == dir->end_records_offset &&
                       dir->end_records_offset <= size,
                   "directory at " + std::to_string(dir->directory_offset) + " of " +
                       std::to_string(dir->directory_size) + " bytes, end records at " +
                       std::to_string(dir->end_records_offset) + " of " + std::to_string(size));
        for (const sfe::ZipEntryInfo& e : dir->entries) {
            FUZZ_CHECK(e.local_offset <= dir->directory_offset &&
                           30 + e.compressed_size <= dir->directory_offset - e.local_offset,
                       describe(e));
            FUZZ_CHECK(e.central_offset >= dir->directory_offset && e.central_offset < dir->end_records_offset,
                       describe(e));
        }
    }

    const sfe::ZipCheck check = sfe::check_zip(bytes, "fuzz.zip");
    if (dir) {
        FUZZ_CHECK(check.entries.size() == dir->entries.size(),
                   std::to_string(check.entries.size()) + " entries checked of " + std::to_string(dir->entries.size()));
        for (std::size_t i = 0; i < check.entries.size(); ++i)
            FUZZ_CHECK(check.entries[i].raw_name == dir->entries[i].raw_name &&
                           check.entries[i].local_offset == dir->entries[i].local_offset,
                       describe(check.entries[i]) + " against " + describe(dir->entries[i]));
    } else {
        FUZZ_CHECK(check.entries.empty() && check.problems.size() == 1 && !check.problems[0].entry,
                   std::to_string(check.problems.size()) + " problems where the reader failed: " + failure);
        FUZZ_CHECK(failure.find(check.problems[0].what) != std::string::npos,
                   "the check's \"" + check.problems[0].what + "\", the reader's \"" + failure + "\"");
    }
    for (const sfe::ZipProblem& p : check.problems) {
        FUZZ_CHECK(p.offset <= size && !p.what.empty(), std::to_string(p.offset) + ": " + p.what);
        FUZZ_CHECK(!p.entry || *p.entry < check.entries.size(), std::to_string(*p.entry) + ": " + p.what);
    }
    if (check.good()) {
        for (std::size_t i = 0; i < check.entries.size(); ++i) {
            const sfe::ZipEntryInfo& e = check.entries[i];
            FUZZ_CHECK((e.method == 0 || e.method == 8) && !(e.flags & 1), describe(e));
            FUZZ_CHECK(e.method != 0 || e.compressed_size == e.size, describe(e));
            FUZZ_CHECK(i == 0 || check.entries[i - 1].local_offset < e.local_offset, describe(e));
        }
    }
    return 0;
}
