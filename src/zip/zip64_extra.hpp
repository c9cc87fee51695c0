// A header's extra field: fields one after another, each a two-byte ID, a
// two-byte length and that many bytes of data, filling it exactly. Of them
// the reader and the check use only the ZIP64 extended information field
// (ID 0x0001), which holds the values whose classic field holds the marker.
#pragma once

#include "zip/zip_cursor.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sfe {

// Where the ZIP64 field's data lies in the extra field.
struct Zip64Extra {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Finds the ZIP64 field in `extra`, which starts at `extra_offset` in the
// archive. Raises ZipFault, naming `field` ("central header 3 extra field"),
// when a field runs past the extra field's end or a second ZIP64 field
// follows.
std::optional<Zip64Extra> find_zip64_extra(std::string_view extra, std::uint64_t extra_offset,
                                           const FieldName& field);

}  // namespace sfe
