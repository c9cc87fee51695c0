// Helpers shared by the libFuzzer targets: splitting one fuzz input into
// parts, and failing loudly when an invariant does not hold (std::abort, which
// libFuzzer reports as a crash and saves the input for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace sfe::fuzz {

// Printable form of bytes for failure messages: C-style escapes, cut at 400.
inline std::string shown(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size() && i < 400; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    if (s.size() > 400) out += "...";
    return out + "\"";
}

[[noreturn]] inline void invariant_failed(const char* condition, const char* file, int line,
                                          const std::string& detail) {
    std::fprintf(stderr, "\n== invariant failed at %s:%d: %s\n== %s\n", file, line, condition,
                 detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// Reads the parts of one fuzz input in order; past the end every read gives
// zero or nothing, so any input splits somehow.
class InputSplitter {
public:
    InputSplitter(const std::uint8_t* data, std::size_t size) : data_(data, size) {}

    bool empty() const { return pos_ >= data_.size(); }

    std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }

    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
        return v;
    }

    // Up to n bytes: those that are there.
    std::span<const std::uint8_t> take(std::size_t n) {
        std::size_t k = n < data_.size() - pos_ ? n : data_.size() - pos_;
        auto part = data_.subspan(pos_, k);
        pos_ += k;
        return part;
    }

    // A part with its length first (4 bytes, little-endian), cut at the end.
    std::span<const std::uint8_t> chunk() { return take(u32()); }

    std::span<const std::uint8_t> rest() { return take(data_.size() - pos_); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

inline std::string as_string(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace sfe::fuzz

#define FUZZ_CHECK(condition, detail)                                                      \
    do {                                                                                   \
        if (!(condition))                                                                  \
            ::sfe::fuzz::invariant_failed(#condition, __FILE__, __LINE__, (detail));       \
    } while (0)
