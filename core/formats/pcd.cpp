// Kodak Photo CD image pack reader (.pcd): the Base image of 768 x 512 pixels.
//
// Follows the Photo CD image pack layout: 2048-byte sectors, "PCD_IPI" at offset 0x800, the
// image's rotation in the low two bits of the byte at 0xE02 (0 none, 1 a quarter turn
// anticlockwise, 2 a half turn, 3 a quarter turn clockwise: the turn that shows the picture
// upright), and the uncompressed Base image from sector 96 (offset 0x30000): for every two rows
// the two rows of luma Y, then one row each of the chroma C1 and C2 at half the width and height,
// sited on the even rows and columns and interpolated linearly between them. PhotoYCC becomes
// RGB by Kodak's conversion:
// L = 1.3584 Y, C1' = 2.2179 (C1 - 156), C2' = 1.8215 (C2 - 137), R = L + C2',
// G = L - 0.194 C1' - 0.509 C2', B = L + C1', each clipped to 0..255. The higher resolutions
// (4Base and up, Huffman-coded) and the smaller Base/16 and Base/4 are not used. Refused with a
// reason: overview packs (PCD_OPA, thumbnails only), files without the image pack signature, and
// files that end before the Base image does.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "core/formats/pixel_rows.h"
#include "core/formats/readers.h"
#include "core/formats/size_limits.h"
#include "core/formats/split_rows.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "Kodak Photo CD";
constexpr std::size_t kSignatureAt = 0x800;
constexpr std::size_t kRotationAt = 0xE02;
constexpr std::size_t kBaseAt = 96 * 2048;
constexpr int kWidth = 768, kHeight = 512;
constexpr std::size_t kBaseSize = std::size_t{kWidth} * kHeight * 3 / 2;

[[noreturn]] void fail(const std::string& reason) {
    throw DecodeError(kFormat, reason);
}

// The conversion as sums of per-component terms in 1/65536 units. Chroma is indexed four times
// over (0..1020), so that the mean of two or four neighbouring samples needs no rounding.
struct YccTables {
    std::array<std::int32_t, 256> luma;
    std::array<std::int32_t, 1021> red, greenC1, greenC2, blue;
    YccTables() {
        auto fixed = [](double v) {
            return static_cast<std::int32_t>(std::floor(v * 65536.0 + 0.5));
        };
        for (int v = 0; v < 256; ++v) luma[v] = fixed(1.3584 * v) + 32768;
        for (int i = 0; i <= 1020; ++i) {
            const double c = i / 4.0;
            const double c1 = 2.2179 * (c - 156.0), c2 = 1.8215 * (c - 137.0);
            red[i] = fixed(c2);
            greenC1[i] = fixed(-0.194 * c1);
            greenC2[i] = fixed(-0.509 * c2);
            blue[i] = fixed(c1);
        }
    }
};

inline std::uint8_t clip(std::int32_t v) {
    v >>= 16;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Where pixel (x, y) of the stored picture goes in the upright one.
struct Turn {
    unsigned quarter;  // anticlockwise quarter turns: 0 to 3
    int outWidth() const { return quarter & 1 ? kHeight : kWidth; }
    std::size_t index(int x, int y) const {
        switch (quarter) {
            case 1:
                return std::size_t(kWidth - 1 - x) * kHeight + y;
            case 2:
                return std::size_t(kHeight - 1 - y) * kWidth + (kWidth - 1 - x);
            case 3:
                return std::size_t(x) * kHeight + (kHeight - 1 - y);
            default:
                return std::size_t(y) * kWidth + x;
        }
    }
};

// Chroma of one row at full width, four times over: each sample sits on the even rows and
// columns, and the odd ones between take the mean of their neighbours (the last row and column
// repeat the one before).
// Sixteen bytes at a time, in the SSE2 every x86-64 processor has.
void upsampleChroma(const std::uint8_t* above, const std::uint8_t* below, bool between,
                    std::uint16_t* out) {
    constexpr int half = kWidth / 2;
    static_assert(half % 16 == 0);
    alignas(16) std::uint16_t column[half + 8];
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < half; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        const __m128i b =
            between ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i)) : a;
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        _mm_store_si128(reinterpret_cast<__m128i*>(column + i), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(column + i + 8), hi);
    }
    column[half] = column[half - 1];
    for (int i = 0; i < half; i += 8) {
        const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(column + i));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + i + 1));
        const __m128i even = _mm_add_epi16(c0, c0), odd = _mm_add_epi16(c0, c1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(even, odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8),
                         _mm_unpackhi_epi16(even, odd));
    }
}

// One row of pixels from its luma and its chroma at full width (four times over).
void rowScalar(const YccTables& t, const std::uint8_t* l, const std::uint16_t* c1,
               const std::uint16_t* c2, TColor32* dst) {
    for (int x = 0; x < kWidth; ++x) {
        const std::int32_t yy = t.luma[l[x]];
        const std::int32_t red = t.red[c2[x]];
        const std::int32_t green = t.greenC1[c1[x]] + t.greenC2[c2[x]];
        const std::int32_t blue = t.blue[c1[x]];
        dst[x] = Color32(clip(yy + red), clip(yy + green), clip(yy + blue));
    }
}

#define IMGPROC_AVX2 __attribute__((target("avx2")))

// The same sums, eight pixels at a time, the table entries gathered.
IMGPROC_AVX2 inline __m256i clipLevel(__m256i v) {
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 16), _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}

IMGPROC_AVX2 void rowAvx2(const YccTables& t, const std::uint8_t* l, const std::uint16_t* c1,
                          const std::uint16_t* c2, TColor32* dst) {
    static_assert(kWidth % 8 == 0);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int x = 0; x < kWidth; x += 8) {
        const __m256i ly =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l + x)));
        const __m256i k1 =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + x)));
        const __m256i k2 =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + x)));
        const __m256i yy = _mm256_i32gather_epi32(t.luma.data(), ly, 4);
        const __m256i red = _mm256_i32gather_epi32(t.red.data(), k2, 4);
        const __m256i green = _mm256_add_epi32(_mm256_i32gather_epi32(t.greenC1.data(), k1, 4),
                                               _mm256_i32gather_epi32(t.greenC2.data(), k2, 4));
        const __m256i blue = _mm256_i32gather_epi32(t.blue.data(), k1, 4);
        const __m256i r = clipLevel(_mm256_add_epi32(yy, red));
        const __m256i g = clipLevel(_mm256_add_epi32(yy, green));
        const __m256i b = clipLevel(_mm256_add_epi32(yy, blue));
        const __m256i px = _mm256_or_si256(_mm256_or_si256(opaque, _mm256_slli_epi32(r, 16)),
                                           _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), px);
    }
}

Picture decodePcd(Bytes data) {
    if (startsWith(data, "PCD_OPA", 7))
        fail("a Photo CD overview pack (thumbnails only), not an image pack");
    if (data.size() < kSignatureAt + 7 || !startsWith(data.subspan(kSignatureAt), "PCD_IPI", 7))
        fail("not a Photo CD image pack (no PCD_IPI signature at offset 2048)");
    if (data.size() < kBaseAt + kBaseSize)
        fail("truncated file: the Base image needs " + std::to_string(kBaseAt + kBaseSize) +
             " bytes, " + std::to_string(data.size()) + " present");
    static const YccTables t;
    const Turn turn{data[kRotationAt] & 3u};
    // The vector form goes with the row converters' (the plain one when they are made plain).
    const auto row = std::strcmp(pixelRowsForm(), "avx2") == 0 ? rowAvx2 : rowScalar;

    checkDimensions(kFormat, kWidth, kHeight);  // a user's limit may be lower than the Base image

    Picture pic;
    TBitmap32& img = pic.image;
    ResizeImageForOverwrite(img, turn.outWidth(), turn.quarter & 1 ? kWidth : kHeight);
    TColor32* out = img.bits();
    const std::uint8_t* base = data.data() + kBaseAt;
    constexpr std::size_t pairBytes = kWidth * 3;  // two luma rows, a C1 row and a C2 row
    // The conversion costs a pixel about what copying eight does: worth two threads even for
    // this small picture.
    splitRows(kHeight, std::uint64_t{kWidth} * 8, [&](std::int64_t begin, std::int64_t end) {
        std::uint16_t c1[kWidth], c2[kWidth];
        TColor32 pixels[kWidth];
        for (int y = static_cast<int>(begin); y < end; ++y) {
            const std::uint8_t* pair = base + std::size_t(y / 2) * pairBytes;
            const std::uint8_t* next = y / 2 + 1 < kHeight / 2 ? pair + pairBytes : pair;
            const std::uint8_t* l = pair + (y & 1) * kWidth;
            const bool between = y & 1;
            upsampleChroma(pair + 2 * kWidth, next + 2 * kWidth, between, c1);
            upsampleChroma(pair + 2 * kWidth + kWidth / 2, next + 2 * kWidth + kWidth / 2, between,
                           c2);
            if (turn.quarter == 0) {
                row(t, l, c1, c2, out + std::size_t(y) * kWidth);
                continue;
            }
            row(t, l, c1, c2, pixels);
            if (turn.quarter == 2) {
                std::reverse_copy(pixels, pixels + kWidth, out + turn.index(kWidth - 1, y));
            } else {
                for (int x = 0; x < kWidth; ++x) out[turn.index(x, y)] = pixels[x];
            }
        }
    });
    return pic;
}

bool sniffPcd(Bytes data) {
    return data.size() >= kSignatureAt + 7 && startsWith(data.subspan(kSignatureAt), "PCD_IPI", 7);
}

}  // namespace

const FormatReader kPcdReader{kFormat, decodePcd, sniffPcd};

}  // namespace imgproc
