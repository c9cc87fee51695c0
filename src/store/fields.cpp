/*
 * Decodes single fields at the reader's current position and moves it past them, so callers must
 * read fields in the order they are stored.
 */
#include "store/fields.hpp"

#include "store/utf16.hpp"

namespace sfe {

Guid read_guid(ByteReader& in, const FieldName& what) {
    Guid g;
    in.exact(g.bytes.data(), g.bytes.size(), what);
    return g;
}

std::string read_utf16_str(ByteReader& in, const FieldName& what,
                           std::optional<std::int32_t> str_len) {
    std::int32_t units = str_len ? *str_len : in.i32le(what + " length");
    // A length read from the data is already consumed, hence the 4 bytes back to point at it.
    if (units < 0)
        in.fail_at(str_len ? in.offset() : in.offset() - 4,
                   (what + " length").text() + " is negative (" + std::to_string(units) + ")");
    std::uint64_t start = in.offset();
    // Widened before doubling, since 2147483647 units would overflow 32 bits.
    std::vector<std::uint8_t> bytes = in.up_to(std::uint64_t(units) * 2);
    Utf16Result r = decode_utf16(bytes);
    if (r.bad) in.fail_at(start + *r.bad, what.text() + ": " + r.problem);
    return std::move(r.text);
}

std::chrono::sys_seconds read_filetime(ByteReader& in, const FieldName& what) {
    std::uint64_t ticks = in.u64le(what);
    // Division drops the fraction: 15,000,000 ticks become 1 second.
    auto since_epoch = std::chrono::seconds(static_cast<std::int64_t>(ticks / 10'000'000));
    return std::chrono::sys_seconds(filetime_epoch) + since_epoch;
}

}  // namespace sfe
