/*
 * Looks a code point up by binary search in a table of ranges, which must be sorted and must not
 * overlap.
 */
#include "layouts/unicode_digits.hpp"

#include <algorithm>
#include <iterator>

namespace sfe {

namespace {
struct Range {
    char32_t lo, hi;
};
constexpr Range digit_ranges[] = {
#include "layouts/unicode_digits_table.inc"
};
}  // namespace

bool is_unicode_digit(char32_t cp) {
    // This finds the first range that starts after `cp`, so only the range before it can hold
    // `cp`.
    auto it = std::upper_bound(std::begin(digit_ranges), std::end(digit_ranges), cp,
                               [](char32_t c, const Range& r) { return c < r.lo; });
    return it != std::begin(digit_ranges) && cp <= std::prev(it)->hi;
}

}  // namespace sfe
