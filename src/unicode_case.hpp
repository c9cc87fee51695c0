// Names compared as Windows' file systems compare them: NTFS and exFAT hold
// two names as one file when they are equal after Unicode simple case
// folding (one character to one character: `Ä` and `ä`, `K` and the Kelvin
// sign, but `ß` never becomes `ss`).
#pragma once

#include <string>
#include <string_view>

namespace sfe {

// The simple case folding of UTF-8 text. Bytes that are not part of
// well-formed UTF-8 are kept as they are, so two names that differ in such
// bytes never fold equal.
std::string fold_case(std::string_view utf8);

// Whether two UTF-8 names are equal after simple case folding.
bool equal_folded(std::string_view a, std::string_view b);

}  // namespace sfe
