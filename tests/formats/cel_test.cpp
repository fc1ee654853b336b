// Autodesk Animator pictures, written byte by byte from the Animator picture layout: a 32-byte
// little-endian header (type 0x9119, width, height, x, y, bits per pixel, compression, data
// size, 16 reserved bytes), 256 palette entries of three 6-bit components, then the indices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::ByteWriter;
using test::makeImage;
using test::sameImage;

struct Cel {
    unsigned type = 0x9119;
    unsigned width = 2, height = 1;
    unsigned x = 0, y = 0;
    unsigned depth = 8, compression = 0;
    long dataSize = -1;  // width x height unless set
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768, 0);
    std::vector<std::uint8_t> pixels = {0, 0};
};

std::vector<std::uint8_t> celFile(const Cel& c) {
    ByteWriter w;
    w.u16le(c.type).u16le(c.width).u16le(c.height).u16le(c.x).u16le(c.y).u8(c.depth).u8(
        c.compression);
    w.u32le(c.dataSize >= 0 ? static_cast<std::uint32_t>(c.dataSize) : c.width * c.height)
        .zeros(16);
    for (std::uint8_t b : c.palette) w.u8(b);
    for (std::uint8_t b : c.pixels) w.u8(b);
    return w.data();
}

TEST(ReadCel, SixBitPaletteScaledAndIndicesInRowOrder) {
    Cel c;
    c.width = 4;
    c.height = 2;
    c.x = 100;  // a cel's screen position does not move the picture
    c.y = 50;
    // Components: 0 -> 0, 1 -> 4, 21 -> 85, 32 -> 130, 63 -> 255; the two high bits are ignored
    // (64 shows as 0, 255 as 63 does).
    auto entry = [&](unsigned i, unsigned r, unsigned g, unsigned b) {
        c.palette[3 * i] = static_cast<std::uint8_t>(r);
        c.palette[3 * i + 1] = static_cast<std::uint8_t>(g);
        c.palette[3 * i + 2] = static_cast<std::uint8_t>(b);
    };
    entry(0, 0, 1, 21);
    entry(1, 32, 63, 0);
    entry(7, 64, 255, 42);
    entry(255, 63, 63, 63);
    c.pixels = {0,   1, 7, 255,  //
                255, 7, 1, 0};
    const TBitmap32 want = makeImage(
        4, 2,
        {Color32(0, 4, 85), Color32(130, 255, 0), Color32(0, 255, 170), Color32(255, 255, 255),  //
         Color32(255, 255, 255), Color32(0, 255, 170), Color32(130, 255, 0), Color32(0, 4, 85)});
    EXPECT_TRUE(sameImage(want, test::decodeAs(celFile(c), "cel")));
    EXPECT_TRUE(sameImage(want, test::decodeAs(celFile(c), "pic")));
}

TEST(ReadCel, EveryCutIsRefused) {
    Cel c;
    c.width = 3;
    c.height = 2;
    c.pixels = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(test::everyCutFollows(celFile(c), "cel", test::CutRule::Refused));
}

TEST(ReadCel, HeadersAndSizesThatDoNotFitAreRefused) {
    auto with = [](auto change) {
        Cel c;
        change(c);
        return celFile(c);
    };
    const std::vector<std::uint8_t> good = celFile(Cel{});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    } cases[] = {
        {"KiSS cel",
         {'K', 'i', 'S', 'S', 0x20, 8, 0, 0},
         "a KiSS cel, not an Autodesk Animator picture"},
        {"Animator Pro", with([](Cel& c) { c.type = 0x9500; }),
         "Animator Pro pictures (type 0x9500) are not supported"},
        {"other type", with([](Cel& c) { c.type = 0x1234; }),
         "not an Autodesk Animator picture (type 0x1234, not 0x9119)"},
        {"one byte", {0x19}, "file too short"},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
         "truncated header: 20 of 32 bytes"},
        {"depth 4", with([](Cel& c) { c.depth = 4; }),
         "unsupported depth of 4 bits per pixel (8 expected)"},
        {"compressed", with([](Cel& c) { c.compression = 1; }),
         "unsupported compression 1 (0 expected)"},
        {"no width", with([](Cel& c) { c.width = 0; }), "invalid image size 0 x 1"},
        {"data size", with([](Cel& c) { c.dataSize = 3; }),
         "data size 3 does not match 2 x 1 pixels"},
        {"pixels cut", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
         "truncated file: 802 bytes needed for the palette and 2 x 1 pixels, 801 present"},
        {"palette cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 400),
         "truncated file: 802 bytes needed"},
        {"large claim, no data", with([](Cel& c) {
             c.width = c.height = 10000;
             c.dataSize = 100000000;
             c.pixels = {};
         }),
         "truncated file: 100000800 bytes needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = test::decodeError(c.file, "cel");
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.rfind("Autodesk CEL/PIC: ", 0), 0u) << error;
    }
}

// A picture large enough to be converted in two halves at once: every pixel its own index.
TEST(ReadCel, LargePicturesInTwoHalves) {
    Cel c;
    c.width = 1100;
    c.height = 1000;
    for (unsigned i = 0; i < 256; ++i)
        c.palette[3 * i] = static_cast<std::uint8_t>(i & 63),
                      c.palette[3 * i + 1] = static_cast<std::uint8_t>(i >> 2);
    c.pixels.clear();
    for (unsigned y = 0; y < c.height; ++y)
        for (unsigned x = 0; x < c.width; ++x)
            c.pixels.push_back(static_cast<std::uint8_t>(x + 7 * y));
    const TBitmap32 img = test::decodeAs(celFile(c), "cel");
    ASSERT_EQ(img.width(), 1100);
    ASSERT_EQ(img.height(), 1000);
    auto level = [](unsigned v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); };
    for (unsigned y = 0; y < c.height; ++y)
        for (unsigned x = 0; x < c.width; ++x) {
            const unsigned i = (x + 7 * y) & 255;
            ASSERT_EQ(img.pixel(static_cast<int>(x), static_cast<int>(y)),
                      Color32(level(i & 63), level(i >> 2), 0))
                << x << ", " << y;
        }
}

}  // namespace
}  // namespace imgproc
