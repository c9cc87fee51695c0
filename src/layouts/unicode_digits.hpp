#pragma once

namespace sfe {

// Whether Unicode gives the code point a digit value (numeric type Decimal or
// Digit): 0-9, the decimal digits of other scripts, superscript, subscript and
// circled single digits. Fractions, Roman numerals and numbers above 9 are no
// digits.
bool is_unicode_digit(char32_t cp);

}  // namespace sfe
