#include "zip/crc32.hpp"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SFE_CRC32_FOLDING 1
#include <immintrin.h>
#endif

namespace sfe {

namespace {

// zlib's crc32 takes at most a uInt at a time; crc32_z a size_t.
std::uint32_t table_crc(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

#ifdef SFE_CRC32_FOLDING

// The folding constants of the reflected polynomial P = 0x1DB710641: each is
// x^n mod P for the distance folded over, bit-reflected and shifted left by
// one as the reflected products need. Lanes 512 bits apart: x^(4*128+32) and
// x^(4*128-32); 128 bits apart: x^(128+32) and x^(128-32); 64 bits: x^64.
// Barrett's mu = floor(x^64 / P), reflected.
constexpr std::uint64_t fold_512_low = 0x154442bd4, fold_512_high = 0x1c6e41596;
constexpr std::uint64_t fold_128_low = 0x1751997d0, fold_128_high = 0x0ccaa009e;
constexpr std::uint64_t fold_64 = 0x163cd6124;
constexpr std::uint64_t polynomial = 0x1db710641, mu = 0x1f7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The CRC register (not inverted) after `size` bytes, a multiple of 16 and
// at least 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t fold_crc(std::uint32_t state, const std::uint8_t* p,
                                                                  std::size_t size) {
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    size -= 64;
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(fold_512_high), static_cast<long long>(fold_512_low));
    for (; size >= 64; p += 64, size -= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
    }
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(fold_128_high), static_cast<long long>(fold_128_low));
    __m128i x = fold(x0, k128, x1);
    x = fold(x, k128, x2);
    x = fold(x, k128, x3);
    for (; size >= 16; p += 16, size -= 16) x = fold(x, k128, load(p));

    // 128 bits to 64 (and 32 zero bits appended): the low half times
    // x^(128-32), added to the high half.
    x = _mm_xor_si128(_mm_clmulepi64_si128(k128, x, 0x01), _mm_srli_si128(x, 8));
    // 96 bits to 64: the low 32 bits times x^64.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(fold_64));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k64, 0x00), _mm_srli_si128(x, 4));
    // Barrett reduction of 64 bits to the 32 of the remainder.
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(mu), static_cast<long long>(polynomial));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool cpu_folds() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

const bool folds = cpu_folds();

#endif

}  // namespace

bool crc32_folds() {
#ifdef SFE_CRC32_FOLDING
    return folds;
#else
    return false;
#endif
}

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#ifdef SFE_CRC32_FOLDING
    if (folds && size >= 64) {
        const std::size_t folded = size & ~std::size_t(15);
        crc = ~fold_crc(~crc, data, folded);
        data += folded;
        size -= folded;
    }
#endif
    return table_crc(crc, data, size);
}

}  // namespace sfe
