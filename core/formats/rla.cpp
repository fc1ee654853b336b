// Alias/Wavefront RLA reader (.rla, and the .rpf files that carry more channels after the same
// ones).
//
// Follows the Wavefront RLA layout: a 740-byte big-endian header (the full window and the active
// window as left, right, bottom, top; the channel type and count of the colour, matte and
// auxiliary channels; the revision; text fields; the bits per sample of each kind at 658, 662
// and 666), a table of one file offset per row of the active window, bottom row first, and at
// each offset the row's channels in turn, colour then matte then auxiliary, each a 16-bit byte
// count and that many bytes of runs (a count byte c >= 0: the next byte c + 1 times; c < 0: -c
// literal bytes). Samples of more than 8 bits take two bytes, the high bytes of the whole row
// coming before the low bytes. Three or more colour channels are red, green and blue; one or two
// are gray. The first matte channel is the alpha, the colours being premultiplied by it (they
// are divided back, so the picture has straight alpha); without one the picture is opaque.
// Auxiliary channels (depth and the like) are not read. The picture spans the full window and
// the active window together; pixels outside the active window are transparent. Only the first
// image of a file is read. Refused with a reason: floating-point and 32-bit channels, no colour
// channel, an inverted active window, offsets or channel data past the end of the file, runs
// that cross the end of their row, and rows that end short.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/formats/endian.h"
#include "core/formats/pixel_rows.h"
#include "core/formats/readers.h"
#include "core/formats/runs.h"
#include "core/formats/samples.h"
#include "core/formats/size_limits.h"
#include "core/formats/split_rows.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "Alias/Wavefront RLA";
constexpr std::size_t kHeaderSize = 740;
constexpr unsigned kFloatType = 4;
// Red, green and blue are read; a few more are passed over to reach the matte.
constexpr unsigned kMaxColorChannels = 16;

[[noreturn]] void fail(const std::string& reason) {
    throw DecodeError(kFormat, reason);
}

struct Window {
    std::int64_t left = 0, right = 0, bottom = 0, top = 0;
    bool valid() const { return right >= left && top >= bottom; }
    std::int64_t width() const { return right - left + 1; }
    std::int64_t height() const { return top - bottom + 1; }
};

// How one kind of channel (colour or matte) is stored.
struct Samples {
    unsigned bits = 8;
    unsigned bytes = 1;  // per sample
    std::uint32_t max = 255;
};

struct Header {
    Window full, active;
    unsigned colorChannels = 0, matteChannels = 0, auxChannels = 0;
    Samples color, matte;
};

Window readWindow(ByteCursor& c) {
    Window w;
    w.left = static_cast<std::int16_t>(c.u16be());
    w.right = static_cast<std::int16_t>(c.u16be());
    w.bottom = static_cast<std::int16_t>(c.u16be());
    w.top = static_cast<std::int16_t>(c.u16be());
    return w;
}

Samples samples(unsigned type, unsigned bits, const char* kind) {
    // Files from before the revision that added the sizes leave them 0: 8 bits.
    if (bits == 0) bits = 8;
    if (type == kFloatType)
        fail(std::string("floating-point ") + kind + " channels are not supported");
    if (bits > 16)
        fail(std::to_string(bits) + "-bit " + kind +
             " channels are not supported (at most 16 bits)");
    Samples s;
    s.bits = bits;
    s.bytes = bits > 8 ? 2 : 1;
    s.max = (std::uint32_t{1} << bits) - 1;
    return s;
}

Header readHeader(Bytes data) {
    ByteCursor c(data, kFormat);
    if (data.size() < kHeaderSize)
        fail("truncated header: " + std::to_string(data.size()) + " of 740 bytes");
    Header h;
    h.full = readWindow(c);
    h.active = readWindow(c);
    c.skip(2);  // frame number
    const unsigned colorType = c.u16be();
    h.colorChannels = c.u16be();
    h.matteChannels = c.u16be();
    h.auxChannels = c.u16be();
    c.seek(658);
    const unsigned colorBits = c.u16be();
    const unsigned matteType = c.u16be();
    const unsigned matteBits = c.u16be();
    if (!h.active.valid())
        fail("active window (" + std::to_string(h.active.left) + ", " +
             std::to_string(h.active.bottom) + ") - (" + std::to_string(h.active.right) + ", " +
             std::to_string(h.active.top) + ") is inverted");
    if (h.colorChannels == 0) fail("no colour channels");
    if (h.colorChannels > kMaxColorChannels)
        fail(std::to_string(h.colorChannels) + " colour channels (at most " +
             std::to_string(kMaxColorChannels) + ")");
    h.color = samples(colorType, colorBits, "colour");
    if (h.matteChannels > 0) h.matte = samples(matteType, matteBits, "matte");
    return h;
}

// Expands the runs of one channel of one row into out (n bytes, and room for kRunSlack more).
void expandRuns(Bytes runs, std::uint8_t* out, std::size_t n, std::int64_t row, unsigned channel) {
    auto where = [&] {
        return " (row " + std::to_string(row) + ", channel " + std::to_string(channel) + ")";
    };
    const std::uint8_t* p = runs.data();
    const std::uint8_t* const end = p + runs.size();
    std::size_t i = 0;
    while (i < n) {
        if (p == end)
            fail("channel data ends after " + std::to_string(i) + " of " + std::to_string(n) +
                 " bytes" + where());
        const auto code = static_cast<std::int8_t>(*p++);
        if (code >= 0) {
            const std::size_t count = static_cast<std::size_t>(code) + 1;
            if (p == end) fail("run value missing" + where());
            if (count > n - i) fail("run crosses the end of the row" + where());
            fillRun(out + i, *p++, count);
            i += count;
        } else {
            const std::size_t count = static_cast<std::size_t>(-code);
            if (count > n - i) fail("run crosses the end of the row" + where());
            if (static_cast<std::size_t>(end - p) < count) fail("literal run ends early" + where());
            copyRun(out + i, p, count, end);
            p += count;
            i += count;
        }
    }
}

// Sample x of a decoded channel, on a 0..65535 scale.
inline std::uint32_t sample16(const std::uint8_t* plane, std::size_t width, const Samples& s,
                              std::size_t x) {
    if (s.bytes == 1) {
        const std::uint32_t v = plane[x];
        return s.bits == 8 ? v * 257 : std::min(v, s.max) * 65535 / s.max;
    }
    const std::uint32_t v =
        std::uint32_t{plane[x]} << 8 | plane[width + x];  // high bytes, then low
    return s.bits == 16 ? v : std::min(v, s.max) * 65535 / s.max;
}

// The premultiplied colour c under alpha a, divided back: c * 65535 / a at 16 bits, rounded,
// at most 65535. With c at most 65535 the sum fits 32 bits.
inline std::uint32_t unpremultiply(std::uint32_t c, std::uint32_t a) {
    return std::min<std::uint32_t>(65535, (c * 65535 + a / 2) / a);
}

// For 8-bit colour under an 8-bit matte: the colour each colour shows under each alpha, by alpha
// then colour (unpremultiply's result; under alpha 0 and 255 the colour itself).
struct Unpremultiplied8 {
    std::array<std::uint8_t, 256 * 256> table;
    Unpremultiplied8() {
        for (std::uint32_t a = 0; a < 256; ++a)
            for (std::uint32_t c = 0; c < 256; ++c)
                table[a * 256 + c] = a == 0 || a == 255
                                         ? static_cast<std::uint8_t>(c)
                                         : reduce16to8(unpremultiply(c * 257, a * 257));
    }
};

// One pixel of 16-bit red, green, blue and alpha (high bytes of the row, then the low bytes),
// the colour divided back by alpha.
inline TColor32 pixel16(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                        const std::uint8_t* m, std::size_t width, std::size_t x) {
    std::uint32_t c[3] = {std::uint32_t{r[x]} << 8 | r[width + x],
                          std::uint32_t{g[x]} << 8 | g[width + x],
                          std::uint32_t{b[x]} << 8 | b[width + x]};
    const std::uint32_t a = m ? std::uint32_t{m[x]} << 8 | m[width + x] : 65535;
    if (a != 0 && a != 65535)
        for (std::uint32_t& v : c) v = unpremultiply(v, a);
    return Color32(reduce16to8(c[0]), reduce16to8(c[1]), reduce16to8(c[2]), reduce16to8(a));
}

void row16Scalar(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                 const std::uint8_t* m, std::size_t width, TColor32* dst) {
    for (std::size_t x = 0; x < width; ++x) dst[x] = pixel16(r, g, b, m, width, x);
}

#define IMGPROC_AVX2 __attribute__((target("avx2")))

// Eight 16-bit samples from their high and low bytes, reduced to 8 bits: (v * 255 + 32767) /
// 65535 is (v + 128) / 257, which is ((v + 128) * 65281) >> 24 for every 16-bit v.
IMGPROC_AVX2 inline __m256i reduced16(const std::uint8_t* high, const std::uint8_t* low) {
    const __m256i h = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(high)));
    const __m256i l = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)));
    const __m256i v =
        _mm256_add_epi32(_mm256_or_si256(_mm256_slli_epi32(h, 8), l), _mm256_set1_epi32(128));
    return _mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(65281)), 24);
}

// Eight pixels at a time as though every alpha were 0 or 65535; those of any other alpha are
// then redone one by one.
IMGPROC_AVX2 void row16Avx2(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                            const std::uint8_t* m, std::size_t width, TColor32* dst) {
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i vr = reduced16(r + x, r + width + x);
        const __m256i vg = reduced16(g + x, g + width + x);
        const __m256i vb = reduced16(b + x, b + width + x);
        __m256i va = _mm256_set1_epi32(255);
        unsigned partial = 0;
        if (m) {
            va = reduced16(m + x, m + width + x);
            // Both bytes 0 or both 255 is alpha 0 or 65535.
            std::uint64_t hi, lo;
            std::memcpy(&hi, m + x, 8);
            std::memcpy(&lo, m + width + x, 8);
            const __m128i a =
                _mm_set_epi64x(static_cast<long long>(lo), static_cast<long long>(hi));
            const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128()));
            const int full = _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_set1_epi8(-1)));
            const unsigned plainZero = zero & (zero >> 8) & 0xFF,
                           plainFull = full & (full >> 8) & 0xFF;
            partial = ~(plainZero | plainFull) & 0xFFu;
        }
        const __m256i px =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(va, 24), _mm256_slli_epi32(vr, 16)),
                            _mm256_or_si256(_mm256_slli_epi32(vg, 8), vb));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), px);
        for (; partial; partial &= partial - 1)
            dst[x + __builtin_ctz(partial)] =
                pixel16(r, g, b, m, width, x + __builtin_ctz(partial));
    }
    for (; x < width; ++x) dst[x] = pixel16(r, g, b, m, width, x);
}

void composeRow(const std::vector<std::uint8_t>& planes, const Header& h, std::size_t width,
                TColor32* dst) {
    const std::size_t colorPlane = width * h.color.bytes;
    const unsigned used = h.colorChannels >= 3 ? 3 : 1;
    const std::uint8_t* r = planes.data();
    const std::uint8_t* g = used == 3 ? r + colorPlane : r;
    const std::uint8_t* b = used == 3 ? g + colorPlane : r;
    const std::uint8_t* m = h.matteChannels ? r + 3 * colorPlane : nullptr;
    if (h.color.bits == 8 && !m) {
        planesToPixels(r, g, b, nullptr, dst, width);
        return;
    }
    if (h.color.bits == 8 && h.matte.bits == 8) {
        // Under alpha 0 and 255 the colours stay as they are; the pixels of partial alpha are
        // looked up, found sixteen at a time.
        static const Unpremultiplied8 u;
        planesToPixels(r, g, b, m, dst, width);
        auto partial = [&](std::size_t x) {
            const std::uint8_t* t = u.table.data() + m[x] * 256;
            dst[x] = Color32(t[r[x]], t[g[x]], t[b[x]], m[x]);
        };
        std::size_t x = 0;
        const __m128i none = _mm_setzero_si128(), full = _mm_set1_epi8(-1);
        for (; x + 16 <= width; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
            const int plain =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, none), _mm_cmpeq_epi8(a, full)));
            if (plain == 0xFFFF) continue;
            for (std::size_t k = 0; k < 16; ++k)
                if (!(plain >> k & 1)) partial(x + k);
        }
        for (; x < width; ++x)
            if (m[x] != 0 && m[x] != 255) partial(x);
        return;
    }
    if (h.color.bits == 16 && (!m || h.matte.bits == 16)) {
        // The vector form goes with the row converters' (the plain one when they are made plain).
        (std::strcmp(pixelRowsForm(), "avx2") == 0 ? row16Avx2 : row16Scalar)(r, g, b, m, width,
                                                                              dst);
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        std::uint32_t c[3] = {sample16(r, width, h.color, x), sample16(g, width, h.color, x),
                              sample16(b, width, h.color, x)};
        const std::uint32_t a = m ? sample16(m, width, h.matte, x) : 65535;
        if (a != 0 && a != 65535)
            for (std::uint32_t& v : c) v = unpremultiply(v, a);
        dst[x] = Color32(reduce16to8(c[0]), reduce16to8(c[1]), reduce16to8(c[2]), reduce16to8(a));
    }
}

Picture decodeRla(Bytes data) {
    const Header h = readHeader(data);
    const Window& act = h.active;
    Window canvas = act;
    if (h.full.valid()) {
        canvas.left = std::min(act.left, h.full.left);
        canvas.right = std::max(act.right, h.full.right);
        canvas.bottom = std::min(act.bottom, h.full.bottom);
        canvas.top = std::max(act.top, h.full.top);
    }
    checkDimensions(kFormat, canvas.width(), canvas.height());
    const std::uint64_t rows = static_cast<std::uint64_t>(act.height());
    if (kHeaderSize + rows * 4 > data.size())
        fail("truncated row offset table: " + std::to_string(rows * 4) + " bytes needed, " +
             std::to_string(data.size() - kHeaderSize) + " present");
    // Every row of the active window takes at least its offset and a count and a run for each
    // channel read; the window around it costs nothing, but not without end.
    const unsigned used = h.colorChannels >= 3 ? 3 : 1;
    const unsigned channels = h.colorChannels + (h.matteChannels ? 1 : 0);  // up to the first matte
    checkDataBudget(kFormat, act.width(), act.height(), data.size(), 128);
    checkDataBudget(kFormat, canvas.width(), canvas.height(), data.size(), 4096);

    Picture pic;
    TBitmap32& img = pic.image;
    // Pixels outside the active window are transparent; when there are none, nothing is cleared.
    const bool whole = canvas.width() == act.width() && canvas.height() == act.height();
    (whole ? ResizeImageForOverwrite : ResizeImage)(img, static_cast<std::int32_t>(canvas.width()),
                                                    static_cast<std::int32_t>(canvas.height()));
    const auto width = static_cast<std::size_t>(act.width());
    const std::size_t colorPlane = width * h.color.bytes, mattePlane = width * h.matte.bytes;
    // Every row has its own offset: the rows are decoded in two halves at once.
    splitRows(static_cast<std::int64_t>(rows), width, [&](std::int64_t begin, std::int64_t end) {
        std::vector<std::uint8_t> planes(3 * colorPlane + mattePlane + kRunSlack);
        for (auto i = static_cast<std::uint64_t>(begin); i < static_cast<std::uint64_t>(end); ++i) {
            const std::int64_t y = act.bottom + static_cast<std::int64_t>(i);
            const std::uint32_t offset = load32be(data.data() + kHeaderSize + 4 * i);
            if (offset >= data.size())
                fail("row " + std::to_string(y) + " starts at offset " + std::to_string(offset) +
                     ", past the end of the file");
            ByteCursor row(data, kFormat);
            row.seek(offset);
            for (unsigned ch = 0; ch < channels; ++ch) {
                const std::size_t length = row.u16be();
                if (length > row.remaining())
                    fail("channel " + std::to_string(ch) + " of row " + std::to_string(y) +
                         " claims " + std::to_string(length) + " bytes, " +
                         std::to_string(row.remaining()) + " left in the file");
                const Bytes runs = row.bytes(length);
                const bool matte = ch == h.colorChannels;
                if (!matte && ch >= used) continue;  // colour channels beyond red, green and blue
                std::uint8_t* out = planes.data() + (matte ? 3 * colorPlane : ch * colorPlane);
                expandRuns(runs, out, matte ? mattePlane : colorPlane, y, ch);
            }
            TColor32* dst =
                img.scanLine(static_cast<std::int32_t>(canvas.top - y)) + (act.left - canvas.left);
            composeRow(planes, h, width, dst);
        }
    });
    return pic;
}

bool sniffRla(Bytes data) {
    if (data.size() < kHeaderSize) return false;
    auto u16 = [&](std::size_t o) { return load16be(data.data() + o); };
    auto s16 = [&](std::size_t o) { return static_cast<std::int16_t>(u16(o)); };
    return u16(26) == 0xFFFE && s16(10) >= s16(8) && s16(14) >= s16(12) && u16(20) > 0 &&
           u16(20) <= 4 && u16(22) <= 4;
}

}  // namespace

const FormatReader kRlaReader{kFormat, decodeRla, sniffRla};

}  // namespace imgproc
