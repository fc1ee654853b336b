#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/formats/pixel_rows.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::ByteWriter;
using test::makeImage;
using test::sameImage;

struct PcxLayout {
    unsigned width = 1, height = 1;
    unsigned bpp = 8, planes = 1;
    unsigned bytesPerLine = 0;  // 0: width * bpp / 8 rounded up
    unsigned encoding = 1;
    unsigned version = 5;
    unsigned xmin = 0, ymin = 0;
    std::vector<std::uint32_t> palette;  // header palette, 0xRRGGBB
    std::vector<std::uint32_t> vga;      // 256-colour palette after the data when not empty
};

// A PCX file as ZSoft's manual lays it out, around already-encoded scan-line data.
std::vector<std::uint8_t> pcxFile(const PcxLayout& s, const std::vector<std::uint8_t>& data) {
    ByteWriter w;
    const unsigned bpl = s.bytesPerLine ? s.bytesPerLine : (s.width * s.bpp + 7) / 8;
    w.u8(10).u8(s.version).u8(s.encoding).u8(s.bpp);
    w.u16le(s.xmin).u16le(s.ymin).u16le(s.xmin + s.width - 1).u16le(s.ymin + s.height - 1);
    w.u16le(72).u16le(72);
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t c = i < static_cast<int>(s.palette.size()) ? s.palette[i] : 0;
        w.u8(c >> 16).u8((c >> 8) & 0xFF).u8(c & 0xFF);
    }
    w.u8(0).u8(s.planes).u16le(bpl).u16le(1).u16le(0).u16le(0).zeros(54);
    for (std::uint8_t b : data) w.u8(b);
    if (!s.vga.empty()) {
        w.u8(0x0C);
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t c = i < static_cast<int>(s.vga.size()) ? s.vga[i] : 0;
            w.u8(c >> 16).u8((c >> 8) & 0xFF).u8(c & 0xFF);
        }
    }
    return w.data();
}

TBitmap32 decode(const std::vector<std::uint8_t>& file, const char* ext = "pcx") {
    return test::decodeAs(file, ext);
}

std::string decodeError(const std::vector<std::uint8_t>& file, const char* ext = "pcx") {
    return test::decodeError(file, ext);
}

constexpr TColor32 R = Color32(255, 0, 0), G = Color32(0, 255, 0), B = Color32(0, 0, 255),
                   W = Color32(255, 255, 255), K = Color32(0, 0, 0);
constexpr TColor32 gray(std::uint8_t v) { return Color32(v, v, v); }

// Sixteen distinct colours for the header palette: entry i is (16 i, 100 + i, 255 - i).
std::vector<std::uint32_t> distinct16() {
    std::vector<std::uint32_t> p;
    for (std::uint32_t i = 0; i < 16; ++i) p.push_back((16 * i) << 16 | (100 + i) << 8 | (255 - i));
    return p;
}
TColor32 entry(unsigned i) { return Color32(16 * i, 100 + i, 255 - i); }

// Long 24-bit scan lines with every kind of run: literals, escaped single bytes of 0xC0 and
// more, runs of 2 to 63 (also of bytes of 0xC0 and more), empty runs (0xC0), and runs that
// continue into the next plane and scan line, in a stream long enough for the block decoder.
TEST(ReadPcx, EveryKindOfRunInLongLines) {
    std::mt19937 rng(4);
    const unsigned w = 333, h = 7;
    TBitmap32 want;
    ResizeImage(want, w, h);
    std::vector<std::uint8_t> bytes;  // the scan lines' bytes, planes R, G, B
    for (unsigned y = 0; y < h; ++y) {
        std::vector<std::uint8_t> planes(3 * w);
        for (unsigned i = 0; i < planes.size();) {
            const unsigned kind = rng() % 8, n = std::min<unsigned>(static_cast<unsigned>(planes.size()) - i,
                                                                   kind < 5 ? 1 : 2 + rng() % 70);
            const auto v = static_cast<std::uint8_t>(kind == 2 ? 0xC0 + rng() % 64 : rng());
            for (unsigned k = 0; k < n; ++k) planes[i++] = v;
        }
        for (unsigned x = 0; x < w; ++x)
            want.setPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                          Color32(planes[x], planes[w + x], planes[2 * w + x]));
        bytes.insert(bytes.end(), planes.begin(), planes.end());
    }
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = 1;
        while (i + n < bytes.size() && n < 63 && bytes[i + n] == bytes[i]) ++n;
        if (n == 1 && bytes[i] < 0xC0 && rng() % 4) {
            data.push_back(bytes[i]);
        } else {
            if (rng() % 16 == 0) data.insert(data.end(), {0xC0, static_cast<std::uint8_t>(rng())});  // an empty run
            data.push_back(static_cast<std::uint8_t>(0xC0 | n));
            data.push_back(bytes[i]);
        }
        i += n;
    }
    EXPECT_TRUE(sameImage(want, decode(pcxFile({.width = w, .height = h, .planes = 3}, data))));
}

TEST(ReadPcx, EightBitRowsWithPaddingAndTheVgaPalette) {
    const std::vector<std::uint32_t> vga = {0, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0, 0, 0, 0xFFFFFF};
    // 3 pixels a row, BytesPerLine 4: the fourth byte (9, white) is padding.
    const std::vector<std::uint8_t> raw = {1, 2, 3, 9, 3, 3, 3, 9};
    const std::vector<std::uint8_t> rle = {1, 2, 3, 9, 0xC3, 3, 0xC1, 9};
    const TBitmap32 want = makeImage(3, 2, {R, G, B, B, B, B});
    EXPECT_TRUE(sameImage(want, decode(pcxFile({.width = 3, .height = 2, .bytesPerLine = 4, .encoding = 0, .vga = vga}, raw))));
    EXPECT_TRUE(sameImage(want, decode(pcxFile({.width = 3, .height = 2, .bytesPerLine = 4, .vga = vga}, rle))));
    // No palette at the end: the bytes are gray levels.
    EXPECT_TRUE(sameImage(makeImage(3, 2, {gray(1), gray(2), gray(3), gray(3), gray(3), gray(3)}),
                          decode(pcxFile({.width = 3, .height = 2, .bytesPerLine = 4}, rle))));

    // A 0x0C byte 769 bytes before the end that the pixel data itself uses is not a palette marker.
    std::vector<std::uint8_t> wide(800, 7);
    wide[800 - 769] = 0x0C;
    const TBitmap32 img = decode(pcxFile({.width = 800, .height = 1, .encoding = 0}, wide));
    EXPECT_EQ(img.pixel(0, 0), gray(7));
    EXPECT_EQ(img.pixel(31, 0), gray(12));
}

TEST(ReadPcx, RunsMayCrossPlaneAndLineBoundaries) {
    // 24-bit, 2 x 2: each scan line is R0 R1 G0 G1 B0 B1.
    const std::vector<std::uint8_t> runs = {
        10, 0xC3, 20,  // R0 = 10; R1, G0, G1 = 20 (red plane into green plane)
        30, 0xC3, 40,  // B0 = 30; B1 of line 0, then R0, R1 of line 1
        0xC4, 50,      // line 1: G0, G1, B0, B1
    };
    const TBitmap32 want = makeImage(2, 2, {Color32(10, 20, 30), Color32(20, 20, 40),  //
                                            Color32(40, 50, 50), Color32(40, 50, 50)});
    EXPECT_TRUE(sameImage(want, decode(pcxFile({.width = 2, .height = 2, .planes = 3}, runs))));

    // A literal byte of 0xC0 or more has to be written as a run of one; a run of 0 emits nothing.
    EXPECT_TRUE(sameImage(makeImage(2, 1, {gray(0xC5), gray(0xFF)}),
                          decode(pcxFile({.width = 2, .height = 1}, {0xC1, 0xC5, 0xC0, 0x33, 0xC1, 0xFF}))));
}

TEST(ReadPcx, AlphaPlaneOfThirtyTwoBitFiles) {
    const std::vector<std::uint8_t> planes = {1, 2, 3, 4, 5, 6, 0, 128};  // R, G, B, A of 2 pixels
    EXPECT_TRUE(sameImage(makeImage(2, 1, {Color32(1, 3, 5, 0), Color32(2, 4, 6, 128)}),
                          decode(pcxFile({.width = 2, .height = 1, .planes = 4, .encoding = 0}, planes))));
}

TEST(ReadPcx, PlanarAndPackedLayoutsUseTheHeaderPalette) {
    const auto pal = distinct16();
    // 1 bit x 4 planes, 3 pixels, BytesPerLine 2 (a padding byte per plane); plane p holds bit p.
    // Pixel indices 5 (0101), 10 (1010), 15 (1111).
    const std::vector<std::uint8_t> ega = {0b10100000, 0xFF, 0b01100000, 0xFF, 0b10100000, 0xFF, 0b01100000, 0xFF};
    EXPECT_TRUE(sameImage(makeImage(3, 1, {entry(5), entry(10), entry(15)}),
                          decode(pcxFile({.width = 3, .bpp = 1, .planes = 4, .bytesPerLine = 2, .encoding = 0,
                                          .palette = pal}, ega))));
    // 1 bit x 2 planes: indices 1, 2, 3, 0.
    EXPECT_TRUE(sameImage(makeImage(4, 1, {entry(1), entry(2), entry(3), entry(0)}),
                          decode(pcxFile({.width = 4, .bpp = 1, .planes = 2, .encoding = 0, .palette = pal},
                                         {0b10100000, 0b01100000}))));
    // 2 bits x 1 plane (CGA), high bits first: 3, 0, 2, 1, 1.
    EXPECT_TRUE(sameImage(makeImage(5, 1, {entry(3), entry(0), entry(2), entry(1), entry(1)}),
                          decode(pcxFile({.width = 5, .bpp = 2, .encoding = 0, .palette = pal}, {0b11001001, 0b01000000}))));
    // 4 bits x 1 plane: 12, 7, 15.
    EXPECT_TRUE(sameImage(makeImage(3, 1, {entry(12), entry(7), entry(15)}),
                          decode(pcxFile({.width = 3, .bpp = 4, .encoding = 0, .palette = pal}, {0xC7, 0xF0}))));
    // Version 3 files carry no palette: the standard EGA colours apply.
    EXPECT_TRUE(sameImage(makeImage(3, 1, {Color32(0, 0, 0xAA), Color32(0xAA, 0x55, 0), Color32(0xFF, 0xFF, 0x55)}),
                          decode(pcxFile({.width = 3, .bpp = 4, .encoding = 0, .version = 3, .palette = pal},
                                         {0x16, 0xE0}))));
}

TEST(ReadPcx, MonoUsesPaletteEntriesZeroAndOneUnlessTheyAreADefault) {
    // 10 pixels, BytesPerLine 2: the bits past the width are padding.
    const std::vector<std::uint8_t> bits = {0b10110000, 0b01111111};
    auto mono = [&](std::vector<std::uint32_t> pal, unsigned version = 5) {
        return decode(pcxFile({.width = 10, .bpp = 1, .encoding = 0, .version = version, .palette = pal}, bits));
    };
    EXPECT_TRUE(sameImage(makeImage(10, 1, {R, B, R, R, B, B, B, B, B, R}), mono({0x0000FF, 0xFF0000})));
    EXPECT_TRUE(sameImage(makeImage(10, 1, {K, W, K, K, W, W, W, W, W, K}), mono({0xFFFFFF, 0x000000})));
    const TBitmap32 plain = makeImage(10, 1, {W, K, W, W, K, K, K, K, K, W});
    EXPECT_TRUE(sameImage(plain, mono({})));  // blank palette
    EXPECT_TRUE(sameImage(plain, mono({0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500,
                                              0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF,
                                              0xFFFF55, 0xFFFFFF})));  // EGA default left in place
    EXPECT_TRUE(sameImage(plain, mono({0x0000FF, 0xFF0000}, 3)));
}

TEST(ReadPcx, WindowOffsetAndWrongExtension) {
    const auto file = pcxFile({.width = 2, .height = 1, .xmin = 300, .ymin = 20}, {0xC2, 9});
    EXPECT_TRUE(sameImage(makeImage(2, 1, {gray(9), gray(9)}), decode(file)));
    EXPECT_TRUE(sameImage(makeImage(2, 1, {gray(9), gray(9)}), decode(file, "sgi")));
}

TEST(ReadPcx, BrokenFilesAreRefusedWithAReason) {
    auto patched = [](std::vector<std::uint8_t> f, std::size_t at, std::uint8_t v) {
        f[at] = v;
        return f;
    };
    const auto good = pcxFile({.width = 4, .height = 2}, {0xC8, 1});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    } cases[] = {
        {"manufacturer", patched(good, 0, 11), "not a PCX file"},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 100), "truncated header: 100 of 128 bytes"},
        {"encoding 2", patched(good, 2, 2), "unsupported encoding 2"},
        {"8 bits x 2 planes", pcxFile({.width = 4, .planes = 2}, {0xC8, 1}), "unsupported layout: 8 bits x 2 planes"},
        {"24 bits x 1 plane", pcxFile({.width = 4, .bpp = 24}, {0xCC, 1}), "unsupported layout: 24 bits x 1 planes"},
        {"inverted window", patched(patched(good, 8, 0), 4, 5), "window (5, 0) - (0, 1) is inverted"},
        {"BytesPerLine too small", pcxFile({.width = 17, .bpp = 1, .bytesPerLine = 2}, {0xC4, 0}),
         "BytesPerLine 2 is too small for 17 pixels of 1 bits"},
        {"no data", pcxFile({.width = 4, .height = 2}, {}), "pixel data truncated"},
        {"data ends in a line", pcxFile({.width = 4, .height = 2}, {0xC3, 1}), "pixel data ends in scan line 0 of 2"},
        {"run without its value", pcxFile({.width = 4, .height = 2}, {0xC4, 1, 0xC4}), "pixel data ends in scan line 1 of 2"},
        {"raw data short", pcxFile({.width = 4, .height = 2, .encoding = 0}, {1, 2, 3, 4, 5, 6, 7}), "pixel data truncated"},
        {"large claim", pcxFile({.width = 10000, .height = 10000}, {0xFF, 1}), "pixel data truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string msg = decodeError(c.file);
        EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
        EXPECT_EQ(msg.rfind("PCX: ", 0), 0u) << msg;
    }
}

TEST(ReadPcx, EveryShortenedFileIsRefused) {
    const std::vector<std::uint8_t> files[] = {
        pcxFile({.width = 3, .height = 3, .planes = 3}, {0xC9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xCA, 200}),
        pcxFile({.width = 9, .height = 2, .bpp = 1, .planes = 4, .encoding = 0}, std::vector<std::uint8_t>(16, 0x5A)),
    };
    for (const auto& full : files) EXPECT_TRUE(test::everyCutFollows(full, "pcx", test::CutRule::Refused));
}

// ---- Run-length streams against the bytes they encode --------------------------------------------

// Scan-line bytes in stretches of three kinds: photo (bytes unlike their neighbours, now and then
// repeated a few times, a quarter of them 0xC0 or more), flat (runs of up to 200), and high (runs
// of 2 to 40 bytes of 0xC0 or more, whose markers and values go on without a byte below 0xC0).
enum class Kind { Photo, Flat, High };

void appendBytes(std::vector<std::uint8_t>& out, std::size_t n, Kind kind, std::mt19937& rng) {
    while (n) {
        std::size_t len = 1;
        std::uint8_t v = static_cast<std::uint8_t>(rng());
        if (kind == Kind::Photo && rng() % 8 == 0) len = 2 + rng() % 3;
        if (kind == Kind::Flat) len = 1 + rng() % 200;
        if (kind == Kind::High) len = 2 + rng() % 39, v |= 0xC0;
        len = std::min(len, n);
        out.insert(out.end(), len, v);
        n -= len;
    }
}

std::vector<std::uint8_t> mixedBytes(std::size_t n, std::mt19937& rng) {
    std::vector<std::uint8_t> out;
    while (out.size() < n)
        appendBytes(out, std::min<std::size_t>(n - out.size(), 1 + rng() % 400), static_cast<Kind>(rng() % 3),
                    rng);
    return out;
}

// The bytes as one stream of tokens, as writers make them: runs of up to 63 equal bytes, also
// across plane and line ends, and sometimes cut shorter; a single byte below 0xC0 mostly as
// itself, else as a run of one; now and then an empty run (0xC0 and any byte of 0xC0 or more).
// at[k] is where token k starts in data and out[k] how many bytes the tokens before it give.
struct Encoded {
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> at, out;
};

Encoded encodeRuns(const std::vector<std::uint8_t>& bytes, std::mt19937& rng) {
    Encoded e;
    auto token = [&](std::size_t produced, std::initializer_list<std::uint8_t> b) {
        e.at.push_back(e.data.size());
        e.out.push_back(produced);
        e.data.insert(e.data.end(), b);
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t most = rng() % 2 ? 63 : 1 + rng() % 63;
        std::size_t n = 1;
        while (i + n < bytes.size() && n < most && bytes[i + n] == bytes[i]) ++n;
        if (rng() % 16 == 0) token(i, {0xC0, static_cast<std::uint8_t>(0xC0 | rng() % 64)});
        if (n == 1 && bytes[i] < 0xC0 && rng() % 4)
            token(i, {bytes[i]});
        else
            token(i, {static_cast<std::uint8_t>(0xC0 | n), bytes[i]});
        i += n;
    }
    e.at.push_back(e.data.size());
    e.out.push_back(bytes.size());
    return e;
}

// The picture scan-line bytes of 8 bits x planes give: gray, or colours from vga when it is not
// empty (1 plane); red, green, blue and alpha (3 or 4 planes).
TBitmap32 pictureOf(const std::vector<std::uint8_t>& bytes, unsigned w, unsigned h, unsigned planes,
                    unsigned bpl, const std::vector<std::uint32_t>& vga = {}) {
    TBitmap32 img;
    ResizeImage(img, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            auto at = [&](unsigned p) { return bytes[(std::size_t{y} * planes + p) * bpl + x]; };
            TColor32 c;
            if (planes == 1 && !vga.empty())
                c = Color32(vga[at(0)] >> 16, (vga[at(0)] >> 8) & 0xFF, vga[at(0)] & 0xFF);
            else if (planes == 1)
                c = gray(at(0));
            else
                c = Color32(at(0), at(1), at(2), planes == 4 ? at(3) : 255);
            img.setPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), c);
        }
    return img;
}

std::vector<std::uint32_t> randomVga(std::mt19937& rng) {
    std::vector<std::uint32_t> vga(256);
    for (auto& c : vga) c = rng() & 0xFFFFFF;
    return vga;
}

// The vector code and the plain loops, each against the bytes the file encodes.
void expectBothForms(const std::vector<std::uint8_t>& file, const TBitmap32& want) {
    forcePixelRowsForm("scalar");
    const TBitmap32 plain = decode(file);
    forcePixelRowsForm("best");
    EXPECT_TRUE(sameImage(want, plain)) << "plain loops";
    EXPECT_TRUE(sameImage(want, decode(file))) << "vector code";
}

std::string errorInBothForms(const std::vector<std::uint8_t>& file) {
    forcePixelRowsForm("scalar");
    const std::string plain = decodeError(file);
    forcePixelRowsForm("best");
    const std::string best = decodeError(file);
    EXPECT_EQ(plain, best);
    return best;
}

// Streams of every kind of token over scan lines from one byte long to longer than the vector
// code's blocks, padded or not: a marker as the last byte of a block, runs of bytes of 0xC0 and
// more that go on across blocks, runs that end scan lines midway, and the 256-colour palette
// right behind the data (its bytes are no tokens to be read).
TEST(ReadPcx, RunLengthStreamsInEveryForm) {
    struct Case {
        unsigned width, height, planes, padding;
    } cases[] = {
        {1, 1, 1, 0}, {2, 1, 1, 0},   {3, 2, 3, 1},    {1, 70, 1, 0},   {63, 5, 1, 1}, {64, 9, 1, 0},
        {65, 9, 3, 1}, {200, 40, 4, 0}, {1000, 30, 3, 1}, {700, 60, 1, 1}, {4000, 4, 1, 0},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                     std::to_string(c.planes));
        const unsigned bpl = c.width + c.padding;
        const std::vector<std::uint8_t> bytes = mixedBytes(std::size_t{bpl} * c.planes * c.height, rng);
        const std::vector<std::uint32_t> vga = c.planes == 1 ? randomVga(rng) : std::vector<std::uint32_t>{};
        const auto file =
            pcxFile({.width = c.width, .height = c.height, .planes = c.planes, .bytesPerLine = bpl, .vga = vga},
                    encodeRuns(bytes, rng).data);
        expectBothForms(file, pictureOf(bytes, c.width, c.height, c.planes, bpl, vga));
    }
}

// Data that ends early is refused with the scan line it ends in, whether it ends after a token
// or between a marker and its value.
TEST(ReadPcx, DataEndingEarlyNamesItsScanLine) {
    std::mt19937 rng(8);
    const unsigned w = 300, h = 20, lineBytes = 3 * w;
    const Encoded e = encodeRuns(mixedBytes(std::size_t{lineBytes} * h, rng), rng);
    for (std::size_t k = e.at.size() / 2; k + 1 < e.at.size(); k += e.at.size() / 9) {
        const std::size_t line = e.out[k] / lineBytes;
        if (line >= h) continue;
        for (std::size_t cut : {e.at[k], e.at[k] + 1}) {
            const std::vector<std::uint8_t> data(e.data.begin(),
                                                 e.data.begin() + static_cast<std::ptrdiff_t>(cut));
            const std::string msg = errorInBothForms(pcxFile({.width = w, .height = h, .planes = 3}, data));
            if (cut == e.at[k] + 1 && e.data[e.at[k]] < 0xC0) continue;  // a literal: the line may be done
            EXPECT_NE(msg.find("pixel data ends in scan line " + std::to_string(line) + " of 20"), std::string::npos)
                << msg << " (cut at " << cut << ")";
        }
    }
}

// Pictures large enough to be expanded in two halves at once, the second half starting at a
// token near the middle of the data. The middle of the data is one long stretch of runs of bytes
// of 0xC0 and more, so that no token starts before its end, and runs of up to 40 bytes end scan
// lines midway all along. The stretch's markers lie at odd offsets into the data (a literal goes
// in front when needed): 64-byte blocks from the start of the data that end in it end with a
// marker whose value is the next block's first byte.
struct Halves {
    std::vector<std::uint8_t> bytes;
    Encoded e;
};

Halves halvesStream(std::size_t n, std::mt19937& rng) {
    Halves h;
    auto add = [&](std::size_t count, Kind kind) {
        std::vector<std::uint8_t> part;
        appendBytes(part, count, kind, rng);
        if (kind == Kind::High && h.e.data.size() % 2 == 0) part.insert(part.begin(), 0x11);
        const Encoded e = encodeRuns(part, rng);
        for (std::size_t k = 0; k + 1 < e.at.size(); ++k) {
            h.e.at.push_back(h.e.data.size() + e.at[k]);
            h.e.out.push_back(h.bytes.size() + e.out[k]);
        }
        h.bytes.insert(h.bytes.end(), part.begin(), part.end());
        h.e.data.insert(h.e.data.end(), e.data.begin(), e.data.end());
    };
    add(n * 3 / 100, Kind::Photo);
    add(n * 96 / 100 - h.bytes.size() - 1, Kind::High);
    add(n - h.bytes.size(), Kind::Photo);
    h.e.at.push_back(h.e.data.size());
    h.e.out.push_back(h.bytes.size());
    return h;
}

TEST(ReadPcx, LargePicturesInTwoHalves) {
    std::mt19937 rng(9);
    {  // 24 bits, large enough to be written past the cache, rows of pixels not 64 bytes apart
        const unsigned w = 2043, h = 2100, bpl = w + 1;
        const auto [bytes, e] = halvesStream(std::size_t{3} * bpl * h, rng);
        const PcxLayout layout{.width = w, .height = h, .planes = 3, .bytesPerLine = bpl};
        expectBothForms(pcxFile(layout, e.data), pictureOf(bytes, w, h, 3, bpl));
        // Data that ends in the second half: near its end, and soon after the long stretch.
        const std::size_t stretchEnd = static_cast<std::size_t>(
            std::lower_bound(e.out.begin(), e.out.end(), bytes.size() * 96 / 100) - e.out.begin());
        for (std::size_t k : {e.at.size() - 1000, stretchEnd + 50}) {
            const std::vector<std::uint8_t> data(e.data.begin(),
                                                 e.data.begin() + static_cast<std::ptrdiff_t>(e.at[k]));
            const std::string msg = errorInBothForms(pcxFile(layout, data));
            const std::string line = std::to_string(e.out[k] / (3 * bpl));
            EXPECT_NE(msg.find("pixel data ends in scan line " + line + " of 2100"), std::string::npos)
                << msg;
        }
    }
    {  // 8 bits with the 256-colour palette behind the data, which the second half's end must not pass
        const unsigned w = 1250, h = 1000;
        const Halves halves = halvesStream(std::size_t{w} * h, rng);
        const std::vector<std::uint32_t> vga = randomVga(rng);
        expectBothForms(pcxFile({.width = w, .height = h, .vga = vga}, halves.e.data),
                        pictureOf(halves.bytes, w, h, 1, w, vga));
    }
    {  // 32 bits, long runs: the alpha plane written past the cache too
        const unsigned w = 2050, h = 2048;
        std::vector<std::uint8_t> bytes;
        appendBytes(bytes, std::size_t{4} * w * h, Kind::Flat, rng);
        expectBothForms(pcxFile({.width = w, .height = h, .planes = 4}, encodeRuns(bytes, rng).data),
                        pictureOf(bytes, w, h, 4, w));
    }
    {  // the first half of the data already gives every line; what follows is no pixel data
        const unsigned w = 1250, h = 1000;
        std::vector<std::uint8_t> bytes;
        appendBytes(bytes, std::size_t{w} * h, Kind::Flat, rng);
        const std::vector<std::uint32_t> vga = randomVga(rng);
        std::vector<std::uint8_t> data = encodeRuns(bytes, rng).data;
        data.resize(data.size() * 3, 0x7F);
        expectBothForms(pcxFile({.width = w, .height = h, .vga = vga}, data),
                        pictureOf(bytes, w, h, 1, w, vga));
    }
}

}  // namespace
}  // namespace imgproc
