#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "core/error.h"
#include "core/formats/read_image.h"
#include "core/formats/writers.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::ByteWriter;
using test::randomImage;
using test::sameImage;
using test::TempDir;

void addChunk(ByteWriter& w, const char* type, const std::vector<std::uint8_t>& body) {
    w.u32be(static_cast<std::uint32_t>(body.size())).text(type);
    for (std::uint8_t b : body) w.u8(b);
    std::vector<std::uint8_t> crcData(type, type + 4);
    crcData.insert(crcData.end(), body.begin(), body.end());
    w.u32be(static_cast<std::uint32_t>(crc32(0, crcData.data(), static_cast<uInt>(crcData.size()))));
}

// An 8-bit RGB PNG of the given size whose image data is `raw` (filter bytes included).
std::vector<std::uint8_t> pngFile(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& raw) {
    ByteWriter w;
    w.bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    ByteWriter ihdr;
    ihdr.u32be(width).u32be(height).bytes({8, 2, 0, 0, 0});
    addChunk(w, "IHDR", ihdr.data());
    std::vector<std::uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
    uLongf n = static_cast<uLongf>(z.size());
    compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(n);
    addChunk(w, "IDAT", z);
    addChunk(w, "IEND", {});
    return w.data();
}

std::string decodeError(const std::vector<std::uint8_t>& file) { return test::decodeError(file, "png"); }

// The rows of an 8-bit image filtered as the W3C description defines each filter type, from the
// unfiltered rows (bpp bytes a pixel); row y uses filters[y].
std::vector<std::uint8_t> filtered(const std::vector<std::vector<std::uint8_t>>& rows, unsigned bpp,
                                   const std::vector<int>& filters) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> above(rows[0].size(), 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const auto& r = rows[y];
        out.push_back(static_cast<std::uint8_t>(filters[y]));
        for (std::size_t i = 0; i < r.size(); ++i) {
            const int a = i >= bpp ? r[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predictor[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            out.push_back(static_cast<std::uint8_t>(r[i] - predictor[filters[y]]));
        }
        above = r;
    }
    return out;
}

// A PNG of the given colour type around zlib data, the image data split into IDAT chunks of
// at most idatSize bytes.
std::vector<std::uint8_t> pngOf(std::uint32_t width, std::uint32_t height, unsigned colourType,
                                const std::vector<std::uint8_t>& raw, std::size_t idatSize,
                                const std::vector<std::pair<const char*, std::vector<std::uint8_t>>>& extra = {}) {
    ByteWriter w;
    w.bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    ByteWriter ihdr;
    ihdr.u32be(width).u32be(height).bytes({8, colourType, 0, 0, 0});
    addChunk(w, "IHDR", ihdr.data());
    for (const auto& [type, body] : extra) addChunk(w, type, body);
    std::vector<std::uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
    uLongf n = static_cast<uLongf>(z.size());
    compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
    for (std::size_t at = 0; at < n; at += idatSize)
        addChunk(w, "IDAT", std::vector<std::uint8_t>(z.begin() + at, z.begin() + std::min<std::size_t>(n, at + idatSize)));
    addChunk(w, "IEND", {});
    return w.data();
}

// Every filter type on every row layout of 8-bit samples, with random rows and rows of equal
// bytes (where the Paeth predictor's ties decide), against the pixels written out here.
TEST(ReadPng, EveryFilterOfEveryEightBitLayout) {
    std::mt19937 rng(9);
    struct Layout {
        unsigned colourType, bpp;
    } layouts[] = {{0, 1}, {4, 2}, {2, 3}, {6, 4}, {3, 1}};
    const std::uint32_t w = 37;
    const std::vector<int> filters = {0, 1, 2, 3, 4, 4, 3, 2, 1, 4, 4};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.colourType);
        std::vector<std::vector<std::uint8_t>> rows;
        for (std::size_t y = 0; y < filters.size(); ++y) {
            std::vector<std::uint8_t> r(w * l.bpp);
            for (auto& b : r) b = static_cast<std::uint8_t>(y == 5 || y == 6 ? 200 : rng());
            if (l.colourType == 3) for (auto& b : r) b %= 4;
            rows.push_back(r);
        }
        std::vector<std::pair<const char*, std::vector<std::uint8_t>>> extra;
        const TColor32 palette[4] = {Color32(1, 2, 3), Color32(40, 50, 60), Color32(255, 0, 7), Color32(9, 9, 9, 99)};
        if (l.colourType == 3) {
            extra.push_back({"PLTE", {1, 2, 3, 40, 50, 60, 255, 0, 7, 9, 9, 9}});
            extra.push_back({"tRNS", {255, 255, 255, 99}});
        }
        for (std::size_t idatSize : {std::size_t{1} << 20, std::size_t{50}}) {
            const auto file = pngOf(w, static_cast<std::uint32_t>(rows.size()), l.colourType,
                                    filtered(rows, l.bpp, filters), idatSize, extra);
            TBitmap32 want;
            ResizeImage(want, static_cast<std::int32_t>(w), static_cast<std::int32_t>(rows.size()));
            for (std::size_t y = 0; y < rows.size(); ++y)
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::uint8_t* p = rows[y].data() + x * l.bpp;
                    TColor32 c = 0;
                    switch (l.colourType) {
                        case 0: c = Color32(p[0], p[0], p[0]); break;
                        case 4: c = Color32(p[0], p[0], p[0], p[1]); break;
                        case 2: c = Color32(p[0], p[1], p[2]); break;
                        case 6: c = Color32(p[0], p[1], p[2], p[3]); break;
                        default: c = palette[p[0]]; break;
                    }
                    want.setPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), c);
                }
            EXPECT_TRUE(sameImage(want, test::decodeAs(file, "png"))) << idatSize;
        }
    }
}

// A picture of over a million pixels has its rows unfiltered on two threads, a row behind the
// other: rows of every filter in turn (runs of Paeth rows, rows without a look up between rows
// that do), rows not a whole number of the threads' stretches, the filtered rows inside the
// picture's buffer (one and three bytes a pixel) or beside it (four); a bad filter byte far down
// is refused as libpng refuses it.
TEST(ReadPng, LargePicturesUnfilterOnTwoThreadsAsRowByRow) {
    std::mt19937 rng(11);
    const std::uint32_t w = 1031, h = 1030;
    std::vector<int> filters(h);
    for (std::uint32_t y = 0; y < h; ++y) filters[y] = y % 16 < 6 ? 4 : static_cast<int>(y % 5);
    struct Layout {
        unsigned colourType, bpp;
    } layouts[] = {{0, 1}, {2, 3}, {6, 4}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.colourType);
        std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(w * l.bpp));
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::size_t i = 0; i < rows[y].size(); ++i)
                rows[y][i] = static_cast<std::uint8_t>(y % 7 == 3 ? (i / l.bpp) * 3 + y : rng());
        auto raw = filtered(rows, l.bpp, filters);
        TBitmap32 want;
        ResizeImage(want, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = rows[y].data() + x * l.bpp;
                want.setPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                              l.bpp == 1 ? Color32(p[0], p[0], p[0])
                              : l.bpp == 3 ? Color32(p[0], p[1], p[2])
                                           : Color32(p[0], p[1], p[2], p[3]));
            }
        EXPECT_TRUE(sameImage(want, test::decodeAs(pngOf(w, h, l.colourType, raw, 1 << 20), "png")));

        raw[std::size_t{1000} * (w * l.bpp + 1)] = 5;  // the filter byte of row 1000
        EXPECT_NE(decodeError(pngOf(w, h, l.colourType, raw, 1 << 20)).find("filter"), std::string::npos);
    }
}

TEST(WritePngFile, RoundTripKeepsEveryByte) {
    TempDir dir;
    const TBitmap32 img = randomImage(61, 17, 3);
    WritePngFile(img, dir.file("a.png"));
    TBitmap32 back;
    ReadImageFile(back, dir.file("a.png"));
    EXPECT_TRUE(sameImage(img, back));
    EXPECT_THROW(WritePngFile(TBitmap32(), dir.file("empty.png")), Error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.png")));
}

// What the libdeflate path leaves to libpng gives libpng's picture: image data that inflates to
// more than the rows need, and a tRNS chunk whose CRC is wrong (libpng drops it).
TEST(ReadPng, UnusualFilesAreReadAsLibpngReadsThem) {
    const auto extra = pngFile(2, 1, {0, 1, 2, 3, 4, 5, 6, 0, 9, 9, 9, 9, 9, 9});
    EXPECT_TRUE(sameImage(test::makeImage(2, 1, {Color32(1, 2, 3), Color32(4, 5, 6)}), test::decodeAs(extra, "png")));
    auto badTrns = pngOf(2, 1, 2, {0, 1, 2, 3, 4, 5, 6}, 100, {{"tRNS", {0, 1, 0, 2, 0, 3}}});
    badTrns[33 + 6 + 8 - 1] ^= 1;  // last byte of the tRNS CRC, after the 33 bytes up to IHDR's end
    EXPECT_TRUE(sameImage(test::makeImage(2, 1, {Color32(1, 2, 3), Color32(4, 5, 6)}), test::decodeAs(badTrns, "png")));
    const auto goodTrns = pngOf(2, 1, 2, {0, 1, 2, 3, 4, 5, 6}, 100, {{"tRNS", {0, 1, 0, 2, 0, 3}}});
    EXPECT_TRUE(sameImage(test::makeImage(2, 1, {Color32(1, 2, 3, 0), Color32(4, 5, 6)}), test::decodeAs(goodTrns, "png")));
}

TEST(ReadPng, BrokenFilesAreRefusedWithAReason) {
    const std::vector<std::uint8_t> good = pngFile(2, 1, {0, 1, 2, 3, 4, 5, 6});
    auto badCrc = good;
    badCrc[29] ^= 0xFF;  // last byte of the IHDR CRC
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    } cases[] = {
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}, "PNG: not a PNG file"},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 20), "PNG: "},
        {"bad CRC", badCrc, "CRC"},
        {"zero width", pngFile(0, 1, {0}), "PNG: "},
        {"short image data", pngFile(4, 4, {0, 1, 2}), "PNG: "},
        {"claims too much", pngFile(100000, 100000, {0}), "too large"},
        {"claims more than the data holds", pngFile(10000, 10000, {0}), "more than the file's data can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string msg = decodeError(c.file);
        EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    }
    EXPECT_EQ(decodeError(good), "(decoded)");
}

TEST(ReadPng, TruncationSweepKeepsTheImage) {
    TempDir dir;
    WritePngFile(randomImage(9, 7, 4), dir.file("t.png"));
    const auto full = test::readFile(dir.file("t.png"));
    // The last 12 bytes are the IEND chunk, which nothing needs.
    EXPECT_TRUE(test::everyCutFollows(full, "png", test::CutRule::Refused, 12));
}

}  // namespace
}  // namespace imgproc
