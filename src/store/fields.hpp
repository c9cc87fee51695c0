// The store's field encodings beyond plain integers: GUIDs, texts and times.
#pragma once

#include "binary/byte_reader.hpp"
#include "store/guid.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace sfe {

// FILETIME counts 100-nanosecond intervals from this moment (UTC).
inline constexpr std::chrono::sys_days filetime_epoch =
    std::chrono::sys_days{std::chrono::year{1601} / 1 / 1};

// Reads a GUID: its 16 bytes as the store keeps them.
Guid read_guid(ByteReader& in, const FieldName& what);

// Reads a text: with no length given, an int32 count of UTF-16 code units
// first (below zero is a failure; zero is the empty text), then twice that
// many bytes, or those that are there. A fixed length reads that many units.
std::string read_utf16_str(ByteReader& in, const FieldName& what,
                           std::optional<std::int32_t> str_len = std::nullopt);

// Reads a FILETIME as a UTC time, to the second.
std::chrono::sys_seconds read_filetime(ByteReader& in, const FieldName& what);

}  // namespace sfe
