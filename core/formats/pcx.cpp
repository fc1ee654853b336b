// ZSoft PCX reader.
//
// Follows ZSoft's "PCX Technical Reference Manual": the 128-byte header, RLE (encoding 1) or
// unencoded (encoding 0) scan lines of NPlanes x BytesPerLine bytes, and the layouts 1 bit x 1 to
// 4 planes (mono, 4/8/16 colours), 2 bits x 1 plane (CGA), 4 bits x 1 plane, 8 bits x 1 plane
// with the 256-colour palette after a 0x0C marker at the end of the file (gray without one),
// 8 bits x 3 planes (RGB) and 8 bits x 4 planes (RGB + alpha). Colours of the 1-, 2- and 4-bit
// layouts come from the header's 16-colour palette (the standard EGA palette for version 3,
// which has none). Runs are read as one continuous stream, since some writers let a run cross
// the plane and line boundaries. Refused: other manufacturers, encodings and layouts, an empty
// or inverted window, BytesPerLine too small for the width, and data that ends early.

// GCC 12 reports the deliberately undefined lanes inside some AVX-512 intrinsics as
// uninitialised; the warning says nothing about this code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/endian.h"
#include "core/formats/pixel_rows.h"
#include "core/formats/readers.h"
#include "core/formats/runs.h"
#include "core/formats/size_limits.h"
#include "core/formats/split_rows.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "PCX";
constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kVgaPaletteSize = 1 + 768;  // marker 0x0C, then 256 RGB triples
// Pictures from this size on are written past the processor's cache.
constexpr std::size_t kStreamedBytes = std::size_t{16} << 20;

// The standard EGA colours, what a version 3 file (no palette information) is shown with.
constexpr std::array<std::uint8_t, 48> kEgaPalette = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA,
    0xAA, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA,
    0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0x55, 0xFF, 0xFF,
    0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF,
};

struct Header {
    unsigned version = 0;
    bool rle = true;
    unsigned bpp = 0;  // bits per pixel in each plane
    unsigned planes = 0;
    std::int64_t width = 0, height = 0;
    std::size_t bytesPerLine = 0;
    std::array<std::uint8_t, 48> palette{};
};

bool supportedLayout(unsigned bpp, unsigned planes) {
    return (bpp == 1 && planes >= 1 && planes <= 4) || (bpp == 2 && planes == 1) ||
           (bpp == 4 && planes == 1) || (bpp == 8 && (planes == 1 || planes == 3 || planes == 4));
}

Header readHeader(Bytes data) {
    ByteCursor c(data, kFormat);
    if (data.empty() || data[0] != 10) c.fail("not a PCX file (manufacturer byte is not 10)");
    if (data.size() < kHeaderSize)
        c.fail("truncated header: " + std::to_string(data.size()) + " of 128 bytes");
    Header h;
    c.u8();
    h.version = c.u8();
    const unsigned encoding = c.u8();
    if (encoding > 1) c.fail("unsupported encoding " + std::to_string(encoding));
    h.rle = encoding == 1;
    h.bpp = c.u8();
    const std::int64_t xmin = c.u16le(), ymin = c.u16le(), xmax = c.u16le(), ymax = c.u16le();
    c.skip(4);  // resolution
    Bytes pal = c.bytes(48);
    std::copy(pal.begin(), pal.end(), h.palette.begin());
    c.skip(1);  // reserved
    h.planes = c.u8();
    h.bytesPerLine = c.u16le();
    if (!supportedLayout(h.bpp, h.planes))
        c.fail("unsupported layout: " + std::to_string(h.bpp) + " bits x " + std::to_string(h.planes) + " planes");
    if (xmax < xmin || ymax < ymin)
        c.fail("window (" + std::to_string(xmin) + ", " + std::to_string(ymin) + ") - (" + std::to_string(xmax) +
               ", " + std::to_string(ymax) + ") is inverted");
    h.width = xmax - xmin + 1;
    h.height = ymax - ymin + 1;
    if (h.bytesPerLine * 8 < static_cast<std::uint64_t>(h.width) * h.bpp)
        c.fail("BytesPerLine " + std::to_string(h.bytesPerLine) + " is too small for " + std::to_string(h.width) +
               " pixels of " + std::to_string(h.bpp) + " bits");
    if (h.version == 3) h.palette = kEgaPalette;
    return h;
}

// ---- Run-length data ------------------------------------------------------------------------------
//
// The data is one stream of tokens: a byte below 0xC0 is a literal, a byte of 0xC0 or more a run
// marker whose low six bits count the copies of the byte after it. Runs may cross the plane and
// scan-line boundaries. The vector code reads the stream in 64-byte blocks at fixed steps: which
// bytes are markers follows from masks alone (see blockTokens), the marker of a block's last byte
// carried into the next block, whose first byte is then its value.

#define IMGPROC_AVX512_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

// Most bytes one 64-byte block can give: a carried value and 31 pairs, each a run of 63.
constexpr std::size_t kBlockMost = 32 * 63;
// Room past the last byte a block may write: vector stores of 64 bytes beyond its output.
constexpr std::size_t kBufferSlack = kBlockMost + 2 * 64;
// How far ahead of the blocks the data is asked for: the processor's own prefetch falls behind
// the blocks (a hint only, so it may point past the data).
constexpr std::size_t kPrefetchAhead = 4096;

// Which bytes of a 64-byte block are run markers and which their values. A byte of 0xC0 or more
// is a marker unless it is the value of the marker before it: in a stretch of such bytes that
// starts at a token the first is a marker, the second its value, and so on, and the byte after
// a stretch of odd length is a value too. high holds a bit per byte of 0xC0 or more; carry is 1
// when the block's first byte is the value of the block before's last. Stretches are told apart
// by the parity of their first bit: adding each even-started stretch's first bit carries through
// it and clears it. A stretch at bit 0 after a carry starts, in effect, at bit -1: odd. Free of
// branches, as carry is the one thing a block waits for from the one before.
struct BlockTokens {
    std::uint64_t markers, values;
};
inline BlockTokens blockTokens(std::uint64_t high, std::uint64_t& carry) {
    constexpr std::uint64_t kEven = 0x5555555555555555ull;
    const std::uint64_t evenStarts = high & ~(high << 1) & kEven & ~carry;
    const std::uint64_t evenStretches = high & ~(high + evenStarts);
    const std::uint64_t markers = (high & ~kEven) ^ evenStretches;  // even bits of even stretches, odd of odd
    const BlockTokens t{markers, markers << 1 | carry};
    carry = markers >> 63;
    return t;
}

// Copies of each byte of a block, as a bit per copy: literals 1, markers 0, a value the copies its
// marker asks for (1 to 4 as 1, 3, 7, 15; 0 for none), 0x80 for runs of more than 4.
IMGPROC_AVX512_VBMI2 inline __m512i copyBits(BlockTokens t, __m512i prev) {
    alignas(64) static constexpr std::array<std::uint8_t, 64> kCopies = [] {
        std::array<std::uint8_t, 64> c{};
        for (unsigned n = 1; n < 64; ++n) c[n] = n <= 4 ? static_cast<std::uint8_t>((1u << n) - 1) : 0x80;
        return c;
    }();
    const __m512i copies = _mm512_load_si512(kCopies.data());
    const __m512i literal = _mm512_maskz_set1_epi8(~t.markers, 1);
    return _mm512_mask_permutexvar_epi8(literal, t.values, prev, copies);
}

// The bytes of a block with up to Copies (2 or 4) copies of each, bits as copyBits gives them:
// each byte is repeated Copies times, and compress keeps the copies asked for.
template <unsigned Copies>
IMGPROC_AVX512_VBMI2 inline void emitCopies(__m512i v, __m512i bits, std::uint8_t* out, std::size_t& i) {
    alignas(64) static constexpr std::array<std::uint8_t, 64> kSpread = [] {
        std::array<std::uint8_t, 64> s{};
        for (unsigned k = 0; k < 64; ++k) s[k] = static_cast<std::uint8_t>(k / Copies);
        return s;
    }();
    alignas(64) static constexpr std::array<std::uint8_t, 64> kCopy = [] {
        std::array<std::uint8_t, 64> s{};
        for (unsigned k = 0; k < 64; ++k) s[k] = static_cast<std::uint8_t>(1u << (k % Copies));
        return s;
    }();
    const __m512i copy = _mm512_load_si512(kCopy.data());
    const __m512i step = _mm512_set1_epi8(static_cast<char>(64 / Copies));
    __m512i index = _mm512_load_si512(kSpread.data());
    for (unsigned part = 0; part < Copies; ++part, index = _mm512_add_epi8(index, step)) {
        const std::uint64_t keep = _mm512_test_epi8_mask(_mm512_permutexvar_epi8(index, bits), copy);
        _mm512_storeu_si512(out + i, _mm512_maskz_compress_epi8(keep, _mm512_permutexvar_epi8(index, v)));
        i += static_cast<std::size_t>(_mm_popcnt_u64(keep));
    }
}

// A block with runs longer than 4: each run of 3 or more stored as 64 copies of its value (the
// next bytes overwrite what is too many), the bytes between them as runs of up to 2.
IMGPROC_AVX512_VBMI2 inline void emitLongRuns(const std::uint8_t* p, __m512i v, __m512i bits,
                                             std::uint64_t values, std::uint8_t* out, std::size_t& i) {
    std::uint64_t runs = values & _mm512_test_epi8_mask(bits, _mm512_set1_epi8(static_cast<char>(0x84)));
    unsigned from = 0;
    while (true) {
        const unsigned to = runs ? static_cast<unsigned>(__builtin_ctzll(runs)) : 64;
        const std::uint64_t below = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
        const std::uint64_t segment = below & ~((std::uint64_t{1} << from) - 1);
        if (segment) emitCopies<2>(v, _mm512_maskz_mov_epi8(segment, bits), out, i);
        if (to == 64) return;
        _mm512_storeu_si512(out + i, _mm512_set1_epi8(static_cast<char>(p[to])));
        i += p[static_cast<std::ptrdiff_t>(to) - 1] & 0x3Fu;  // the marker may be the block before's last byte
        from = to + 1;
        if (from == 64) return;
        runs &= runs - 1;
    }
}

// Expands whole 64-byte blocks from p, a token, while one lies before end and i is at most last;
// leaves p at the first token it did not expand. Writes at most kBlockMost + 128 bytes past last;
// reads the byte before p.
IMGPROC_AVX512_VBMI2 void expandBlocks(const std::uint8_t*& pIn, const std::uint8_t* end, std::uint8_t* out,
                                      std::size_t& iIn, std::size_t last) {
    const std::uint8_t* p = pIn;
    std::size_t i = iIn;
    std::uint64_t carry = 0;
    const __m512i markerFloor = _mm512_set1_epi8(static_cast<char>(0xC0));
    while (end - p >= 64 && i <= last) {
        _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchAhead, _MM_HINT_T0);
        const __m512i v = _mm512_loadu_si512(p), prev = _mm512_loadu_si512(p - 1);
        const BlockTokens t = blockTokens(_mm512_cmpge_epu8_mask(v, markerFloor), carry);
        const __m512i bits = copyBits(t, prev);
        // One way for every block with runs of up to 4, however many there are: a branch on the
        // mix would be mispredicted too often in photographs.
        if (_mm512_test_epi8_mask(bits, _mm512_set1_epi8(static_cast<char>(0x80))))
            emitLongRuns(p, v, bits, t.values, out, i);
        else
            emitCopies<4>(v, bits, out, i);
        p += 64;
    }
    if (carry) --p;  // back to the marker whose value was not reached
    pIn = p;
    iIn = i;
}

// The bytes whole 64-byte blocks from p, a token, give while one lies before stop; leaves p at
// the first token it did not count. A run is counted with its marker, the last one even when
// its value lies past the blocks.
IMGPROC_AVX512_VBMI2 std::uint64_t countBlocks(const std::uint8_t*& pIn, const std::uint8_t* stop) {
    const std::uint8_t* p = pIn;
    std::uint64_t carry = 0, literals = 0;
    const __m512i markerFloor = _mm512_set1_epi8(static_cast<char>(0xC0));
    __m512i counts = _mm512_setzero_si512();
    while (stop - p >= 64) {
        _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchAhead, _MM_HINT_T0);
        const __m512i v = _mm512_loadu_si512(p);
        const BlockTokens t = blockTokens(_mm512_cmpge_epu8_mask(v, markerFloor), carry);
        literals += static_cast<std::uint64_t>(_mm_popcnt_u64(~(t.markers | t.values)));
        counts = _mm512_add_epi64(
            counts, _mm512_sad_epu8(_mm512_maskz_sub_epi8(t.markers, v, markerFloor), _mm512_setzero_si512()));
        p += 64;
    }
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, counts);
    for (std::uint64_t lane : lanes) literals += lane;
    if (carry) literals -= *--p & 0x3Fu;  // back to the marker whose value was not reached
    pIn = p;
    return literals;
}

// The same without AVX-512: the masks from SSE2 compares, the runs' counts added one by one.
std::uint64_t countBlocksSse2(const std::uint8_t*& pIn, const std::uint8_t* stop) {
    const std::uint8_t* p = pIn;
    std::uint64_t carry = 0, total = 0;
    const __m128i markerBits = _mm_set1_epi8(static_cast<char>(0xC0));
    while (stop - p >= 64) {
        std::uint64_t high = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const auto m = static_cast<std::uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, markerBits), markerBits)));
            high |= std::uint64_t{m} << (16 * k);
        }
        const BlockTokens t = blockTokens(high, carry);
        total += static_cast<std::uint64_t>(__builtin_popcountll(~(t.markers | t.values)));
        for (std::uint64_t values = t.values; values; values &= values - 1)
            total += p[static_cast<std::ptrdiff_t>(__builtin_ctzll(values)) - 1] & 0x3Fu;
        p += 64;
    }
    if (carry) --p;
    pIn = p;
    return total;
}

bool hasAvx512Vbmi2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
}

// The vector code, unless the plain loops are forced (as tests do, to compare both).
bool useAvx512() {
    static const bool has = hasAvx512Vbmi2();
    return has && std::strcmp(pixelRowsForm(), "scalar") != 0;
}

// Expands tokens from p one at a time until i reaches target; false when the data ends first.
// A run is written whole, up to 63 + 15 bytes past target.
bool expandTokens(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* out, std::size_t& i,
                  std::size_t target) {
    while (i < target) {
        // Literal bytes (any but 0xC0-0xFF) eight at a time while both sides have room.
        while (target - i >= 8 && end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            const std::uint64_t marks = w & (w << 1) & 0x8080808080808080ull;  // bits 7 and 6 set
            const unsigned literal = marks ? static_cast<unsigned>(__builtin_ctzll(marks)) / 8 : 8;
            std::memcpy(out + i, &w, 8);  // bytes past the literals are overwritten below
            i += literal, p += literal;
            if (literal < 8) break;
        }
        if (i >= target) break;
        if (p == end) return false;
        const std::uint8_t b = *p++;
        if (b < 0xC0) {
            out[i++] = b;
            continue;
        }
        if (p == end) return false;
        const unsigned count = b & 0x3Fu;
        fillRun(out + i, *p++, count);
        i += count;
    }
    return true;
}

// The bytes the tokens from p, a token, up to stop, a token, give.
std::uint64_t countOutput(const std::uint8_t* p, const std::uint8_t* stop) {
    std::uint64_t total = useAvx512() ? countBlocks(p, stop) : countBlocksSse2(p, stop);
    while (p < stop) {
        const std::uint8_t b = *p++;
        if (b < 0xC0) {
            ++total;
        } else {
            total += b & 0x3Fu;
            ++p;
        }
    }
    return total;
}

// The first token at or after at (past the first byte): a byte that follows one below 0xC0, a
// literal or a run's value, starts one. Null when there is none.
const std::uint8_t* tokenAtOrAfter(const std::uint8_t* at, const std::uint8_t* end) {
    for (; at < end; ++at)
        if (at[-1] < 0xC0) return at;
    return nullptr;
}

// Scan lines out of run-length data: tokens are expanded into a buffer of a few whole lines,
// which are handed on as they complete.
class RunLines {
public:
    // p is a token whose bytes begin offset bytes into scan line line.
    RunLines(const std::uint8_t* p, std::size_t lineBytes, std::int64_t line, std::size_t offset)
        : m_p(p),
          m_lineBytes(lineBytes),
          m_chunkLines(std::max<std::size_t>(1, kChunkBytes / lineBytes)),
          m_buffer(m_chunkLines * lineBytes + kBufferSlack),
          m_line(line),
          m_have(offset) {}

    // Expands the data up to end until the scan lines before stop are complete, and hands each
    // complete line from from on to convert(y, bytes). False when the data ends first; the lines
    // completed by then are handed on. Reads no token past the one that completes line stop - 1,
    // so that position() is where the pixel data ends.
    template <typename Convert>
    bool run(const std::uint8_t* end, std::int64_t stop, std::int64_t from, const Convert& convert) {
        const bool vectors = useAvx512();
        std::uint8_t* buf = m_buffer.data();
        while (m_line < stop) {
            const auto lines = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(m_chunkLines), stop - m_line));
            const std::size_t target = lines * m_lineBytes;
            const std::uint64_t rest = static_cast<std::uint64_t>(stop - m_line) * m_lineBytes;
            bool complete = true;
            if (m_have < target) {
                // Blocks may go past this chunk, but stop where a block could give more than the
                // lines still wanted.
                if (vectors && rest > kBlockMost) {
                    const auto last =
                        static_cast<std::size_t>(std::min<std::uint64_t>(target - 1, rest - kBlockMost - 1));
                    if (m_have <= last) expandBlocks(m_p, end, buf, m_have, last);
                }
                complete = expandTokens(m_p, end, buf, m_have, target);
            }
            const std::size_t done = complete ? lines : m_have / m_lineBytes;
            for (std::size_t k = 0; k < done; ++k)
                if (m_line + static_cast<std::int64_t>(k) >= from)
                    convert(m_line + static_cast<std::int64_t>(k), buf + k * m_lineBytes);
            const std::size_t used = done * m_lineBytes;
            std::memmove(buf, buf + used, m_have - used);
            m_have -= used;
            m_line += static_cast<std::int64_t>(done);
            if (!complete) return false;
        }
        return true;
    }

    std::int64_t line() const { return m_line; }         // the first line not complete
    std::size_t partial() const { return m_have; }       // its bytes expanded so far
    const std::uint8_t* position() const { return m_p; }  // the next token

private:
    // Lines expanded and converted together: the buffer stays in the processor's cache.
    static constexpr std::size_t kChunkBytes = 32 * 1024;

    const std::uint8_t* m_p;
    std::size_t m_lineBytes, m_chunkLines;
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_line;
    std::size_t m_have;
};

[[noreturn]] void dataEnds(std::int64_t line, std::int64_t height) {
    throw DecodeError(kFormat, "pixel data ends in scan line " + std::to_string(line) + " of " +
                                   std::to_string(height));
}

// Expands the run-length data into height scan lines of lineBytes bytes, handing each line to
// convert(y, bytes); returns where the pixel data ends. A large picture is expanded in two halves
// at once: the second starts at a token near the middle of the data and learns which byte of
// which line it starts at by counting what the tokens before give; the first expands the data up
// to there and finishes the line the second starts in.
template <typename Convert>
const std::uint8_t* expandRuns(Bytes body, std::size_t lineBytes, std::int64_t height, std::uint64_t pixels,
                               const Convert& convert) {
    const std::uint8_t* begin = body.data();
    const std::uint8_t* end = begin + body.size();
    const std::uint64_t total = static_cast<std::uint64_t>(height) * lineBytes;
    // The second half counts the first before expanding its own: it starts past the middle.
    const bool halves = body.size() >= 2 && worthTwoThreads(pixels);
    const std::uint8_t* split = halves ? tokenAtOrAfter(begin + body.size() * 7 / 12, end) : nullptr;
    if (!split) {
        RunLines lines(begin, lineBytes, 0, 0);
        const bool complete = lines.run(end, height, 0, convert);
        _mm_sfence();
        if (!complete) dataEnds(lines.line(), height);
        return lines.position();
    }
    std::uint64_t before = 0;  // bytes the tokens ahead of split give
    const std::uint8_t* firstEnd = nullptr;
    const std::uint8_t* secondEnd = nullptr;
    splitRows(2, pixels / 2, [&](std::int64_t first, std::int64_t stop) {
        for (std::int64_t half = first; half < stop; ++half) {
            struct Fence {  // streamed stores are seen by the other thread once fenced
                ~Fence() { _mm_sfence(); }
            } fence;
            if (half == 0) {
                RunLines lines(begin, lineBytes, 0, 0);
                if (!lines.run(split, height, 0, convert) && lines.partial() &&
                    !lines.run(end, lines.line() + 1, 0, convert))
                    dataEnds(lines.line(), height);
                firstEnd = lines.position();
            } else {
                before = countOutput(begin, split);
                if (before >= total) continue;  // the first half gives every line
                const auto line = static_cast<std::int64_t>(before / lineBytes);
                const std::size_t offset = static_cast<std::size_t>(before % lineBytes);
                RunLines lines(split, lineBytes, line, offset);
                if (!lines.run(end, height, offset ? line + 1 : line, convert)) dataEnds(lines.line(), height);
                secondEnd = lines.position();
            }
        }
    });
    return before >= total ? firstEnd : secondEnd;
}

using Palette = std::array<TColor32, 256>;

Palette headerPalette(const Header& h) {
    Palette pal{};
    for (int i = 0; i < 16; ++i)
        pal[i] = Color32(h.palette[3 * i], h.palette[3 * i + 1], h.palette[3 * i + 2]);
    // Mono: entries 0 and 1 when the writer chose them. Two equal entries (a blank palette) or the
    // standard EGA palette (a default left in place) mean plain black and white, as other readers
    // show such files.
    if (h.bpp == 1 && h.planes == 1 && (pal[0] == pal[1] || h.palette == kEgaPalette)) {
        pal[0] = Color32(0, 0, 0);
        pal[1] = Color32(255, 255, 255);
    }
    return pal;
}

void rowPlanarBits(const std::uint8_t* line, std::size_t bpl, unsigned planes, TColor32* dst, std::int64_t w,
                   const Palette& pal) {
    for (std::int64_t x = 0; x < w; ++x) {
        const std::size_t byte = static_cast<std::size_t>(x >> 3);
        const unsigned shift = 7 - static_cast<unsigned>(x & 7);
        unsigned index = 0;
        for (unsigned p = 0; p < planes; ++p) index |= ((line[p * bpl + byte] >> shift) & 1u) << p;
        dst[x] = pal[index];
    }
}

void rowPacked(const std::uint8_t* line, unsigned bpp, TColor32* dst, std::int64_t w, const Palette& pal) {
    const unsigned perByte = 8 / bpp, mask = (1u << bpp) - 1;
    for (std::int64_t x = 0; x < w; ++x) {
        const unsigned shift = 8 - bpp * (1 + static_cast<unsigned>(x % perByte));
        dst[x] = pal[(line[x / perByte] >> shift) & mask];
    }
}

// Indices now; the palette is known only once the end of the pixel data is.
void rowIndices(const std::uint8_t* line, TColor32* dst, std::int64_t w) {
    for (std::int64_t x = 0; x < w; ++x) dst[x] = line[x];
}

// Pixels from planes (alpha 255 when a is null) 64 at a time, stored past the cache: a picture
// too large for the cache is written without its old contents being read first. The caller
// fences the stores before the picture is used.
IMGPROC_AVX512_VBMI2 void planesStreamed(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                                        const std::uint8_t* a, TColor32* d, std::size_t n) {
    alignas(64) static constexpr std::array<std::uint8_t, 64> kPairs = [] {  // x, 64 + x for x < 32
        std::array<std::uint8_t, 64> t{};
        for (unsigned x = 0; x < 32; ++x)
            t[2 * x] = static_cast<std::uint8_t>(x), t[2 * x + 1] = static_cast<std::uint8_t>(64 + x);
        return t;
    }();
    alignas(64) static constexpr std::array<std::uint16_t, 32> kQuads = [] {  // x, 32 + x for x < 16
        std::array<std::uint16_t, 32> t{};
        for (unsigned x = 0; x < 16; ++x)
            t[2 * x] = static_cast<std::uint16_t>(x), t[2 * x + 1] = static_cast<std::uint16_t>(32 + x);
        return t;
    }();
    const __m512i pairsLo = _mm512_load_si512(kPairs.data());
    const __m512i pairsHi = _mm512_add_epi8(pairsLo, _mm512_set1_epi8(32));
    const __m512i quadsLo = _mm512_load_si512(kQuads.data());
    const __m512i quadsHi = _mm512_add_epi16(quadsLo, _mm512_set1_epi16(16));
    const __m512i opaque = _mm512_set1_epi8(-1);
    auto plain = [&](std::size_t x) { d[x] = Color32(r[x], g[x], b[x], a ? a[x] : 255); };
    std::size_t x = 0;
    for (; x < n && (reinterpret_cast<std::uintptr_t>(d + x) & 63); ++x) plain(x);
    for (; x + 64 <= n; x += 64) {
        const __m512i vb = _mm512_loadu_si512(b + x), vg = _mm512_loadu_si512(g + x);
        const __m512i vr = _mm512_loadu_si512(r + x), va = a ? _mm512_loadu_si512(a + x) : opaque;
        const __m512i bgLo = _mm512_permutex2var_epi8(vb, pairsLo, vg);
        const __m512i bgHi = _mm512_permutex2var_epi8(vb, pairsHi, vg);
        const __m512i raLo = _mm512_permutex2var_epi8(vr, pairsLo, va);
        const __m512i raHi = _mm512_permutex2var_epi8(vr, pairsHi, va);
        auto* out = reinterpret_cast<__m512i*>(d + x);
        _mm512_stream_si512(out, _mm512_permutex2var_epi16(bgLo, quadsLo, raLo));
        _mm512_stream_si512(out + 1, _mm512_permutex2var_epi16(bgLo, quadsHi, raLo));
        _mm512_stream_si512(out + 2, _mm512_permutex2var_epi16(bgHi, quadsLo, raHi));
        _mm512_stream_si512(out + 3, _mm512_permutex2var_epi16(bgHi, quadsHi, raHi));
    }
    for (; x < n; ++x) plain(x);
}

void rowRgb(const std::uint8_t* line, std::size_t bpl, bool alpha, TColor32* dst, std::int64_t w,
            bool streamed) {
    (streamed ? planesStreamed : planesToPixels)(line, line + bpl, line + 2 * bpl,
                                                  alpha ? line + 3 * bpl : nullptr, dst,
                                                  static_cast<std::size_t>(w));
}

Picture decodePcx(Bytes data) {
    const Header h = readHeader(data);
    checkDimensions(kFormat, h.width, h.height);
    const Bytes body = data.subspan(kHeaderSize);
    const std::uint64_t lineBytes = std::uint64_t{h.planes} * h.bytesPerLine;
    // A two-byte run gives at most 63 bytes; a file too short for the whole raster is refused
    // before anything is allocated.
    const std::uint64_t most = h.rle ? body.size() / 2 * 63 + body.size() % 2 : body.size();
    if (lineBytes * static_cast<std::uint64_t>(h.height) > most)
        throw DecodeError(kFormat, "pixel data truncated: " + std::to_string(h.height) + " scan lines of " +
                                       std::to_string(lineBytes) + " bytes need more than the " +
                                       std::to_string(body.size()) + " bytes present");

    Picture pic;
    TBitmap32& img = pic.image;
    // Every row is written, or the picture is dropped with the error.
    ResizeImageForOverwrite(img, static_cast<std::int32_t>(h.width), static_cast<std::int32_t>(h.height));
    const Palette pal = headerPalette(h);
    const bool streamed = useAvx512() && img.pixelCount() * sizeof(TColor32) >= kStreamedBytes;
    auto convert = [&](std::int64_t y, const std::uint8_t* line) {
        TColor32* dst = img.scanLine(static_cast<std::int32_t>(y));
        if (h.bpp == 1)
            rowPlanarBits(line, h.bytesPerLine, h.planes, dst, h.width, pal);
        else if (h.bpp < 8)
            rowPacked(line, h.bpp, dst, h.width, pal);
        else if (h.planes == 1)
            rowIndices(line, dst, h.width);
        else
            rowRgb(line, h.bytesPerLine, h.planes == 4, dst, h.width, streamed);
    };
    const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height);
    const std::uint8_t* dataEnd = nullptr;
    if (h.rle) {
        dataEnd = expandRuns(body, static_cast<std::size_t>(lineBytes), h.height, pixels, convert);
    } else {
        splitRows(h.height, static_cast<std::uint64_t>(h.width), [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t y = begin; y < end; ++y)
                convert(y, body.data() + static_cast<std::uint64_t>(y) * lineBytes);
            _mm_sfence();
        });
        dataEnd = body.data() + lineBytes * static_cast<std::uint64_t>(h.height);
    }

    if (h.bpp == 8 && h.planes == 1) {
        // The VGA palette counts only when it lies after the pixel data.
        const std::size_t at = data.size() >= kHeaderSize + kVgaPaletteSize ? data.size() - kVgaPaletteSize : 0;
        const bool vga = at && data[at] == 0x0C && dataEnd <= data.data() + at;
        Palette full{};
        for (unsigned i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            full[i] = vga ? Color32(data[at + 1 + 3 * i], data[at + 2 + 3 * i], data[at + 3 + 3 * i]) : Color32(v, v, v);
        }
        splitRows(h.height, static_cast<std::uint64_t>(h.width), [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t y = begin; y < end; ++y) {
                TColor32* row = img.scanLine(static_cast<std::int32_t>(y));
                for (std::int64_t x = 0; x < h.width; ++x) row[x] = full[row[x]];
            }
        });
    }
    return pic;
}

bool sniffPcx(Bytes data) {
    if (data.size() < kHeaderSize || data[0] != 10) return false;
    const unsigned version = data[1], encoding = data[2];
    auto u16 = [&](std::size_t o) { return load16le(data.data() + o); };
    return (version == 0 || (version >= 2 && version <= 5)) && encoding <= 1 && supportedLayout(data[3], data[65]) &&
           u16(8) >= u16(4) && u16(10) >= u16(6) && u16(66) > 0;
}

PictureSize probePcx(Bytes data) {
    const Header h = readHeader(data);
    checkDimensions(kFormat, h.width, h.height);
    return {h.width, h.height};
}

}  // namespace

const FormatReader kPcxReader{.name = "PCX", .decode = decodePcx, .sniff = sniffPcx, .probe = probePcx};

}  // namespace imgproc
