/*
 * Walks the extra field from ID to ID, checking each length before stepping over the data, and
 * notes where the ZIP64 data lies without decoding it.
 */
#include "zip/zip64_extra.hpp"

#include "zip/zip_records.hpp"

namespace sfe {

using namespace zip_records;

std::optional<Zip64Extra> find_zip64_extra(std::string_view extra, std::uint64_t extra_offset,
                                           const FieldName& field) {
    auto at = [&](std::size_t pos) { return reinterpret_cast<const std::uint8_t*>(extra.data()) + pos; };
    std::optional<Zip64Extra> found;
    std::size_t pos = 0;
    while (pos < extra.size()) {
        // At least one byte is left here; once four are known to remain, the subtraction in the
        // size check below cannot wrap.
        if (4 > extra.size() - pos)
            throw ZipFault{extra_offset + pos, field.text() + ": " + std::to_string(extra.size() - pos) +
                                                   " bytes at its end are too few for a field's ID and length"};
        const std::uint16_t id = le16(at(pos));
        const std::size_t size = le16(at(pos + 2));
        if (size > extra.size() - pos - 4)
            throw ZipFault{extra_offset + pos + 2, field.text() + ": field " + hex(id, 4) + " of " +
                                                       std::to_string(size) + " bytes runs past its end"};
        if (id == zip64_extra_id) {
            if (found) throw ZipFault{extra_offset + pos, field.text() + ": a second ZIP64 field"};
            // The offset counts from the start of `extra`, not of the archive: a 16-byte ZIP64
            // field in front gives offset 4, size 16, and the walk goes on at 20. It continues
            // after a find so that a second ZIP64 field or a damaged later one is still caught.
            found = Zip64Extra{pos + 4, size};
        }
        pos += 4 + size;
    }
    return found;
}

}  // namespace sfe
