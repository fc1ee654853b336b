// Run expansion for the run-length readers: fills and copies done in whole 16-byte pieces, which
// beat a call to memset or memcpy for the short runs of photographs. A piece may reach up to 15
// bytes past the run, so a buffer that runs are expanded into holds kRunSlack bytes more than
// its pixels; what a piece writes past a run is overwritten by the next run or never read.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imgproc {

inline constexpr std::size_t kRunSlack = 16;

// n copies of v at dst.
inline void fillRun(std::uint8_t* dst, std::uint8_t v, std::size_t n) {
    const __m128i x = _mm_set1_epi8(static_cast<char>(v));
    for (std::size_t i = 0; i < n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), x);
}

// The n bytes at src to dst; whole pieces are read only while they lie before srcEnd.
inline void copyRun(std::uint8_t* dst, const std::uint8_t* src, std::size_t n,
                    const std::uint8_t* srcEnd) {
    if (static_cast<std::size_t>(srcEnd - src) < n + 15) {
        std::memcpy(dst, src, n);
        return;
    }
    for (std::size_t i = 0; i < n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
}

}  // namespace imgproc
