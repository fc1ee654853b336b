#include <gtest/gtest.h>

#include "core/error.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::ByteWriter;
using test::makeImage;
using test::sameImage;

struct TgaLayout {
    unsigned type = 2;
    unsigned bpp = 24;
    unsigned width = 0, height = 0;
    unsigned descriptor = 0;
    unsigned mapType = 0;
    unsigned firstEntry = 0;
    unsigned mapLength = 0;
    unsigned mapBits = 0;
    std::string id;
};

// A Targa file laid out as Truevision's TGA format description 2.0 has it: header,
// image ID, colour map bytes, then the pixel (or packet) bytes.
std::vector<std::uint8_t> tgaFile(const TgaLayout& s, const std::vector<std::uint8_t>& map,
                                  const std::vector<std::uint8_t>& pixels) {
    ByteWriter w;
    w.u8(s.id.size()).u8(s.mapType).u8(s.type);
    w.u16le(s.firstEntry).u16le(s.mapLength).u8(s.mapBits);
    w.u16le(0).u16le(0).u16le(s.width).u16le(s.height).u8(s.bpp).u8(s.descriptor);
    w.text(s.id);
    for (std::uint8_t b : map) w.u8(b);
    for (std::uint8_t b : pixels) w.u8(b);
    return w.data();
}

TBitmap32 decode(const std::vector<std::uint8_t>& file, const char* ext = "tga") {
    return test::decodeAs(file, ext);
}

std::string decodeError(const std::vector<std::uint8_t>& file, const char* ext = "tga") {
    return test::decodeError(file, ext);
}

constexpr TColor32 R = Color32(255, 0, 0), G = Color32(0, 255, 0), B = Color32(0, 0, 255),
                   W = Color32(255, 255, 255), K = Color32(0, 0, 0);

TEST(ReadTga, TrueColourDepthsAndAlpha) {
    // 24-bit, bottom-up (descriptor 0): the first row in the file is the bottom row.
    const auto bgr = tgaFile({.bpp = 24, .width = 2, .height = 2}, {},
                             {0, 0, 255, 0, 255, 0,          // bottom: R G
                              255, 0, 0, 255, 255, 255});    // top: B W
    EXPECT_TRUE(sameImage(makeImage(2, 2, {B, W, R, G}), decode(bgr)));

    // 32-bit keeps its fourth byte as alpha, even alpha 0 and with the attribute-bit count 0.
    const auto bgra = tgaFile({.bpp = 32, .width = 3, .height = 1, .descriptor = 0x20}, {},
                              {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255});
    EXPECT_TRUE(sameImage(makeImage(3, 1, {Color32(30, 20, 10, 0), Color32(60, 50, 40, 128),
                                           Color32(90, 80, 70, 255)}),
                          decode(bgra)));

    // 16 and 15-bit 5-5-5: (v * 255 + 15) / 31 per channel; the top bit is no alpha.
    for (unsigned bpp : {15u, 16u}) {
        SCOPED_TRACE(bpp);
        const auto c555 = tgaFile({.bpp = bpp, .width = 4, .height = 1}, {},
                                  {0x00, 0x00,    // black, top bit clear
                                   0x21, 0x84,    // 1,1,1 with the top bit set -> 8
                                   0x10, 0x42,    // 16,16,16 -> 132
                                   0x1F, 0x7C});  // red 31, green 0, blue 31
        EXPECT_TRUE(sameImage(makeImage(4, 1, {K, Color32(8, 8, 8), Color32(132, 132, 132),
                                               Color32(255, 0, 255)}),
                              decode(c555)));
    }
}

TEST(ReadTga, EveryOriginCorner) {
    // The file's pixels in stored order: 1 2 3 / 4 5 6 (3 x 2, gray).
    const std::vector<std::uint8_t> stored = {1, 2, 3, 4, 5, 6};
    auto g = [](unsigned v) { return Color32(v, v, v); };
    struct Case {
        unsigned descriptor;
        std::vector<unsigned> expected;  // gray values of the picture, top row first
    } cases[] = {
        {0x00, {4, 5, 6, 1, 2, 3}},  // bottom left
        {0x10, {6, 5, 4, 3, 2, 1}},  // bottom right
        {0x20, {1, 2, 3, 4, 5, 6}},  // top left
        {0x30, {3, 2, 1, 6, 5, 4}},  // top right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        TBitmap32 want;
        ResizeImage(want, 3, 2);
        for (int i = 0; i < 6; ++i) want.bits()[i] = g(c.expected[i]);
        EXPECT_TRUE(sameImage(want, decode(tgaFile({.type = 3, .bpp = 8, .width = 3, .height = 2,
                                                     .descriptor = c.descriptor}, {}, stored))));
        // The same through run-length packets, one raw packet crossing the row boundary.
        EXPECT_TRUE(sameImage(want, decode(tgaFile({.type = 11, .bpp = 8, .width = 3, .height = 2,
                                                     .descriptor = c.descriptor},
                                                    {}, {0x05, 1, 2, 3, 4, 5, 6}))));
    }
}

TEST(ReadTga, GrayDepths) {
    const auto gray8 = tgaFile({.type = 3, .bpp = 8, .width = 2, .height = 1}, {}, {0, 200});
    EXPECT_TRUE(sameImage(makeImage(2, 1, {K, Color32(200, 200, 200)}), decode(gray8)));
    // 16-bit gray: gray byte then an attribute byte, which is not kept as alpha.
    const auto gray16 = tgaFile({.type = 3, .bpp = 16, .width = 2, .height = 1}, {}, {50, 0, 100, 7});
    EXPECT_TRUE(sameImage(makeImage(2, 1, {Color32(50, 50, 50), Color32(100, 100, 100)}), decode(gray16)));
}

TEST(ReadTga, ColourMapsOfEveryEntrySizeWithAFirstIndex) {
    // Entries 0 and 1 of the map are stored from index 5 on: red and blue.
    struct Case {
        unsigned bits;
        std::vector<std::uint8_t> map;
        TColor32 first, second;
    } cases[] = {
        {24, {0, 0, 255, 255, 0, 0}, R, B},
        {32, {0, 0, 255, 255, 255, 0, 0, 64}, R, Color32(0, 0, 255, 64)},
        {16, {0x00, 0x7C, 0x10, 0x80}, R, Color32(0, 0, 132)},
        {15, {0x00, 0x7C, 0x1F, 0x00}, R, B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const TgaLayout layout{.type = 1, .bpp = 8, .width = 3, .height = 1, .mapType = 1,
                           .firstEntry = 5, .mapLength = 2, .mapBits = c.bits};
        EXPECT_TRUE(sameImage(makeImage(3, 1, {c.second, c.first, c.second}), decode(tgaFile(layout, c.map, {6, 5, 6}))));
        TgaLayout rle = layout;
        rle.type = 9;
        EXPECT_TRUE(sameImage(makeImage(3, 1, {c.first, c.first, c.second}),
                              decode(tgaFile(rle, c.map, {0x81, 5, 0x00, 6}))));
    }
    // 16-bit indices.
    const auto wide = tgaFile({.type = 1, .bpp = 16, .width = 2, .height = 1, .mapType = 1,
                               .firstEntry = 300, .mapLength = 2, .mapBits = 24},
                              {0, 255, 0, 255, 255, 255}, {0x2D, 0x01, 0x2C, 0x01});
    EXPECT_TRUE(sameImage(makeImage(2, 1, {W, G}), decode(wide)));
}

TEST(ReadTga, RunLengthPacketsCrossRows) {
    // 3 x 2 true colour, top-down: a run of 4 red crosses into the second row, then a raw packet
    // of 2 finishes it.
    const auto file = tgaFile({.type = 10, .bpp = 24, .width = 3, .height = 2, .descriptor = 0x20}, {},
                              {0x83, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0});
    EXPECT_TRUE(sameImage(makeImage(3, 2, {R, R, R, R, G, B}), decode(file)));

    // 32-bit runs keep alpha; 16-bit runs scale.
    const auto rgba = tgaFile({.type = 10, .bpp = 32, .width = 2, .height = 1}, {}, {0x81, 1, 2, 3, 4});
    EXPECT_TRUE(sameImage(makeImage(2, 1, {Color32(3, 2, 1, 4), Color32(3, 2, 1, 4)}), decode(rgba)));
    const auto c16 = tgaFile({.type = 10, .bpp = 16, .width = 2, .height = 1}, {}, {0x81, 0xE0, 0x03});
    EXPECT_TRUE(sameImage(makeImage(2, 1, {G, G}), decode(c16)));
}

TEST(ReadTga, SkipsImageIdUnusedMapAndFooter) {
    // A true-colour image may carry a colour map it does not use.
    auto file = tgaFile({.bpp = 24, .width = 1, .height = 1, .mapType = 1, .mapLength = 2,
                         .mapBits = 16, .id = "hello"},
                        {1, 2, 3, 4}, {0, 0, 255});
    // TGA 2.0 footer: extension and developer offsets, signature.
    ByteWriter footer;
    footer.u32le(0).u32le(0).text("TRUEVISION-XFILE.").u8(0);
    file.insert(file.end(), footer.data().begin(), footer.data().end());
    EXPECT_TRUE(sameImage(makeImage(1, 1, {R}), decode(file)));
    // Every extension registered for Targa reads it.
    for (const char* ext : {"win", "vst", "vda", "icb"}) EXPECT_TRUE(sameImage(makeImage(1, 1, {R}), decode(file, ext)));
}

TEST(ReadTga, BrokenFilesAreRefusedWithTheirReason) {
    const std::vector<std::uint8_t> px(64, 0);
    const std::vector<std::uint8_t> map6(6, 0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* reason;
    } cases[] = {
        {"short", {0, 0, 2, 0}, "TGA: not a TGA file: 4 bytes are too few"},
        {"type 0", tgaFile({.type = 0, .width = 1, .height = 1}, {}, px), "no image (image type 0)"},
        {"type 4", tgaFile({.type = 4, .width = 1, .height = 1}, {}, px), "not a TGA file: unknown image type 4"},
        {"type 32", tgaFile({.type = 32, .width = 1, .height = 1}, {}, px), "not a TGA file: unknown image type 32"},
        {"map type 2", tgaFile({.width = 1, .height = 1, .mapType = 2}, {}, px), "unknown colour map type 2"},
        {"map entry 8", tgaFile({.type = 1, .bpp = 8, .width = 1, .height = 1, .mapType = 1, .mapLength = 2, .mapBits = 8}, map6, px),
         "unsupported colour map entry size of 8 bits"},
        {"mapped no map", tgaFile({.type = 1, .bpp = 8, .width = 1, .height = 1}, {}, px), "colour-mapped image without a colour map"},
        {"empty map", tgaFile({.type = 9, .bpp = 8, .width = 1, .height = 1, .mapType = 1, .mapBits = 24}, {}, px), "colour map has no entries"},
        {"mapped 24", tgaFile({.type = 1, .bpp = 24, .width = 1, .height = 1, .mapType = 1, .mapLength = 2, .mapBits = 24}, map6, px),
         "colour-mapped image needs 8 or 16 bits per pixel, not 24"},
        {"true 8", tgaFile({.type = 2, .bpp = 8, .width = 1, .height = 1}, {}, px), "true-colour image needs 15, 16, 24 or 32 bits per pixel, not 8"},
        {"gray 24", tgaFile({.type = 11, .bpp = 24, .width = 1, .height = 1}, {}, px), "gray image needs 8 or 16 bits per pixel, not 24"},
        {"interleaved", tgaFile({.width = 1, .height = 1, .descriptor = 0x40}, {}, px), "interleaved rows are not supported"},
        {"zero width", tgaFile({.width = 0, .height = 1}, {}, px), "invalid image size 0 x 1"},
        {"index below map", tgaFile({.type = 1, .bpp = 8, .width = 1, .height = 1, .mapType = 1, .firstEntry = 1, .mapLength = 2, .mapBits = 24}, map6, {0}),
         "colour index 0 lies outside the colour map (entries 1 to 2)"},
        {"index past map", tgaFile({.type = 1, .bpp = 8, .width = 1, .height = 1, .mapType = 1, .mapLength = 2, .mapBits = 24}, map6, {2}),
         "colour index 2 lies outside the colour map (entries 0 to 1)"},
        {"run past end", tgaFile({.type = 11, .bpp = 8, .width = 2, .height = 2}, {}, {0x84, 9}),
         "RLE packet of 5 pixels crosses the end of the image (4 pixels left)"},
        {"raw past end", tgaFile({.type = 11, .bpp = 8, .width = 2, .height = 2}, {}, {0x02, 1, 2, 3, 0x01, 4, 5}),
         "RLE packet of 2 pixels crosses the end of the image (1 pixels left)"},
        {"truncated raw", tgaFile({.bpp = 24, .width = 2, .height = 2}, {}, std::vector<std::uint8_t>(11, 0)),
         "pixel data truncated: 2 x 2 pixels need 12 bytes, 11 present"},
        {"huge rle", tgaFile({.type = 10, .bpp = 24, .width = 8000, .height = 8000}, {}, {0xFF, 0, 0, 0}),
         "more than the file's data can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = decodeError(c.file);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(err.rfind("TGA: ", 0), 0u) << err;
    }
}

TEST(ReadTga, EveryTruncationIsRefused) {
    const auto raw = tgaFile({.type = 1, .bpp = 8, .width = 3, .height = 2, .mapType = 1,
                              .mapLength = 2, .mapBits = 32, .id = "ab"},
                             {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 0, 1, 0, 1});
    const auto rle = tgaFile({.type = 10, .bpp = 32, .width = 3, .height = 2}, {},
                             {0x82, 1, 2, 3, 4, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    for (const auto* file : {&raw, &rle}) EXPECT_TRUE(test::everyCutFollows(*file, "tga", test::CutRule::Refused));
}

}  // namespace
}  // namespace imgproc
