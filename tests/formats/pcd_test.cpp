// Photo CD image packs written byte by byte from the image pack layout: "PCD_IPI" at 0x800, the
// rotation in the low bits of the byte at 0xE02, and the Base image at 0x30000 as, for every two
// rows, two rows of luma and a row each of C1 and C2 at half width.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/formats/pixel_rows.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

constexpr std::size_t kBase = 0x30000;
constexpr int kW = 768, kH = 512;

struct Pack {
    std::vector<std::uint8_t> bytes;

    // Luma y everywhere, neutral chroma.
    explicit Pack(std::uint8_t luma = 0, std::uint8_t c1 = 156, std::uint8_t c2 = 137)
        : bytes(kBase + std::size_t{kW} * kH * 3 / 2, 0) {
        const char sig[] = "PCD_IPI";
        std::copy(sig, sig + 7, bytes.begin() + 0x800);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) Y(x, y) = luma;
        for (int y = 0; y < kH / 2; ++y)
            for (int x = 0; x < kW / 2; ++x) C1(x, y) = c1, C2(x, y) = c2;
    }
    std::uint8_t& Y(int x, int y) {
        return bytes[kBase + std::size_t(y / 2) * kW * 3 + (y & 1) * kW + x];
    }
    std::uint8_t& C1(int cx, int cy) {
        return bytes[kBase + std::size_t(cy) * kW * 3 + 2 * kW + cx];
    }
    std::uint8_t& C2(int cx, int cy) {
        return bytes[kBase + std::size_t(cy) * kW * 3 + 2 * kW + kW / 2 + cx];
    }
    std::uint8_t& rotation() { return bytes[0xE02]; }
};

TBitmap32 decode(const Pack& p) {
    return test::decodeAs(p.bytes, "pcd");
}

TEST(ReadPcd, KodakConversionClipped) {
    // Neutral chroma: R = G = B = 1.3584 Y, rounded, at most 255.
    Pack gray;
    gray.Y(0, 0) = 0;
    gray.Y(1, 0) = 100;  // 135.84
    gray.Y(2, 0) = 182;  // 247.23: the reference white
    gray.Y(3, 0) = 200;  // 271.68: clipped
    const TBitmap32 g = decode(gray);
    ASSERT_EQ(g.width(), kW);
    ASSERT_EQ(g.height(), kH);
    EXPECT_EQ(g.pixel(0, 0), Color32(0, 0, 0));
    EXPECT_EQ(g.pixel(1, 0), Color32(136, 136, 136));
    EXPECT_EQ(g.pixel(2, 0), Color32(247, 247, 247));
    EXPECT_EQ(g.pixel(3, 0), Color32(255, 255, 255));
    // Y 100, C1 200, C2 100: L 135.84, C1' 97.59, C2' -67.40; R 68.44, G 151.21, B 233.43.
    const TBitmap32 c = decode(Pack(100, 200, 100));
    EXPECT_EQ(c.pixel(0, 0), Color32(68, 151, 233));
    EXPECT_EQ(c.pixel(767, 511), Color32(68, 151, 233));
}

TEST(ReadPcd, ChromaSitsOnEvenRowsAndColumnsAndIsInterpolatedBetween) {
    Pack p(100);
    p.C1(0, 0) = 160;
    p.C1(1, 0) = 200;
    p.C1(0, 1) = 180;
    p.C1(383, 0) = 200;  // the last column repeats it
    p.C1(0, 255) = 200;  // the last row repeats it
    const TBitmap32 img = decode(p);
    // Blue = 135.84 + 2.2179 (C1 - 156).
    struct Case {
        int x, y;
        int c1;  // the chroma the pixel shows
        std::uint8_t blue;
    } cases[] = {
        {0, 0, 160, 145},   {1, 0, 180, 189},   {2, 0, 200, 233},
        {3, 0, 178, 185},                                            // along a row
        {0, 1, 170, 167},   {1, 1, 174, 176},   {0, 2, 180, 189},    // between rows
        {765, 0, 178, 185}, {766, 0, 200, 233}, {767, 0, 200, 233},  // last column
        {0, 510, 200, 233}, {0, 511, 200, 233},                      // last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ": C1 " +
                     std::to_string(c.c1));
        EXPECT_EQ(BlueOf(img.pixel(c.x, c.y)), c.blue);
    }
}

TEST(ReadPcd, TheRecordedRotationShowsThePictureUpright) {
    Pack p;
    p.Y(0, 0) = 200;    // top left of the stored picture: white
    p.Y(767, 0) = 100;  // top right: gray 136
    const TColor32 white = Color32(255, 255, 255), mid = Color32(136, 136, 136);
    struct Case {
        std::uint8_t byte;
        int width, height;
        int whiteX, whiteY, midX, midY;
    } cases[] = {
        {0, 768, 512, 0, 0, 767, 0},
        {1, 512, 768, 0, 767, 0, 0},      // a quarter turn anticlockwise
        {2, 768, 512, 767, 511, 0, 511},  // a half turn
        {3, 512, 768, 511, 0, 511, 767},  // a quarter turn clockwise
        {0xFD, 512, 768, 0, 767, 0, 0},   // only the two low bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        p.rotation() = c.byte;
        const TBitmap32 img = decode(p);
        ASSERT_EQ(img.width(), c.width);
        ASSERT_EQ(img.height(), c.height);
        EXPECT_EQ(img.pixel(c.whiteX, c.whiteY), white);
        EXPECT_EQ(img.pixel(c.midX, c.midY), mid);
        std::size_t lit = 0;
        for (std::size_t i = 0; i < img.pixelCount(); ++i) lit += img.bits()[i] != Color32(0, 0, 0);
        EXPECT_EQ(lit, 2u);
    }
}

TEST(ReadPcd, OtherFilesAreRefusedWithAReason) {
    Pack overview;
    const char opa[] = "PCD_OPA";
    std::copy(opa, opa + 7, overview.bytes.begin());
    Pack unsigned_;
    unsigned_.bytes[0x800] = 'X';
    Pack cut;
    cut.bytes.pop_back();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    } cases[] = {
        {"overview pack", overview.bytes,
         "a Photo CD overview pack (thumbnails only), not an image pack"},
        {"no signature", unsigned_.bytes,
         "not a Photo CD image pack (no PCD_IPI signature at offset 2048)"},
        {"short file", {1, 2, 3}, "no PCD_IPI signature"},
        {"truncated Base image", cut.bytes,
         "truncated file: the Base image needs 786432 bytes, 786431 present"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = test::decodeError(c.file, "pcd");
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Every row is converted, the two halves of the picture alike: luma that differs from row to
// row and column to column, neutral chroma, gives the gray L = 1.3584 Y, rounded and clipped.
TEST(ReadPcd, EveryRowTakesItsOwnLuma) {
    Pack p;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p.Y(x, y) = static_cast<std::uint8_t>(x + 3 * y);
    const TBitmap32 img = decode(p);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto v = static_cast<std::uint8_t>(
                std::min(255.0, std::floor(1.3584 * static_cast<std::uint8_t>(x + 3 * y) + 0.5)));
            ASSERT_EQ(img.pixel(x, y), Color32(v, v, v)) << x << ", " << y;
        }
}

// The vector conversion gives what the plain one gives, for random luma and chroma (clipped
// both ways) in every rotation.
TEST(ReadPcd, VectorAndPlainConversionAgree) {
    std::mt19937 rng(11);
    Pack p;
    for (std::size_t i = kBase; i < p.bytes.size(); ++i)
        p.bytes[i] = static_cast<std::uint8_t>(rng());
    for (unsigned turn = 0; turn < 4; ++turn) {
        SCOPED_TRACE(turn);
        p.rotation() = static_cast<std::uint8_t>(turn);
        forcePixelRowsForm("scalar");
        const TBitmap32 plain = decode(p);
        forcePixelRowsForm("best");
        EXPECT_TRUE(test::sameImage(plain, decode(p)));
    }
}

}  // namespace
}  // namespace imgproc
