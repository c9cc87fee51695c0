#include "unicode_case.hpp"

#include <algorithm>
#include <iterator>

#include "text.hpp"

namespace sfe {

namespace {
struct CaseFolding {
    char32_t from, to;
};
constexpr CaseFolding case_foldings[] = {
#include "unicode_case_table.inc"
};

char32_t folded_code_point(char32_t cp) {
    auto it = std::lower_bound(std::begin(case_foldings), std::end(case_foldings), cp,
                               [](const CaseFolding& f, char32_t c) { return f.from < c; });
    return it != std::end(case_foldings) && it->from == cp ? it->to : cp;
}
}  // namespace

std::string fold_case(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t start = pos;
        char32_t cp = next_code_point(utf8, pos);
        // A malformed sequence reads as U+FFFD and advances one byte; a real
        // U+FFFD takes three. The malformed byte is kept, not replaced.
        if (cp == 0xFFFD && pos - start != 3) {
            out += utf8[start];
            continue;
        }
        append_utf8(out, folded_code_point(cp));
    }
    return out;
}

bool equal_folded(std::string_view a, std::string_view b) {
    return a == b || fold_case(a) == fold_case(b);
}

}  // namespace sfe
