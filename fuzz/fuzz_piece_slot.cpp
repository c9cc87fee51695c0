// piece_slot on any name: it never throws, and it agrees with a plain model
// that strips the "P"s and blanks, reads the optional sign and the decimal
// digits as a wide integer and adds one, accepting only what fits 64 bits.
#include "fuzz_support.hpp"

#include "layouts/chunked_saves.hpp"

#include <cstdint>
#include <optional>
#include <string>

using sfe::fuzz::shown;

namespace {

std::optional<std::int64_t> model(const std::string& name) {
    if (name == "BETHESDAPFH") return 0;
    std::size_t b = 0, e = name.size();
    while (b < e && name[b] == 'P') ++b;
    while (e > b && name[e - 1] == 'P') --e;
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (b < e && blank(name[b])) ++b;
    while (e > b && blank(name[e - 1])) --e;
    bool negative = false;
    if (b < e && (name[b] == '+' || name[b] == '-')) negative = name[b++] == '-';
    if (b == e) return std::nullopt;
    const __int128 cap = __int128(1) << 100;  // far past 64 bits
    __int128 value = 0;
    for (std::size_t i = b; i < e; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        if (value < cap) value = value * 10 + (name[i] - '0');
    }
    __int128 slot = (negative ? -value : value) + 1;
    if (slot > INT64_MAX || slot < INT64_MIN) return std::nullopt;
    return std::int64_t(slot);
}

std::string text(std::optional<std::int64_t> v) { return v ? std::to_string(*v) : "nothing"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    std::optional<std::int64_t> got = sfe::piece_slot(name);  // an exception is a finding
    std::optional<std::int64_t> want = model(name);
    FUZZ_CHECK(got == want, "piece " + shown(name) + ": slot " + text(got) + ", expected " + text(want));
    return 0;
}
