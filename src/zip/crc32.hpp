// CRC-32 of the ZIP format (the reflected polynomial 0xEDB88320, as zlib's
// crc32 computes it), at the speed the page cache delivers.
//
// On x86-64 CPUs with carry-less multiplication (PCLMULQDQ, with SSE4.1) the
// data is folded 64 bytes at a time into four 128-bit lanes, then reduced to
// 32 bits by one more fold and a Barrett reduction: the method of Gopal et
// al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction" (Intel, 2009). That runs at several bytes a cycle, well above
// zlib's tables (about 2.8 GB/s here). The CPU is asked once, at run time;
// other CPUs, and what is left over at the end (fewer than 16 bytes, or
// inputs under 64 bytes), go through zlib's crc32. The native and the
// Windows build run the same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfe {

// The CRC-32 of `crc`'s data followed by these bytes; 0 starts one, as with
// zlib's crc32(0, ...).
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// Whether crc32_update folds with carry-less multiplication on this CPU.
bool crc32_folds();

}  // namespace sfe
