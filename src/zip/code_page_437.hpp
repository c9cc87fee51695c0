// Entry names without general-purpose bit 11 are, by the ZIP format, in IBM
// code page 437, the code page of the MS-DOS machines the format began on.
#pragma once

#include <string>
#include <string_view>

namespace sfe {

// The UTF-8 text of bytes in code page 437. Its lower half is ASCII; the
// upper half is accented letters, box drawing and symbols.
std::string code_page_437_to_utf8(std::string_view bytes);

}  // namespace sfe
