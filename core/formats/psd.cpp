// Adobe Photoshop reader: PSD (version 1) and the large-document PSB (version 2).
//
// Reads the merged (composite) picture of the Image Data section in Bitmap, Grayscale, Duotone
// (as gray), Indexed, RGB, CMYK, Lab and Multichannel (first channel as gray) modes, at 1 (bitmap),
// 8, 16 and 32 (float, RGB and gray) bits per channel, raw, PackBits RLE or ZIP with or without
// prediction. The colour mode data, image resources and layer and mask sections are skipped by
// their lengths; only the palette, the transparent palette index and the sign of the layer count
// are taken from them. Rejects wrong signatures and versions, channel counts outside 1..56, sizes
// outside 1..30000 (PSB 1..300000), depth and mode pairs Photoshop does not write, sections that
// run past the end of the file, and RLE rows whose byte counts or runs do not fit their row.
// Follows Adobe's published description of the Photoshop file formats (October 2013).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/formats/endian.h"
#include "core/formats/pixel_rows.h"
#include "core/formats/readers.h"
#include "core/formats/samples.h"
#include "core/formats/size_limits.h"
#include "core/formats/split_rows.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "PSD";

enum Mode : unsigned {
    kBitmap = 0,
    kGray = 1,
    kIndexed = 2,
    kRgb = 3,
    kCmyk = 4,
    kMultichannel = 7,
    kDuotone = 8,
    kLab = 9,
};

enum Compression : unsigned { kRaw = 0, kRle = 1, kZip = 2, kZipPredicted = 3 };

const char* modeName(unsigned mode) {
    switch (mode) {
        case kBitmap: return "bitmap";
        case kGray: return "grayscale";
        case kIndexed: return "indexed";
        case kRgb: return "RGB";
        case kCmyk: return "CMYK";
        case kMultichannel: return "multichannel";
        case kDuotone: return "duotone";
        case kLab: return "Lab";
        default: return "unknown";
    }
}

struct Header {
    bool psb = false;
    unsigned channels = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned depth = 0;
    unsigned mode = 0;
};

Header readHeader(ByteCursor& c) {
    if (!startsWith(c.data(), "8BPS", 4)) c.fail("not a Photoshop file (no 8BPS signature)");
    c.skip(4);
    Header h;
    const unsigned version = c.u16be();
    if (version != 1 && version != 2)
        c.fail("unsupported version " + std::to_string(version) + " (1 is PSD, 2 is PSB)");
    h.psb = version == 2;
    c.skip(6);  // reserved
    h.channels = c.u16be();
    if (h.channels < 1 || h.channels > 56)
        c.fail("invalid channel count " + std::to_string(h.channels) + " (1 to 56 allowed)");
    h.height = c.u32be();
    h.width = c.u32be();
    const std::int64_t maxSide = h.psb ? 300000 : 30000;
    if (h.width < 1 || h.height < 1 || h.width > maxSide || h.height > maxSide)
        c.fail("invalid image size " + std::to_string(h.width) + " x " + std::to_string(h.height) +
               " (1 to " + std::to_string(maxSide) + " pixels a side allowed)");
    h.depth = c.u16be();
    h.mode = c.u16be();
    if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32)
        c.fail("unsupported bit depth " + std::to_string(h.depth));
    switch (h.mode) {
        case kBitmap:
            if (h.depth != 1) c.fail("bitmap mode needs 1 bit per channel, not " + std::to_string(h.depth));
            break;
        case kIndexed:
            if (h.depth != 8) c.fail("indexed mode needs 8 bits per channel, not " + std::to_string(h.depth));
            break;
        case kGray:
        case kRgb:
        case kCmyk:
        case kMultichannel:
        case kDuotone:
        case kLab:
            if (h.depth == 1) c.fail(std::string("1 bit per channel is only valid in bitmap mode, not ") + modeName(h.mode));
            // Photoshop keeps 32-bit (HDR) documents in RGB or grayscale only.
            if (h.depth == 32 && h.mode != kRgb && h.mode != kGray)
                c.fail(std::string("32 bits per channel is not supported in ") + modeName(h.mode) + " mode");
            break;
        default:
            c.fail("unsupported colour mode " + std::to_string(h.mode));
    }
    checkDimensions(kFormat, h.width, h.height);
    return h;
}

// A section that starts with its own length: the bytes it covers, which must all be there.
Bytes lengthPrefixed(ByteCursor& c, bool eightBytes, const char* what) {
    std::uint64_t n = c.u32be();
    if (eightBytes) n = n << 32 | c.u32be();
    if (n > c.remaining())
        c.fail(std::string(what) + " of " + std::to_string(n) + " bytes runs past the end of the file (" +
               std::to_string(c.remaining()) + " bytes left)");
    return c.bytes(static_cast<std::size_t>(n));
}

// The palette index resource 1047 marks as transparent, or -1. Resources are metadata: a block
// that does not fit ends the search instead of refusing the picture.
int transparentIndex(Bytes resources) {
    try {
        ByteCursor r(resources, kFormat);
        while (r.remaining() >= 12) {
            if (!startsWith(r.data().subspan(r.pos()), "8BIM", 4)) return -1;
            r.skip(4);
            const unsigned id = r.u16be();
            const unsigned nameLength = r.u8();
            r.skip(nameLength + ((nameLength + 1) & 1));  // Pascal string padded to an even size
            const std::uint32_t size = r.u32be();
            Bytes block = r.bytes(size);
            if (size & 1) r.skip(std::min<std::size_t>(1, r.remaining()));
            if (id == 1047 && size >= 2) return load16be(block.data());
        }
    } catch (const DecodeError&) {
    }
    return -1;
}

// A negative layer count says "the first alpha channel holds the transparency of the merged
// picture". 16- and 32-bit documents keep their layers in an Lr16 or Lr32 block after the global
// layer mask instead, with a count of 0 in the main layer info. Anything that does not parse
// means "no".
bool mergedTransparencyFlag(Bytes section, bool psb) {
    try {
        ByteCursor s(section, kFormat);
        if (s.remaining() == 0) return false;
        Bytes layerInfo = lengthPrefixed(s, psb, "layer info");
        if (layerInfo.size() >= 2) {
            const auto count = static_cast<std::int16_t>(load16be(layerInfo.data()));
            if (count != 0) return count < 0;
        }
        lengthPrefixed(s, false, "global layer mask info");
        static constexpr std::array<const char*, 13> kLongKeys = {
            "LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
            "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
        while (s.remaining() >= 12) {
            Bytes sig = s.bytes(4);
            if (std::memcmp(sig.data(), "8BIM", 4) != 0 && std::memcmp(sig.data(), "8B64", 4) != 0) return false;
            Bytes keyBytes = s.bytes(4);
            const std::string key(reinterpret_cast<const char*>(keyBytes.data()), 4);
            const bool longLength =
                psb && std::find(kLongKeys.begin(), kLongKeys.end(), key) != kLongKeys.end();
            Bytes block = lengthPrefixed(s, longLength, "tagged block");
            if ((key == "Lr16" || key == "Lr32" || key == "Layr") && block.size() >= 2)
                return static_cast<std::int16_t>(load16be(block.data())) < 0;
        }
    } catch (const DecodeError&) {
    }
    return false;
}

// ---- Samples to 8 bits ------------------------------------------------------------------------

// Linear light to 8-bit sRGB, rounded, by the 255 linear values where the result steps up:
// exact, and no power function per sample.
std::uint8_t linearToSrgb8(double v) {
    static const std::array<double, 256> steps = [] {
        std::array<double, 256> t{};
        for (int k = 1; k < 256; ++k) {
            const double e = (k - 0.5) / 255;
            t[k] = e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    if (!(v > 0)) return 0;  // also NaN
    return static_cast<std::uint8_t>(std::upper_bound(steps.begin() + 1, steps.end(), v) - steps.begin() - 1);
}

// One row of one channel, as stored, to one byte a pixel. Bitmap rows become 0 (a set bit, black)
// and 255. 32-bit documents are linear light in Photoshop: colour channels get the sRGB curve,
// the transparency channel stays linear.
void rowTo8(const std::uint8_t* src, std::uint8_t* dst, std::int64_t w, unsigned depth, bool keepLinear) {
    switch (depth) {
        case 1:
            for (std::int64_t x = 0; x < w; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
            break;
        case 8:
            std::memcpy(dst, src, static_cast<std::size_t>(w));
            break;
        case 16:
            for (std::int64_t x = 0; x < w; ++x) dst[x] = reduce16to8(load16be(src + 2 * x));
            break;
        case 32:
            for (std::int64_t x = 0; x < w; ++x) {
                const std::uint32_t bitsOf = load32be(src + 4 * x);
                float f;
                std::memcpy(&f, &bitsOf, 4);
                if (keepLinear) {
                    dst[x] = !(f > 0) ? 0 : f >= 1 ? 255 : static_cast<std::uint8_t>(std::lround(f * 255.0));
                } else {
                    dst[x] = linearToSrgb8(f);
                }
            }
            break;
    }
}

// ---- The compressed forms of the image data -----------------------------------------------------

struct Layout {
    std::int64_t width = 0, height = 0;
    unsigned depth = 0;
    unsigned channels = 0;     // stored
    unsigned used = 0;         // decoded: the colour channels, then the transparency if any
    unsigned alphaIndex = ~0u; // channel decoded without the sRGB curve
    std::uint64_t rowBytes = 0;
};

// Raw data: every channel must be there, shown or not.
void checkRawSize(ByteCursor& c, const Layout& l) {
    const std::uint64_t need = l.rowBytes * static_cast<std::uint64_t>(l.height) * l.channels;
    if (need > c.remaining())
        c.fail("image data truncated: " + std::to_string(l.channels) + " channels of " +
               std::to_string(l.width) + " x " + std::to_string(l.height) + " pixels need " +
               std::to_string(need) + " bytes, " + std::to_string(c.remaining()) + " present");
}

// Calls put(channel, y, row) for every row of the used channels, from rows held as stored.
template <class Put>
void decodeRaw(ByteCursor& c, const Layout& l, Put put) {
    const std::uint64_t plane = l.rowBytes * static_cast<std::uint64_t>(l.height);
    const std::uint8_t* base = c.data().data() + c.pos();
    for (unsigned ch = 0; ch < l.used; ++ch)
        for (std::int64_t y = 0; y < l.height; ++y)
            put(ch, y, base + ch * plane + static_cast<std::uint64_t>(y) * l.rowBytes);
}

// PackBits: a header byte n >= 0 copies n + 1 bytes, n in -127..-1 repeats the next byte 1 - n
// times, -128 does nothing. A run may not cross the end of its row.
void unpackRow(Bytes src, std::uint8_t* dst, std::uint64_t rowBytes, unsigned ch, std::int64_t y) {
    auto where = [&] { return " in row " + std::to_string(y) + " of channel " + std::to_string(ch); };
    std::size_t i = 0;
    std::uint64_t o = 0;
    while (o < rowBytes) {
        if (i >= src.size())
            throw DecodeError(kFormat, "RLE data ends after " + std::to_string(o) + " of " +
                                           std::to_string(rowBytes) + " bytes" + where());
        const auto n = static_cast<std::int8_t>(src[i++]);
        if (n == -128) continue;
        const std::uint64_t len = n >= 0 ? n + 1u : 1u - n;
        if (o + len > rowBytes) throw DecodeError(kFormat, "RLE run crosses the end of the row" + where());
        if (n >= 0) {
            if (len > src.size() - i)
                throw DecodeError(kFormat, "RLE literal run crosses the end of the row's data" + where());
            std::memcpy(dst + o, src.data() + i, static_cast<std::size_t>(len));
            i += static_cast<std::size_t>(len);
        } else {
            if (i >= src.size())
                throw DecodeError(kFormat, "RLE repeat run without its byte" + where());
            std::memset(dst + o, src[i++], static_cast<std::size_t>(len));
        }
        o += len;
    }
    // Bytes left in a row after it is complete are padding some writers add; they are ignored.
}

// The RLE row byte count table of every channel (2 bytes a row, 4 in PSB), checked against the
// data that follows it: where each row's packed bytes start, and one offset past the last row.
std::vector<std::uint64_t> readRowCounts(ByteCursor& c, const Layout& l, bool psb) {
    const std::uint64_t rows = static_cast<std::uint64_t>(l.height) * l.channels;
    const unsigned countSize = psb ? 4 : 2;
    if (rows * countSize > c.remaining())
        c.fail("RLE row byte counts truncated: " + std::to_string(rows) + " rows need " +
               std::to_string(rows * countSize) + " bytes, " + std::to_string(c.remaining()) + " present");
    // Two bytes encode at most 128: no row can be shorter than this.
    const std::uint64_t shortest = 2 * ((l.rowBytes + 127) / 128);
    std::vector<std::uint64_t> offsets(static_cast<std::size_t>(rows) + 1);
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t n = psb ? c.u32be() : c.u16be();
        if (n < shortest)
            c.fail("RLE row " + std::to_string(r % l.height) + " of channel " + std::to_string(r / l.height) +
                   " has " + std::to_string(n) + " bytes, too few for " + std::to_string(l.rowBytes) +
                   " bytes of pixels");
        offsets[r + 1] = offsets[r] + n;
    }
    if (offsets[rows] > c.remaining())
        c.fail("RLE data truncated: the row byte counts add up to " + std::to_string(offsets[rows]) +
               " bytes, " + std::to_string(c.remaining()) + " present");
    return offsets;
}

template <class Put>
void decodeRle(ByteCursor& c, const Layout& l, const std::vector<std::uint64_t>& offsets, Put put) {
    Bytes packed = c.data().subspan(c.pos());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(l.rowBytes));
    for (unsigned ch = 0; ch < l.used; ++ch)
        for (std::int64_t y = 0; y < l.height; ++y) {
            const std::uint64_t r = static_cast<std::uint64_t>(ch) * l.height + y;
            unpackRow(packed.subspan(static_cast<std::size_t>(offsets[r]),
                                     static_cast<std::size_t>(offsets[r + 1] - offsets[r])),
                      row.data(), l.rowBytes, ch, y);
            put(ch, y, row.data());
        }
}

// Prediction stores each sample as the difference to the one before it in the row: bytes at 8
// bits, big-endian 16-bit words at 16 bits; at 32 bits the row is first split into four planes
// of the floats' bytes (most significant first) and those bytes are differenced.
void undoPrediction(std::uint8_t* row, std::vector<std::uint8_t>& scratch, std::int64_t w, unsigned depth) {
    if (depth == 8) {
        for (std::int64_t x = 1; x < w; ++x) row[x] = static_cast<std::uint8_t>(row[x] + row[x - 1]);
    } else if (depth == 16) {
        unsigned prev = row[0] << 8 | row[1];
        for (std::int64_t x = 1; x < w; ++x) {
            prev = (prev + (row[2 * x] << 8 | row[2 * x + 1])) & 0xFFFF;
            row[2 * x] = static_cast<std::uint8_t>(prev >> 8);
            row[2 * x + 1] = static_cast<std::uint8_t>(prev);
        }
    } else if (depth == 32) {
        const std::int64_t n = 4 * w;
        for (std::int64_t i = 1; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - 1]);
        scratch.assign(row, row + n);
        for (std::int64_t x = 0; x < w; ++x)
            for (int b = 0; b < 4; ++b) row[4 * x + b] = scratch[static_cast<std::size_t>(b * w + x)];
    }
}

template <class Put>
void decodeZip(ByteCursor& c, const Layout& l, bool predicted, Put put) {
    if (predicted && l.depth == 1) c.fail("ZIP prediction on 1-bit data is not supported");
    Bytes in = c.data().subspan(c.pos());
    z_stream z{};
    if (inflateInit(&z) != Z_OK) c.fail("cannot start the ZIP decoder");
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&z};
    std::size_t fed = 0;
    // Fills out with the next bytes of the stream; false when the stream ended first.
    auto inflateInto = [&](std::uint8_t* out, std::size_t size) {
        z.next_out = out;
        z.avail_out = static_cast<uInt>(size);
        while (z.avail_out > 0) {
            if (z.avail_in == 0 && fed < in.size()) {
                const std::size_t n = std::min<std::size_t>(in.size() - fed, 1u << 30);
                z.next_in = const_cast<Bytef*>(in.data() + fed);
                z.avail_in = static_cast<uInt>(n);
                fed += n;
            }
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) return z.avail_out == 0;
            if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed == in.size()) c.fail("ZIP data truncated");
            if (rc != Z_OK)
                c.fail(std::string("ZIP data is broken: ") + (z.msg ? z.msg : "error " + std::to_string(rc)));
        }
        return true;
    };
    std::vector<std::uint8_t> row(static_cast<std::size_t>(l.rowBytes)), scratch;
    for (unsigned ch = 0; ch < l.used; ++ch)
        for (std::int64_t y = 0; y < l.height; ++y) {
            if (!inflateInto(row.data(), row.size()))
                c.fail("ZIP data ends in row " + std::to_string(y) + " of channel " + std::to_string(ch));
            if (predicted) undoPrediction(row.data(), scratch, l.width, l.depth);
            put(ch, y, row.data());
        }
    // The channels that are not shown must still be there, and the stream must end: a file cut
    // short is refused even where the missing part would not be shown.
    for (unsigned ch = l.used; ch < l.channels; ++ch)
        for (std::int64_t y = 0; y < l.height; ++y)
            if (!inflateInto(row.data(), row.size()))
                c.fail("ZIP data ends in row " + std::to_string(y) + " of channel " + std::to_string(ch));
    std::uint8_t tail[16384];
    while (inflateInto(tail, sizeof tail)) {
    }
}

// ---- Colour conversions -------------------------------------------------------------------------

// CIE L*a*b* (D50, as Photoshop keeps it) to sRGB. Stored bytes: L* = 100 v / 255,
// a* = v - 128, b* = v - 128. The CIE inverse function gives XYZ relative to the D50 white
// (0.96422, 1, 0.82521); Bradford-adapted to D65 and multiplied into linear sRGB by one matrix,
// then the sRGB curve, clamped to 0..1 and rounded.
TColor32 labToSrgb(std::uint8_t l8, std::uint8_t a8, std::uint8_t b8, std::uint8_t alpha) {
    constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;
    const double L = l8 * 100.0 / 255.0, a = a8 - 128.0, b = b8 - 128.0;
    const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const double xr = fx * fx * fx > kEpsilon ? fx * fx * fx : (116 * fx - 16) / kKappa;
    const double yr = L > kKappa * kEpsilon ? fy * fy * fy : L / kKappa;
    const double zr = fz * fz * fz > kEpsilon ? fz * fz * fz : (116 * fz - 16) / kKappa;
    const double X = xr * 0.96422, Y = yr, Z = zr * 0.82521;
    const double r = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
    const double g = -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z;
    const double bl = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
    return Color32(linearToSrgb8(r), linearToSrgb8(g), linearToSrgb8(bl), alpha);
}

// Photoshop stores the merged picture of a document with transparency composed over white
// (every colour value c' = c a + white (1 - a)). When the layer count flags that transparency and
// every pixel fits such a composition (c' >= white (1 - a), one step of rounding allowed), the
// colours are taken back off white: c = (c' - white (1 - a)) / a, rounded and clamped, for a > 0.
// Writers that store straight colours (ImageMagick does) fail the test and keep theirs. White is
// 255 in every stored channel (CMYK is stored inverted) except Lab's a and b, where it is 128;
// those two are not tested.
void unmatte(std::vector<std::uint8_t*>& planes, const std::uint8_t* alpha, std::size_t n,
             const std::vector<unsigned>& white) {
    for (std::size_t p = 0; p < planes.size(); ++p) {
        if (white[p] != 255) continue;
        for (std::size_t i = 0; i < n; ++i)
            if (planes[p][i] + alpha[i] + 1 < 255) return;
    }
    for (std::size_t p = 0; p < planes.size(); ++p) {
        std::uint8_t* c = planes[p];
        const int w = static_cast<int>(white[p]);
        for (std::size_t i = 0; i < n; ++i) {
            const int a = alpha[i];
            if (a == 0 || a == 255) continue;
            const int num = c[i] * 255 - w * (255 - a);
            c[i] = num <= 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (num + a / 2) / a));
        }
    }
}

Picture decodePsd(Bytes data) {
    ByteCursor c(data, kFormat);
    const Header h = readHeader(c);

    Bytes modeData = lengthPrefixed(c, false, "colour mode data");
    Bytes resources = lengthPrefixed(c, false, "image resources section");
    Bytes layers = lengthPrefixed(c, h.psb, "layer and mask section");
    if (c.remaining() < 2) c.fail("the image data section is missing");
    const unsigned compression = c.u16be();
    if (compression > kZipPredicted) c.fail("unsupported compression " + std::to_string(compression));

    unsigned colourChannels = 1;
    if (h.mode == kRgb || h.mode == kLab) colourChannels = 3;
    if (h.mode == kCmyk) colourChannels = 4;
    if (h.channels < colourChannels)
        c.fail(std::string(modeName(h.mode)) + " image needs " + std::to_string(colourChannels) +
               " channels, the file has " + std::to_string(h.channels));
    // The channel after the colour channels is the transparency; bitmap, indexed and
    // multichannel documents have no transparency channel.
    const bool alpha = h.channels > colourChannels && h.mode != kBitmap && h.mode != kIndexed &&
                       h.mode != kMultichannel;

    std::array<TColor32, 256> palette{};
    int transparent = -1;
    if (h.mode == kIndexed) {
        if (modeData.size() < 768)
            c.fail("indexed image without its 768-byte colour table (" + std::to_string(modeData.size()) +
                   " bytes of colour mode data)");
        for (int i = 0; i < 256; ++i) palette[i] = Color32(modeData[i], modeData[256 + i], modeData[512 + i]);
        transparent = transparentIndex(resources);
    }

    Layout l;
    l.width = h.width;
    l.height = h.height;
    l.depth = h.depth;
    l.channels = h.channels;
    l.used = colourChannels + (alpha ? 1 : 0);
    if (alpha) l.alphaIndex = colourChannels;
    l.rowBytes = h.depth == 1 ? (static_cast<std::uint64_t>(h.width) + 7) / 8
                              : static_cast<std::uint64_t>(h.width) * (h.depth / 8);

    // Everything the file's size can tell is checked before the planes are allocated.
    std::vector<std::uint64_t> rowOffsets;
    if (compression == kRaw) {
        checkRawSize(c, l);
    } else if (compression == kRle) {
        checkDataBudget(kFormat, h.width, h.height, c.remaining(), 512);
        rowOffsets = readRowCounts(c, l, h.psb);
    } else {
        // Deflate expands at most about 1032 times.
        checkDataBudget(kFormat, h.width, h.height, c.remaining(), h.depth == 1 ? 8256 : 1032 * 8 / h.depth);
    }

    const bool matted = alpha && mergedTransparencyFlag(layers, h.psb);
    const bool oneGray = h.mode == kGray || h.mode == kDuotone || h.mode == kMultichannel;
    if (compression == kRaw && h.depth == 8 && !matted && (h.mode == kRgb || oneGray)) {
        // The stored planes are the samples: each picture row comes straight from them.
        Picture pic;
        ResizeImageForOverwrite(pic.image, static_cast<std::int32_t>(h.width), static_cast<std::int32_t>(h.height));
        const std::uint64_t plane = l.rowBytes * static_cast<std::uint64_t>(h.height);
        const std::uint8_t* base = c.data().data() + c.pos();
        splitRows(h.height, static_cast<std::uint64_t>(h.width), [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t y = begin; y < end; ++y) {
                const std::uint8_t* p0 = base + static_cast<std::uint64_t>(y) * l.rowBytes;
                const std::uint8_t* a = alpha ? p0 + colourChannels * plane : nullptr;
                TColor32* out = pic.image.scanLine(static_cast<std::int32_t>(y));
                const auto w = static_cast<std::size_t>(h.width);
                if (h.mode == kRgb)
                    planesToPixels(p0, p0 + plane, p0 + 2 * plane, a, out, w);
                else if (a)
                    planesToPixels(p0, p0, p0, a, out, w);
                else
                    grayRowToPixels(p0, out, w);
            }
        });
        return pic;
    }

    const std::size_t n = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height);
    std::vector<std::uint8_t> planes;
    try {
        planes.resize(n * l.used);
    } catch (const std::bad_alloc&) {
        c.fail("not enough memory for " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels");
    }
    auto put = [&](unsigned ch, std::int64_t y, const std::uint8_t* row) {
        rowTo8(row, planes.data() + ch * n + static_cast<std::size_t>(y) * static_cast<std::size_t>(h.width),
               h.width, h.depth, ch == l.alphaIndex);
    };
    switch (compression) {
        case kRaw: decodeRaw(c, l, put); break;
        case kRle: decodeRle(c, l, rowOffsets, put); break;
        default: decodeZip(c, l, compression == kZipPredicted, put); break;
    }

    std::vector<std::uint8_t*> colour;
    for (unsigned ch = 0; ch < colourChannels; ++ch) colour.push_back(planes.data() + ch * n);
    const std::uint8_t* a = alpha ? planes.data() + colourChannels * n : nullptr;
    if (matted) {
        std::vector<unsigned> white(colourChannels, 255);
        if (h.mode == kLab) white[1] = white[2] = 128;
        unmatte(colour, a, n, white);
    }

    Picture pic;
    ResizeImageForOverwrite(pic.image, static_cast<std::int32_t>(h.width), static_cast<std::int32_t>(h.height));
    TColor32* out = pic.image.bits();
    const std::uint8_t* p0 = colour[0];
    auto alphaAt = [a](std::size_t i) -> std::uint8_t { return a ? a[i] : 255; };
    switch (h.mode) {
        case kIndexed:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = p0[i] == transparent ? palette[p0[i]] & 0x00FFFFFFu : palette[p0[i]];
            break;
        case kRgb:
            for (std::size_t i = 0; i < n; ++i) out[i] = Color32(p0[i], colour[1][i], colour[2][i], alphaAt(i));
            break;
        case kCmyk:
            // Stored inverted: 255 is no ink.
            for (std::size_t i = 0; i < n; ++i)
                out[i] = colourFromInkComplements(p0[i], colour[1][i], colour[2][i], colour[3][i], alphaAt(i));
            break;
        case kLab:
            for (std::size_t i = 0; i < n; ++i) out[i] = labToSrgb(p0[i], colour[1][i], colour[2][i], alphaAt(i));
            break;
        default:  // bitmap, grayscale, duotone and multichannel: one gray channel
            for (std::size_t i = 0; i < n; ++i) out[i] = Color32(p0[i], p0[i], p0[i], alphaAt(i));
            break;
    }
    return pic;
}

bool sniffPsd(Bytes data) {
    return startsWith(data, "8BPS", 4) && data.size() >= 6 && data[4] == 0 && (data[5] == 1 || data[5] == 2);
}

PictureSize probePsd(Bytes data) {
    ByteCursor c(data, kFormat);
    const Header h = readHeader(c);
    return {h.width, h.height};
}

}  // namespace

const FormatReader kPsdReader{.name = "PSD", .decode = decodePsd, .sniff = sniffPsd, .probe = probePsd};

}  // namespace imgproc
