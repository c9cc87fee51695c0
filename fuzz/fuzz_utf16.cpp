// decode_utf16 on any bytes. Compared with a plain model of the format: the
// same inputs succeed, and a failure names the same byte. A success must be
// valid UTF-8 without a trailing U+0000 that re-encodes to exactly the input's
// code units less the one leading byte-order mark and the trailing NULs.
#include "fuzz_support.hpp"

#include "store/utf16.hpp"
#include "text.hpp"

#include <optional>
#include <string>

using sfe::fuzz::shown;

namespace {

struct Model {
    std::u16string units;              // after the mark, trailing NULs kept
    std::optional<std::size_t> bad;    // byte offset of the first problem
};

Model model(const std::uint8_t* data, std::size_t size) {
    Model m;
    std::size_t pos = 0;
    bool big_endian = false;
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        big_endian = data[0] == 0xFE;
        pos = 2;
    }
    const std::size_t first_unit = pos;
    for (; pos + 2 <= size; pos += 2)
        m.units += big_endian ? char16_t(data[pos] << 8 | data[pos + 1])
                              : char16_t(data[pos + 1] << 8 | data[pos]);
    for (std::size_t i = 0; i < m.units.size(); ++i) {
        char16_t u = m.units[i];
        bool high = u >= 0xD800 && u <= 0xDBFF;
        bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < m.units.size() && m.units[i + 1] >= 0xDC00 && m.units[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (high || low) {
            m.bad = first_unit + 2 * i;
            return m;
        }
    }
    if ((size - first_unit) % 2 != 0) m.bad = size - 1;
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sfe::Utf16Result r = sfe::decode_utf16({data, size});
    Model m = model(data, size);
    std::string input(reinterpret_cast<const char*>(data), size);

    FUZZ_CHECK(r.bad.has_value() == m.bad.has_value(),
               "input " + shown(input) + (r.bad ? " failed: " + r.problem : " was decoded"));
    if (r.bad) {
        FUZZ_CHECK(*r.bad == *m.bad, "input " + shown(input) + ": problem at byte " +
                                         std::to_string(*r.bad) + ", expected " + std::to_string(*m.bad));
        FUZZ_CHECK(!r.problem.empty(), "input " + shown(input) + ": a failure without a reason");
        return 0;
    }
    FUZZ_CHECK(sfe::is_valid_utf8(r.text), "input " + shown(input) + " gave " + shown(r.text));
    FUZZ_CHECK(r.text.empty() || r.text.back() != '\0',
               "input " + shown(input) + " kept a trailing NUL: " + shown(r.text));

    std::u16string expected = m.units;
    while (!expected.empty() && expected.back() == u'\0') expected.pop_back();
    FUZZ_CHECK(sfe::utf8_to_utf16(r.text) == expected,
               "input " + shown(input) + " gave " + shown(r.text) + ", which re-encodes differently");
    return 0;
}
