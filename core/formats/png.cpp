// PNG reader.
//
// Reads every bit depth and colour type of the W3C PNG description (gray, gray+alpha, palette
// with or without tRNS, RGB, RGBA; 1 to 16 bits; interlaced or not) straight into the B,G,R,A
// layout; 16-bit samples are rounded to 8 bits. Sample values are taken as stored: no gamma or
// colour-profile correction.
//
// The common case, 8-bit samples without interlacing, is read here: the chunks are walked and
// checked (CRC of every chunk used), the whole image data inflated in one call by libdeflate and
// the rows unfiltered and converted. Every other file, and any file this path finds anything
// unusual in (a broken chunk, extra or missing image data, a bad filter byte), is read by libpng,
// which then gives the picture or its own reason. libpng reports failures by longjmp, so each
// call into it sits in a small function that holds setjmp and no C++ objects; the reason is
// thrown once control is back in C++.
#include <emmintrin.h>
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/formats/size_limits.h"
#include "core/formats/endian.h"
#include "core/formats/pixel_rows.h"
#include "core/formats/readers.h"
#include "core/formats/split_rows.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "PNG";

// Everything the libpng callbacks and the setjmp functions share; plain data only.
struct ReadJob {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    char message[256];
    png_structp png;
    png_infop info;
    png_uint_32 width, height;
    int bitDepth, colorType, interlace;
};

void onError(png_structp png, png_const_charp msg) {
    auto* job = static_cast<ReadJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", msg);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep out, png_size_t n) {
    auto* job = static_cast<ReadJob*>(png_get_io_ptr(png));
    if (n > job->size - job->pos) png_error(png, "truncated PNG data");
    std::memcpy(out, job->data + job->pos, n);
    job->pos += n;
}

// Reads the chunks up to the image data.
bool readHeader(ReadJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_set_read_fn(job->png, job, readData);
    png_set_user_limits(job->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->bitDepth, &job->colorType,
                 &job->interlace, nullptr, nullptr);
    return true;
}

// Sets up the conversion to B,G,R,A; libpng sizes its row buffers here, so the image size has
// been checked before.
bool setUpConversion(ReadJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_structp png = job->png;
    if (job->colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (job->colorType == PNG_COLOR_TYPE_GRAY && job->bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, job->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (job->bitDepth == 16) png_set_scale_16(png);  // rounds, where strip_16 would truncate
    if (job->colorType == PNG_COLOR_TYPE_GRAY || job->colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // no effect when there is an alpha channel
    png_set_interlace_handling(png);
    png_read_update_info(png, job->info);
    return png_get_rowbytes(png, job->info) == std::size_t{job->width} * 4;
}

bool readRows(ReadJob* job, png_bytepp rows) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_read_image(job->png, rows);
    return true;
}

struct ReadStructs {
    ReadJob& job;
    ~ReadStructs() { png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr); }
};

// ---- 8-bit samples without interlacing, without libpng ------------------------------------------

enum ColourType : unsigned { kGray = 0, kRgb = 2, kPalette = 3, kGrayAlpha = 4, kRgba = 6 };

struct Layout {
    std::uint32_t width = 0, height = 0;
    unsigned colourType = 0;
    unsigned channels = 0;
    TColor32 palette[256] = {};  // with the tRNS alpha; entries past the file's palette are black
    unsigned paletteSize = 0;
    bool key = false;  // tRNS gives a gray or RGB value that is transparent
    std::uint16_t keyValue[3] = {};
    std::vector<Bytes> idat;
};

bool crcMatches(const std::uint8_t* chunk, std::uint32_t length) {
    return libdeflate_crc32(0, chunk + 4, std::size_t{length} + 4) == load32be(chunk + 8 + length);
}

bool isCritical(const std::uint8_t* type) { return !(type[0] & 0x20); }

// The chunks up to the end of the image data, when they hold nothing this path leaves to libpng.
bool readLayout(Bytes data, Layout& L) {
    std::size_t pos = 8;
    bool sawIhdr = false, sawPlte = false, idatEnded = false;
    std::size_t trnsLength = 0;
    const std::uint8_t* trns = nullptr;
    while (true) {
        if (data.size() - pos < 12) break;  // no IEND: the image data may still be complete
        const std::uint8_t* c = data.data() + pos;
        const std::uint32_t length = load32be(c);
        if (length > 0x7FFFFFFFu || length > data.size() - pos - 12) return false;
        const std::uint8_t* type = c + 4;
        const std::uint8_t* body = c + 8;
        pos += std::size_t{length} + 12;
        auto is = [type](const char* t) { return std::memcmp(type, t, 4) == 0; };
        if (!sawIhdr) {
            if (!is("IHDR") || length != 13 || !crcMatches(c, length)) return false;
            sawIhdr = true;
            L.width = load32be(body);
            L.height = load32be(body + 4);
            const unsigned depth = body[8], interlace = body[12];
            L.colourType = body[9];
            if (depth != 8 || interlace != 0 || body[10] != 0 || body[11] != 0) return false;
            if (L.width == 0 || L.height == 0 || L.width > 0x7FFFFFFFu || L.height > 0x7FFFFFFFu) return false;
            switch (L.colourType) {
                case kGray: case kPalette: L.channels = 1; break;
                case kGrayAlpha: L.channels = 2; break;
                case kRgb: L.channels = 3; break;
                case kRgba: L.channels = 4; break;
                default: return false;
            }
            continue;
        }
        if (is("IDAT")) {
            if (idatEnded || !crcMatches(c, length)) return false;
            L.idat.push_back(Bytes(body, length));
            continue;
        }
        if (!L.idat.empty()) idatEnded = true;
        if (is("IEND")) break;
        if (is("PLTE")) {
            if (sawPlte || !L.idat.empty() || trns || !crcMatches(c, length)) return false;
            if (L.colourType == kGray || L.colourType == kGrayAlpha) return false;
            sawPlte = true;
            if (L.colourType != kPalette) continue;  // a suggested palette for a true-colour image
            if (length == 0 || length % 3 != 0 || length > 768) return false;
            L.paletteSize = length / 3;
            for (unsigned i = 0; i < L.paletteSize; ++i)
                L.palette[i] = Color32(body[3 * i], body[3 * i + 1], body[3 * i + 2]);
            for (unsigned i = L.paletteSize; i < 256; ++i) L.palette[i] = Color32(0, 0, 0);
        } else if (is("tRNS")) {
            if (trns || !L.idat.empty() || !crcMatches(c, length)) return false;
            trns = body;
            trnsLength = length;
        } else if (isCritical(type)) {
            return false;  // an unknown critical chunk
        }
        // Other ancillary chunks say nothing about the pixels.
    }
    if (L.idat.empty() || (L.colourType == kPalette && !sawPlte)) return false;
    if (trns) {
        switch (L.colourType) {
            case kPalette:
                if (trnsLength == 0 || trnsLength > L.paletteSize) return false;
                for (std::size_t i = 0; i < trnsLength; ++i)
                    L.palette[i] = (L.palette[i] & 0x00FFFFFFu) | TColor32{trns[i]} << 24;
                break;
            case kGray:
                if (trnsLength != 2) return false;
                L.key = true;
                L.keyValue[0] = load16be(trns);
                break;
            case kRgb:
                if (trnsLength != 6) return false;
                L.key = true;
                for (int i = 0; i < 3; ++i) L.keyValue[i] = load16be(trns + 2 * i);
                break;
            default:
                return false;  // tRNS beside an alpha channel
        }
    }
    return true;
}

// The Paeth filter for 3 and 4 bytes a pixel, one pixel at a time in 16-bit lanes (SSE2, which
// every x86-64 processor has): each pixel needs the one before it, so the lanes work across
// its bytes. With a, b, c the left, upper and upper-left samples, the predictor is a when
// |b - c| <= |a - c| and |b - c| <= |a + b - 2c|, else b when |a - c| <= |a + b - 2c|, else c.
// Works on the bytes from..to of a row of n bytes (from a multiple of Bpp).
template <unsigned Bpp>
void paethRow(const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* cur, std::size_t from,
              std::size_t to, std::size_t n) {
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
    // Four bytes at a time, also for three-byte pixels: prev and cur have room past the row's
    // end, in does everywhere but at its last pixel. The fourth lane of a three-byte pixel
    // carries the next pixel's first byte, which that pixel then writes again.
    auto widen = [&](std::uint32_t v) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), zero); };
    auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    auto pixel = [](const std::uint8_t* p) {
        std::uint32_t v = 0;
        std::memcpy(&v, p, Bpp);
        return v;
    };
    __m128i a = zero, c = zero;
    if (from > 0) a = widen(pixel(cur + from - Bpp)), c = widen(pixel(prev + from - Bpp));
    for (std::size_t i = from; i < to; i += Bpp) {
        std::uint32_t xin = 0;
        if (i + 4 <= n)
            xin = load32le(in + i);
        else
            std::memcpy(&xin, in + i, Bpp);
        const __m128i b = widen(load32le(prev + i)), x = widen(xin);
        const __m128i db = _mm_sub_epi16(b, c), da = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(db), pb = abs16(da), pc = abs16(_mm_add_epi16(db, da));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i predictor = select(notA, select(_mm_cmpgt_epi16(pb, pc), c, b), a);
        a = _mm_and_si128(_mm_add_epi16(predictor, x), low);
        const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, zero)));
        std::memcpy(cur + i, &bytes, 4);
        c = b;
    }
}

// Filtered bytes back to the samples: bytes from..to (from a multiple of Bpp) of cur, a row of n
// bytes, from in (its filter byte removed), the bytes of cur before from, and the row above, prev.
// Bpp is the number of bytes of one pixel. False for an unknown filter.
template <unsigned Bpp>
bool unfilterRow(unsigned filter, const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* cur,
                 std::size_t from, std::size_t to, std::size_t n) {
    // The first pixel of a row has nothing to its left: its left and upper-left samples are 0.
    const std::size_t first = std::max<std::size_t>(from, Bpp);
    switch (filter) {
        case 0:
            std::memcpy(cur + from, in + from, to - from);
            return true;
        case 1:
            for (std::size_t i = from; i < std::min<std::size_t>(to, Bpp); ++i) cur[i] = in[i];
            for (std::size_t i = first; i < to; ++i) cur[i] = static_cast<std::uint8_t>(in[i] + cur[i - Bpp]);
            return true;
        case 2:
            for (std::size_t i = from; i < to; ++i) cur[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
            return true;
        case 3:
            for (std::size_t i = from; i < std::min<std::size_t>(to, Bpp); ++i)
                cur[i] = static_cast<std::uint8_t>(in[i] + (prev[i] >> 1));
            for (std::size_t i = first; i < to; ++i)
                cur[i] = static_cast<std::uint8_t>(in[i] + ((cur[i - Bpp] + prev[i]) >> 1));
            return true;
        case 4:
            if constexpr (Bpp >= 3) {
                paethRow<Bpp>(in, prev, cur, from, to, n);
                return true;
            }
            for (std::size_t i = from; i < std::min<std::size_t>(to, Bpp); ++i)
                cur[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
            for (std::size_t i = first; i < to; ++i) {
                const int a = cur[i - Bpp], b = prev[i], c = prev[i - Bpp];
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                const int p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                cur[i] = static_cast<std::uint8_t>(in[i] + p);
            }
            return true;
        default:
            return false;
    }
}

bool unfilter(unsigned bpp, unsigned filter, const std::uint8_t* in, const std::uint8_t* prev,
              std::uint8_t* cur, std::size_t from, std::size_t to, std::size_t n) {
    switch (bpp) {
        case 1: return unfilterRow<1>(filter, in, prev, cur, from, to, n);
        case 2: return unfilterRow<2>(filter, in, prev, cur, from, to, n);
        case 3: return unfilterRow<3>(filter, in, prev, cur, from, to, n);
        default: return unfilterRow<4>(filter, in, prev, cur, from, to, n);
    }
}

void convertRow(const Layout& L, const std::uint8_t* s, TColor32* d) {
    const std::size_t w = L.width;
    switch (L.colourType) {
        case kGray:
            grayRowToPixels(s, d, w);
            if (L.key)
                for (std::size_t x = 0; x < w; ++x)
                    if (s[x] == L.keyValue[0]) d[x] &= 0x00FFFFFFu;
            break;
        case kRgb:
            rgbRowToPixels(s, d, w);
            if (L.key)
                for (std::size_t x = 0; x < w; ++x)
                    if (s[3 * x] == L.keyValue[0] && s[3 * x + 1] == L.keyValue[1] && s[3 * x + 2] == L.keyValue[2])
                        d[x] &= 0x00FFFFFFu;
            break;
        case kPalette:
            for (std::size_t x = 0; x < w; ++x) d[x] = L.palette[s[x]];
            break;
        case kGrayAlpha:
            grayAlphaRowToPixels(s, d, w);
            break;
        default:
            rgbaRowToPixels(s, d, w);
            break;
    }
}

// Each row is unfiltered from the one above, and each pixel from the one to its left, so rows
// cannot simply be split in halves. Two threads take the even and the odd rows and move along
// them together, the one on the lower row a stretch behind the one above: a stretch of a row is
// unfiltered once the row above is finished a little past it. Every row is unfiltered into a
// ring of four small rows and converted into the picture once it is complete; when the filtered
// rows lie in the picture's own buffer, the rows converted are always at lower addresses than
// the filtered rows still to be read (neither thread is ever more than a row ahead).
// Returns whether every row was good, or nothing when no second thread is to be had.
std::optional<bool> unfilterOnTwoThreads(const Layout& L, const std::uint8_t* inflated, TBitmap32& image) {
    const std::size_t rowBytes = std::size_t{L.width} * L.channels;
    // A multiple of every pixel size (1 to 4 bytes).
    constexpr std::size_t kStretch = 3072;
    const std::size_t slot = (rowBytes + 16 + 63) & ~std::size_t{63};
    std::vector<std::uint8_t> ring(5 * slot, 0);  // four rows, then the zeros above the first
    auto ringRow = [&](std::uint32_t y) { return ring.data() + (y % 4) * slot; };
    const std::uint8_t* zeros = ring.data() + 4 * slot;

    // done[t]: how far thread t has come, as bytes of unfiltered rows: y * rowBytes + x.
    struct alignas(64) Progress {
        std::atomic<std::uint64_t> bytes{0};
    };
    Progress done[2];
    std::atomic<bool> failed{false};

    auto waitFor = [&](const Progress& other, std::uint64_t need) {
        for (unsigned spin = 0;; ++spin) {
            if (other.bytes.load(std::memory_order_acquire) >= need) return true;
            if (failed.load(std::memory_order_relaxed)) return false;
            if (spin < 4096)
                _mm_pause();
            else
                std::this_thread::yield();  // the other thread may not be running at all
        }
    };
    auto work = [&](unsigned part) {
        Progress& mine = done[part];
        const Progress& other = done[part ^ 1];
        for (std::uint32_t y = part; y < L.height; y += 2) {
            const std::uint8_t* in = inflated + std::size_t{y} * (rowBytes + 1);
            const std::uint8_t* prev = y ? ringRow(y - 1) : zeros;
            std::uint8_t* cur = ringRow(y);
            const std::uint64_t above = std::uint64_t{y - (y ? 1 : 0)} * rowBytes;
            for (std::size_t x = 0; x < rowBytes;) {
                const std::size_t to = std::min(x + kStretch, rowBytes);
                // The row above must be done past this stretch: the vector code reads a few
                // bytes beyond it. Waiting also for rows that do not look up keeps the ring safe.
                if (y > 0 && !waitFor(other, above + std::min(to + 4, rowBytes))) return;
                if (!unfilter(L.channels, in[0], in + 1, prev, cur, x, to, rowBytes)) {
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
                x = to;
                mine.bytes.store(std::uint64_t{y} * rowBytes + x, std::memory_order_release);
            }
            convertRow(L, cur, image.scanLine(static_cast<std::int32_t>(y)));
        }
    };
    std::thread second;
    try {
        second = std::thread(work, 1u);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    work(0);
    second.join();
    return !failed.load();
}

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

// The picture, or false when libpng is to read the file instead.
bool decodeCommonCase(Bytes data, Picture& pic) {
    Layout L;
    if (!readLayout(data, L)) return false;
    checkDimensions(kFormat, L.width, L.height);
    checkDataBudget(kFormat, L.width, L.height, data.size(), 8300);

    // The image data of several IDAT chunks is one zlib stream: join it. Large buffers come from
    // PixelBuffer, which recycles them.
    Bytes stream = L.idat[0];
    PixelBuffer joined;
    if (L.idat.size() > 1) {
        std::size_t total = 0;
        for (Bytes b : L.idat) total += b.size();
        joined = PixelBuffer(total, PixelBuffer::Fill::Stale);
        std::size_t at = 0;
        for (Bytes b : L.idat) std::memcpy(joined.data() + at, b.data(), b.size()), at += b.size();
        stream = Bytes(joined.data(), total);
    }

    const std::size_t rowBytes = std::size_t{L.width} * L.channels;
    const std::size_t inflatedSize = (rowBytes + 1) * L.height;
    ResizeImageForOverwrite(pic.image, static_cast<std::int32_t>(L.width), static_cast<std::int32_t>(L.height));
    // Up to three bytes a pixel the filtered rows fit at the end of the picture's own buffer:
    // row y is converted into bytes that lie before filtered row y + 1, so nothing is
    // overwritten before it is read. Four bytes a pixel need a buffer of their own.
    const std::size_t imageBytes = pic.image.pixelCount() * sizeof(TColor32);
    PixelBuffer own;
    std::uint8_t* inflated;
    if (inflatedSize <= imageBytes) {
        inflated = pic.image.bytes() + (imageBytes - inflatedSize);
    } else {
        own = PixelBuffer(inflatedSize, PixelBuffer::Fill::Stale);
        inflated = own.data();
    }
    Decompressor z;
    if (!z.d) throw std::bad_alloc();
    std::size_t got = 0;
    if (libdeflate_zlib_decompress(z.d, stream.data(), stream.size(), inflated, inflatedSize, &got) !=
            LIBDEFLATE_SUCCESS ||
        got != inflatedSize)
        return false;

    if (worthTwoThreads(std::uint64_t{L.width} * L.height))
        if (auto done = unfilterOnTwoThreads(L, inflated, pic.image)) return *done;

    // The row above the first is all zeros. Rows are unfiltered into two small buffers, since
    // the picture's rows may overlap the filtered ones; each has a few bytes to spare.
    const std::size_t rowSlot = rowBytes + 16;
    std::vector<std::uint8_t> rows(2 * rowSlot, 0);
    std::uint8_t* prev = rows.data();
    std::uint8_t* cur = prev + rowSlot;
    for (std::uint32_t y = 0; y < L.height; ++y) {
        const std::uint8_t* in = inflated + std::size_t{y} * (rowBytes + 1);
        if (!unfilter(L.channels, in[0], in + 1, prev, cur, 0, rowBytes, rowBytes)) return false;
        convertRow(L, cur, pic.image.scanLine(static_cast<std::int32_t>(y)));
        std::swap(prev, cur);
    }
    return true;
}

// ---- Everything else, through libpng -------------------------------------------------------------

Picture decodePng(Bytes data) {
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0)
        throw DecodeError(kFormat, "not a PNG file");
    {
        Picture pic;
        if (decodeCommonCase(data, pic)) return pic;
    }
    ReadJob job{};
    job.data = data.data();
    job.size = data.size();
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, onError, onWarning);
    if (!job.png) throw Error("Out of memory");
    ReadStructs cleanup{job};
    job.info = png_create_info_struct(job.png);
    if (!job.info) throw Error("Out of memory");

    if (!readHeader(&job)) throw DecodeError(kFormat, job.message);
    checkDimensions(kFormat, job.width, job.height);
    // Deflate expands at most about 1032 times; at 1 bit per pixel that is ~8256 pixels a byte.
    checkDataBudget(kFormat, job.width, job.height, data.size(), 8300);
    if (!setUpConversion(&job)) {
        if (job.message[0]) throw DecodeError(kFormat, job.message);
        throw DecodeError(kFormat, "unsupported pixel layout");
    }

    Picture pic;
    // Every pixel belongs to exactly one pass, so every pixel is written or the picture dropped.
    ResizeImageForOverwrite(pic.image, static_cast<std::int32_t>(job.width), static_cast<std::int32_t>(job.height));
    std::vector<png_bytep> rows(job.height);
    for (png_uint_32 y = 0; y < job.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(pic.image.scanLine(static_cast<std::int32_t>(y)));
    if (!readRows(&job, rows.data())) throw DecodeError(kFormat, job.message);
    return pic;
}

bool sniffPng(Bytes data) { return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0; }

PictureSize probePng(Bytes data) {
    if (!sniffPng(data)) throw DecodeError(kFormat, "not a PNG file");
    // The signature, then the IHDR chunk: its length (13), type, width and height.
    if (data.size() < 8 + 8 + 13 || load32be(data.data() + 8) != 13 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        throw DecodeError(kFormat, "IHDR chunk missing");
    const std::int64_t w = load32be(data.data() + 16), h = load32be(data.data() + 20);
    checkDimensions(kFormat, w, h);
    return {w, h};
}

}  // namespace

const FormatReader kPngReader{.name = kFormat, .decode = decodePng, .sniff = sniffPng, .probe = probePng};

}  // namespace imgproc
