#include "core/kernels.h"

// GCC 12 reports the deliberately undefined upper lanes inside some AVX-512 intrinsics as
// uninitialised; the warning says nothing about this code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace imgproc::kernels {

namespace {

// ---------------------------------------------------------------------------------------------
// Scalar forms: the reference every vector form must match byte for byte.

inline std::uint32_t grayOf(std::uint32_t p) {
    return (61u * ((p >> 16) & 0xFF) + 174u * ((p >> 8) & 0xFF) + 21u * (p & 0xFF)) >> 8;
}
inline std::uint32_t grayPixel(std::uint32_t v) { return 0xFF000000u | (v * 0x010101u); }

void extractChannelScalar(const std::uint32_t* px, std::uint8_t* out, std::size_t n, int offset) {
    const unsigned shift = 8u * static_cast<unsigned>(offset);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(px[i] >> shift);
}

void extractGrayScalar(const std::uint32_t* px, std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(grayOf(px[i]));
}

void writeGrayScalar(const std::uint8_t* plane, std::uint32_t* px, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) px[i] = grayPixel(plane[i]);
}

void convertGrayScalar(std::uint32_t* px, std::uint8_t* plane, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = grayOf(px[i]);
        plane[i] = static_cast<std::uint8_t>(v);
        px[i] = grayPixel(v);
    }
}

void applyLutScalar(std::uint32_t* px, std::size_t n, const std::uint8_t lut[256],
                    unsigned byteMask) {
    // One table per byte position, each holding its result already shifted into place; an
    // unselected position maps through the identity.
    std::uint32_t t[4][256];
    for (unsigned b = 0; b < 4; ++b)
        for (unsigned v = 0; v < 256; ++v)
            t[b][v] = static_cast<std::uint32_t>((byteMask >> b) & 1u ? lut[v] : v) << (8 * b);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t p = px[i];
        px[i] = t[0][p & 0xFF] | t[1][(p >> 8) & 0xFF] | t[2][(p >> 16) & 0xFF] | t[3][p >> 24];
    }
}

void setOpaqueScalar(std::uint32_t* px, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) px[i] |= 0xFF000000u;
}

// ---------------------------------------------------------------------------------------------
// AVX2 forms.

#define IMGPROC_AVX2 __attribute__((target("avx2")))

IMGPROC_AVX2 inline __m256i packLowBytes(__m256i a, __m256i b, __m256i c, __m256i d) {
    // Each 32-bit lane holds a value 0..255; gather the 32 values in order into one register.
    __m256i ab = _mm256_packus_epi32(a, b);
    __m256i cd = _mm256_packus_epi32(c, d);
    __m256i abcd = _mm256_packus_epi16(ab, cd);
    return _mm256_permutevar8x32_epi32(abcd, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

IMGPROC_AVX2 inline __m256i channel8Avx2(const std::uint32_t* p, __m128i shift) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_and_si256(_mm256_srl_epi32(v, shift), _mm256_set1_epi32(0xFF));
}

IMGPROC_AVX2 void extractChannelAvx2(const std::uint32_t* px, std::uint8_t* out, std::size_t n,
                                     int offset) {
    const __m128i shift = _mm_cvtsi32_si128(8 * offset);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const std::uint32_t* p = px + i;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            packLowBytes(channel8Avx2(p, shift), channel8Avx2(p + 8, shift),
                                         channel8Avx2(p + 16, shift), channel8Avx2(p + 24, shift)));
    }
    extractChannelScalar(px + i, out + i, n - i, offset);
}

IMGPROC_AVX2 inline __m256i gray8Avx2(__m256i v) {
    const __m256i lowWords = _mm256_set1_epi32(0x00FF00FF);
    const __m256i wBlueRed = _mm256_set1_epi32((61 << 16) | 21);
    const __m256i wGreen = _mm256_set1_epi32(174);
    __m256i br = _mm256_and_si256(v, lowWords);
    __m256i ga = _mm256_and_si256(_mm256_srli_epi32(v, 8), lowWords);
    __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(br, wBlueRed), _mm256_madd_epi16(ga, wGreen));
    return _mm256_srli_epi32(sum, 8);
}

IMGPROC_AVX2 inline __m256i grayPixels8Avx2(__m256i g) {
    // g holds 0..255 per 32-bit lane: spread it into blue, green and red, alpha 255.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,
                                            0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
    return _mm256_or_si256(_mm256_shuffle_epi8(g, spread),
                           _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

IMGPROC_AVX2 void extractGrayAvx2(const std::uint32_t* px, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i* p = reinterpret_cast<const __m256i*>(px + i);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            packLowBytes(gray8Avx2(_mm256_loadu_si256(p)),
                                         gray8Avx2(_mm256_loadu_si256(p + 1)),
                                         gray8Avx2(_mm256_loadu_si256(p + 2)),
                                         gray8Avx2(_mm256_loadu_si256(p + 3))));
    }
    extractGrayScalar(px + i, out + i, n - i);
}

IMGPROC_AVX2 void writeGrayAvx2(const std::uint8_t* plane, std::uint32_t* px, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::int64_t eight;
        std::memcpy(&eight, plane + i, 8);
        __m256i g = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + i), grayPixels8Avx2(g));
    }
    writeGrayScalar(plane + i, px + i, n - i);
}

IMGPROC_AVX2 void convertGrayAvx2(std::uint32_t* px, std::uint8_t* plane, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i g[4];
        for (int k = 0; k < 4; ++k) {
            auto* p = reinterpret_cast<__m256i*>(px + i + 8 * k);
            g[k] = gray8Avx2(_mm256_loadu_si256(p));
            _mm256_storeu_si256(p, grayPixels8Avx2(g[k]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + i),
                            packLowBytes(g[0], g[1], g[2], g[3]));
    }
    convertGrayScalar(px + i, plane + i, n - i);
}

// A 256-entry byte table as sixteen 16-byte shuffles. pshufb gives 0 for an index with bit 7
// set, so walking the index down by 16 per step switches each sub-table on exactly when the
// index reaches it; storing every sub-table as the XOR with its predecessor makes the running
// XOR telescope to the one sub-table the byte belongs to. The low and the high half of the
// table are done this way on x and on x ^ 0x80, and bit 7 of x picks the half.
struct ShuffleLut {
    __m256i delta[16];
};

IMGPROC_AVX2 ShuffleLut makeShuffleLut(const std::uint8_t lut[256]) {
    ShuffleLut s;
    for (int k = 0; k < 16; ++k) {
        alignas(32) std::uint8_t d[32];
        for (int j = 0; j < 16; ++j) {
            std::uint8_t cur = lut[16 * k + j];
            std::uint8_t prev = (k % 8 == 0) ? 0 : lut[16 * (k - 1) + j];
            d[j] = d[j + 16] = static_cast<std::uint8_t>(cur ^ prev);
        }
        s.delta[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(d));
    }
    return s;
}

IMGPROC_AVX2 inline __m256i lookup32Avx2(const ShuffleLut& s, __m256i x) {
    const __m256i step = _mm256_set1_epi8(16);
    __m256i lo = _mm256_setzero_si256();
    __m256i hi = _mm256_setzero_si256();
    __m256i il = x;
    __m256i ih = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
    for (int k = 0; k < 8; ++k) {
        lo = _mm256_xor_si256(lo, _mm256_shuffle_epi8(s.delta[k], il));
        hi = _mm256_xor_si256(hi, _mm256_shuffle_epi8(s.delta[8 + k], ih));
        il = _mm256_sub_epi8(il, step);
        ih = _mm256_sub_epi8(ih, step);
    }
    return _mm256_blendv_epi8(lo, hi, x);
}

IMGPROC_AVX2 void applyLutAvx2(std::uint32_t* px, std::size_t n, const std::uint8_t lut[256],
                               unsigned byteMask) {
    const ShuffleLut s = makeShuffleLut(lut);
    std::uint32_t laneMask = 0;
    for (unsigned b = 0; b < 4; ++b)
        if ((byteMask >> b) & 1u) laneMask |= 0xFFu << (8 * b);
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(laneMask));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(px + i);
        __m256i x = _mm256_loadu_si256(p);
        _mm256_storeu_si256(p, _mm256_blendv_epi8(x, lookup32Avx2(s, x), keep));
    }
    applyLutScalar(px + i, n - i, lut, byteMask);
}

IMGPROC_AVX2 void setOpaqueAvx2(std::uint32_t* px, std::size_t n) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(px + i);
        _mm256_storeu_si256(p, _mm256_or_si256(_mm256_loadu_si256(p), alpha));
    }
    setOpaqueScalar(px + i, n - i);
}

// ---------------------------------------------------------------------------------------------
// AVX-512 forms (F, BW and VBMI: vpermb and vpermt2b do the byte gathers and the table).

#define IMGPROC_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

IMGPROC_AVX512 void extractChannelAvx512(const std::uint32_t* px, std::uint8_t* out,
                                         std::size_t n, int offset) {
    alignas(64) std::uint8_t lo[64], hi[64];
    for (int i = 0; i < 64; ++i) {
        lo[i] = static_cast<std::uint8_t>((4 * i + offset) & 127);
        hi[i] = static_cast<std::uint8_t>((4 * (i - 32) + offset) & 127);
    }
    const __m512i idxLo = _mm512_load_si512(lo);
    const __m512i idxHi = _mm512_load_si512(hi);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const std::uint32_t* p = px + i;
        __m512i a = _mm512_permutex2var_epi8(_mm512_loadu_si512(p), idxLo,
                                             _mm512_loadu_si512(p + 16));
        __m512i b = _mm512_permutex2var_epi8(_mm512_loadu_si512(p + 32), idxHi,
                                             _mm512_loadu_si512(p + 48));
        _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(0xFFFFFFFF00000000ull, a, b));
    }
    extractChannelScalar(px + i, out + i, n - i, offset);
}

IMGPROC_AVX512 inline __m512i gray16Avx512(__m512i v) {
    const __m512i lowWords = _mm512_set1_epi32(0x00FF00FF);
    __m512i br = _mm512_and_si512(v, lowWords);
    __m512i ga = _mm512_and_si512(_mm512_srli_epi32(v, 8), lowWords);
    __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(br, _mm512_set1_epi32((61 << 16) | 21)),
                                   _mm512_madd_epi16(ga, _mm512_set1_epi32(174)));
    return _mm512_srli_epi32(sum, 8);
}

IMGPROC_AVX512 inline __m512i spreadIndex() {
    // Byte 4i + c of the result takes byte i of the source for c < 3 (byte 3 is overwritten).
    alignas(64) std::uint8_t idx[64];
    for (int i = 0; i < 64; ++i) idx[i] = static_cast<std::uint8_t>(i / 4);
    return _mm512_load_si512(idx);
}

IMGPROC_AVX512 void extractGrayAvx512(const std::uint32_t* px, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm512_cvtepi32_epi8(gray16Avx512(_mm512_loadu_si512(px + i))));
    extractGrayScalar(px + i, out + i, n - i);
}

IMGPROC_AVX512 void writeGrayAvx512(const std::uint8_t* plane, std::uint32_t* px, std::size_t n) {
    const __m512i idx = spreadIndex();
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512i g = _mm512_zextsi128_si512(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + i)));
        _mm512_storeu_si512(px + i, _mm512_or_si512(_mm512_permutexvar_epi8(idx, g), alpha));
    }
    writeGrayScalar(plane + i, px + i, n - i);
}

IMGPROC_AVX512 void convertGrayAvx512(std::uint32_t* px, std::uint8_t* plane, std::size_t n) {
    const __m512i idx = spreadIndex();
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i g = _mm512_cvtepi32_epi8(gray16Avx512(_mm512_loadu_si512(px + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + i), g);
        _mm512_storeu_si512(
            px + i, _mm512_or_si512(_mm512_permutexvar_epi8(idx, _mm512_zextsi128_si512(g)),
                                    alpha));
    }
    convertGrayScalar(px + i, plane + i, n - i);
}

IMGPROC_AVX512 void applyLutAvx512(std::uint32_t* px, std::size_t n, const std::uint8_t lut[256],
                                   unsigned byteMask) {
    const __m512i t0 = _mm512_loadu_si512(lut);
    const __m512i t1 = _mm512_loadu_si512(lut + 64);
    const __m512i t2 = _mm512_loadu_si512(lut + 128);
    const __m512i t3 = _mm512_loadu_si512(lut + 192);
    const __mmask64 selected = (byteMask & 0xFu) * 0x1111111111111111ull;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512i x = _mm512_loadu_si512(px + i);
        __m512i lo = _mm512_permutex2var_epi8(t0, x, t1);  // uses the low 7 bits of x
        __m512i hi = _mm512_permutex2var_epi8(t2, x, t3);
        __m512i y = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
        _mm512_storeu_si512(px + i, _mm512_mask_blend_epi8(selected, x, y));
    }
    applyLutScalar(px + i, n - i, lut, byteMask);
}

IMGPROC_AVX512 void setOpaqueAvx512(std::uint32_t* px, std::size_t n) {
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_si512(px + i, _mm512_or_si512(_mm512_loadu_si512(px + i), alpha));
    setOpaqueScalar(px + i, n - i);
}

// ---------------------------------------------------------------------------------------------
// Dispatch.

struct Form {
    const char* name;
    void (*extractChannel)(const std::uint32_t*, std::uint8_t*, std::size_t, int);
    void (*extractGray)(const std::uint32_t*, std::uint8_t*, std::size_t);
    void (*writeGray)(const std::uint8_t*, std::uint32_t*, std::size_t);
    void (*convertGray)(std::uint32_t*, std::uint8_t*, std::size_t);
    void (*applyLut)(std::uint32_t*, std::size_t, const std::uint8_t*, unsigned);
    void (*setOpaque)(std::uint32_t*, std::size_t);
};

constexpr Form kScalar{"scalar",          extractChannelScalar, extractGrayScalar,
                       writeGrayScalar,   convertGrayScalar,    applyLutScalar,
                       setOpaqueScalar};
constexpr Form kAvx2{"avx2",         extractChannelAvx2, extractGrayAvx2, writeGrayAvx2,
                     convertGrayAvx2, applyLutAvx2,       setOpaqueAvx2};
constexpr Form kAvx512{"avx512vbmi",     extractChannelAvx512, extractGrayAvx512,
                       writeGrayAvx512,  convertGrayAvx512,    applyLutAvx512,
                       setOpaqueAvx512};

bool hasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}
bool hasAvx2() { return __builtin_cpu_supports("avx2"); }

const Form* bestForm() {
    __builtin_cpu_init();
    if (hasAvx512()) return &kAvx512;
    if (hasAvx2()) return &kAvx2;
    return &kScalar;
}

const Form*& current() {
    static const Form* form = bestForm();
    return form;
}

// Counting runs over chunks small enough to stay in the first-level cache between the
// extraction that writes them and the count that reads them. While a chunk is counted, the
// pixels of the next one are fetched, so the memory traffic overlaps the counting.
constexpr std::size_t kCountChunk = 8192;

using SubCounts = std::uint32_t[4][256];

void countBytes(const std::uint8_t* p, std::size_t n, SubCounts& c, const char* prefetch) {
    // Four sub-tables so that runs of equal bytes do not wait on one counter.
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (prefetch) __builtin_prefetch(prefetch + 4 * i);
        std::uint64_t w, v;
        std::memcpy(&w, p + i, 8);
        std::memcpy(&v, p + i + 8, 8);
        ++c[0][w & 0xFF];
        ++c[1][(w >> 8) & 0xFF];
        ++c[2][(w >> 16) & 0xFF];
        ++c[3][(w >> 24) & 0xFF];
        ++c[0][(w >> 32) & 0xFF];
        ++c[1][(w >> 40) & 0xFF];
        ++c[2][(w >> 48) & 0xFF];
        ++c[3][w >> 56];
        ++c[0][v & 0xFF];
        ++c[1][(v >> 8) & 0xFF];
        ++c[2][(v >> 16) & 0xFF];
        ++c[3][(v >> 24) & 0xFF];
        ++c[0][(v >> 32) & 0xFF];
        ++c[1][(v >> 40) & 0xFF];
        ++c[2][(v >> 48) & 0xFF];
        ++c[3][v >> 56];
    }
    for (; i < n; ++i) ++c[0][p[i]];
}

void extractAndCountRange(const std::uint32_t* px, std::uint8_t* out, std::size_t n, int offset,
                          SubCounts& sub) {
    auto extract = current()->extractChannel;
    for (std::size_t i = 0; i < n; i += kCountChunk) {
        const std::size_t m = n - i < kCountChunk ? n - i : kCountChunk;
        extract(px + i, out + i, m, offset);
        const bool more = i + kCountChunk < n;
        countBytes(out + i, m, sub,
                   more ? reinterpret_cast<const char*>(px + i + kCountChunk) : nullptr);
    }
}

// Below this many pixels a second thread costs more than it saves.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 20;

// Runs work(begin, end, part) on two halves of 0..n, the second on a thread of its own when n
// is large and the machine has a second core; part is 0 or 1.
template <typename Work>
void splitInTwo(std::size_t n, std::size_t align, Work work) {
    if (n >= kThreadedPixels && std::thread::hardware_concurrency() >= 2) {
        const std::size_t half = n / 2 / align * align;
        try {
            std::thread second([&] { work(half, n, 1); });
            work(0, half, 0);
            second.join();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: do it all here.
        }
    }
    work(0, n, 0);
}

}  // namespace

void extractChannel(const std::uint32_t* px, std::uint8_t* out, std::size_t n, int offset) {
    current()->extractChannel(px, out, n, offset);
}
void extractGray(const std::uint32_t* px, std::uint8_t* out, std::size_t n) {
    current()->extractGray(px, out, n);
}
void writeGray(const std::uint8_t* plane, std::uint32_t* px, std::size_t n) {
    current()->writeGray(plane, px, n);
}
void convertGray(std::uint32_t* px, std::uint8_t* plane, std::size_t n) {
    current()->convertGray(px, plane, n);
}
void applyLut(std::uint32_t* px, std::size_t n, const std::uint8_t lut[256], unsigned byteMask) {
    current()->applyLut(px, n, lut, byteMask);
}
void setOpaque(std::uint32_t* px, std::size_t n) { current()->setOpaque(px, n); }

void countChannel(const std::uint32_t* px, std::size_t n, int offset, std::int32_t counts[256]) {
    SubCounts sub[2] = {};
    splitInTwo(n, kCountChunk, [&](std::size_t begin, std::size_t end, int part) {
        // One chunk of bytes at a time, each in the cache while it is counted.
        std::uint8_t chunk[kCountChunk];
        for (std::size_t i = begin; i < end; i += kCountChunk) {
            const std::size_t m = end - i < kCountChunk ? end - i : kCountChunk;
            extractAndCountRange(px + i, chunk, m, offset, sub[part]);
        }
    });
    for (int v = 0; v < 256; ++v) {
        std::uint32_t total = 0;
        for (const SubCounts& s : sub) total += s[0][v] + s[1][v] + s[2][v] + s[3][v];
        counts[v] += static_cast<std::int32_t>(total);
    }
}

void extractAndCount(const std::uint32_t* px, std::uint8_t* out, std::size_t n, int offset,
                     std::int32_t counts[256]) {
    SubCounts sub[2] = {};
    splitInTwo(n, kCountChunk, [&](std::size_t begin, std::size_t end, int part) {
        extractAndCountRange(px + begin, out + begin, end - begin, offset, sub[part]);
    });
    // Each sub-count is at most n <= 2^31 - 1, and so is their sum.
    for (int v = 0; v < 256; ++v) {
        std::uint32_t total = 0;
        for (const SubCounts& s : sub) total += s[0][v] + s[1][v] + s[2][v] + s[3][v];
        counts[v] += static_cast<std::int32_t>(total);
    }
}

const char* activeForm() { return current()->name; }

void forceForm(const char* name) {
    const Form* want = &kScalar;
    if (std::strcmp(name, "avx512vbmi") == 0 && hasAvx512())
        want = &kAvx512;
    else if ((std::strcmp(name, "avx2") == 0 || std::strcmp(name, "avx512vbmi") == 0) &&
             hasAvx2())
        want = &kAvx2;
    else if (std::strcmp(name, "scalar") != 0)
        want = bestForm();
    current() = want;
}

}  // namespace imgproc::kernels
