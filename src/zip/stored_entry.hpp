// The data of one stored (uncompressed) entry of an archive, read from its
// place in the file. savefile-store reads archives it or the extractor wrote
// (every entry stored) back through it: the saves of an archive it places,
// and its own backup archive when it compares it with the files or puts a
// file back from it. The archive is checked whole first (zip_check.hpp);
// this reader trusts nothing all the same: the local header must be where
// the directory says, the data must lie inside the file, and the bytes given
// must have the entry's CRC-32 by the end.
#pragma once

#include "zip/entry_source.hpp"
#include "zip/zip_input.hpp"
#include "zip/zip_reader.hpp"

#include <cstdint>

namespace sfe {

class StoredEntrySource : public EntrySource {
public:
    // Raises Error(Format) when the entry is not stored, is encrypted, or its
    // local header or data do not lie where they must.
    StoredEntrySource(ZipInput& in, const ZipEntryInfo& entry);
    std::uint64_t size() override { return size_; }
    // Raises Error(Format) at the end when the bytes read do not have the
    // entry's CRC-32, and IoError when the archive cannot be read.
    std::size_t read(std::uint8_t* buf, std::size_t n) override;

private:
    ZipInput& in_;
    std::uint64_t data_offset_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t done_ = 0;
    std::uint32_t expected_crc_ = 0;
    std::uint32_t crc_ = 0;
};

}  // namespace sfe
