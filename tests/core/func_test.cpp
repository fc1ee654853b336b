#include <gtest/gtest.h>

#include "core/Func.h"
#include "core/error.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::filledImage;
using test::makeImage;
using test::randomImage;
using test::sameImage;

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

void expectEntries(std::initializer_list<std::pair<int, std::int32_t>> entries) {
    for (auto [i, v] : entries) EXPECT_EQ(ToneTable[i], v) << "entry " << i;
}

TEST(LogTable, KnownEntries) {
    BuildLogTable(1.0f);
    const std::int32_t head[] = {0, 32, 51, 64, 74, 82, 90, 96, 101, 106, 110, 114, 118, 121, 125, 128, 130};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(ToneTable[i], head[i]) << "entry " << i;
    expectEntries({{127, 223}, {128, 224}, {252, 255}, {253, 255}, {254, 255}, {255, 255}});

    BuildLogTable(0.5f);
    expectEntries({{0, 0}, {1, 16}, {2, 25}, {3, 32}, {253, 127}, {254, 127}, {255, 128}});

    BuildLogTable(2.0f);
    EXPECT_EQ(ToneTable[255], 510);  // the table keeps raw values
    BuildLogTable(-1.0f);
    EXPECT_EQ(ToneTable[255], -255);
    BuildLogTable(0.0f);
    for (std::int32_t v : ToneTable) EXPECT_EQ(v, 0);
}

TEST(LogTable, ProductBeyondSixtyFourBitsFailsAtThatEntry) {
    ToneTable.fill(-7);
    // 46e17 x ln(i + 1) passes 2^63 first at i = 7.
    EXPECT_EQ(errorOf([] { BuildLogTable(1e17f); }), kInvalidFloatOp);
    EXPECT_EQ(ToneTable[0], 0);
    EXPECT_NE(ToneTable[6], -7);
    EXPECT_EQ(ToneTable[7], -7);
    EXPECT_EQ(ToneTable[255], -7);
}

TEST(PowerTable, KnownEntries) {
    BuildPowerTable(1.0f);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ToneTable[i], i);
    BuildPowerTable(0.0f);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ToneTable[i], 255);

    BuildPowerTable(0.5f);
    const std::int32_t head[] = {0, 16, 23, 28, 32, 36, 39, 42, 45};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ToneTable[i], head[i]) << "entry " << i;
    expectEntries({{64, 128}, {128, 181}, {192, 221}, {254, 254}, {255, 255}});

    BuildPowerTable(2.0f);
    expectEntries({{64, 16}, {128, 64}, {192, 145}, {254, 253}, {255, 255}});
    BuildPowerTable(18.0f);
    expectEntries({{253, 221}, {254, 238}, {255, 255}});
    BuildPowerTable(19.5f);
    EXPECT_EQ(ToneTable[255], 237);
    BuildPowerTable(19.7f);
    EXPECT_EQ(ToneTable[255], 359);
    BuildPowerTable(20.0f);
    for (std::int32_t v : ToneTable) EXPECT_EQ(v, 0);

    BuildPowerTable(-0.5f);
    expectEntries({{0, 0}, {1, 4072}, {253, 256}, {254, 256}, {255, 255}});
}

TEST(PowerTable, TrackBarRangeStaysWithinLevels) {
    for (int tenths = 0; tenths <= 180; ++tenths) {
        BuildPowerTable(tenths / 10.0f);
        ASSERT_EQ(ToneTable[255], 255) << tenths;
        for (std::int32_t v : ToneTable) ASSERT_TRUE(v >= 0 && v <= 255) << tenths;
    }
}

TEST(PowerTable, FaultsLeaveTheTableUntouched) {
    struct Case {
        float gamma;
        const char* error;
    } cases[] = {
        {-1.0f, kFloatDivByZero},     // pow(0, -1)
        {-4.0f, kFloatDivByZero},
        {3000.0f, kFloatOverflow},    // 255^3000 beyond the extended range
        {2500.5f, kFloatOverflow},
        {-2500.0f, kFloatOverflow},   // repeated squaring overflows before the reciprocal
        {-3000.5f, kFloatDivByZero},  // 255^g underflows to 0
        {-3e9f, kFloatDivByZero},     // whole, but beyond the 32-bit range
        {3e9f, kFloatOverflow},
        {-16.5f, kFloatOverflow},     // k = 255 / 255^g beyond the single range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        ToneTable.fill(-9);
        EXPECT_EQ(errorOf([&] { BuildPowerTable(c.gamma); }), c.error);
        for (std::int32_t v : ToneTable) ASSERT_EQ(v, -9);
    }
}

TEST(TonePower, Rules) {
    EXPECT_EQ(TonePower(0, 0), 1.0L);
    EXPECT_EQ(TonePower(0, 2.5L), 0.0L);
    EXPECT_EQ(TonePower(0, -2.5L), 0.0L);
    EXPECT_EQ(TonePower(3, 4), 81.0L);
    EXPECT_EQ(TonePower(2, -2), 0.25L);
    EXPECT_EQ(errorOf([] { TonePower(0, -3); }), kFloatDivByZero);
}

TEST(EqualizeImage, GrayFourPixels) {
    TBitmap32 img = makeImage(2, 2, {Color32(50, 50, 50), Color32(200, 200, 200, 9),
                                     Color32(50, 50, 50, 0), Color32(200, 200, 200)});
    EqualizeImage(img);
    EXPECT_TRUE(sameImage(makeImage(2, 2, {Color32(127, 127, 127), Color32(255, 255, 255, 9),
                                           Color32(127, 127, 127, 0), Color32(255, 255, 255)}),
                          img));
}

TEST(EqualizeImage, TheRedTableDrivesAllThreeChannels) {
    struct Case {
        const char* name;
        TBitmap32 in, out;
    } cases[] = {
        {"uniform gray becomes white", filledImage(3, 3, Color32(90, 90, 90, 3)),
         filledImage(3, 3, Color32(255, 255, 255, 3))},
        {"red at r: greens and blues at or above r go to 255, below to 0",
         makeImage(3, 1, {Color32(100, 99, 100), Color32(100, 100, 250), Color32(100, 0, 101)}),
         makeImage(3, 1, {Color32(255, 0, 255), Color32(255, 255, 255), Color32(255, 0, 255)})},
        {"red 0 everywhere makes white", makeImage(2, 1, {Color32(0, 12, 200), Color32(0, 0, 0)}),
         makeImage(2, 1, {Color32(255, 255, 255), Color32(255, 255, 255)})},
        {"pure red stays pure red", filledImage(2, 2, Color32(255, 0, 0)),
         filledImage(2, 2, Color32(255, 0, 0))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EqualizeImage(c.in);
        EXPECT_TRUE(sameImage(c.out, c.in));
    }
}

TEST(EqualizeImage, MoreThanEightMillionPixels) {
    // 9e6 pixels: C[v] x 255 exceeds 32 bits.
    TBitmap32 img = filledImage(3000, 3000, Color32(10, 10, 10));
    img.setPixel(0, 0, Color32(20, 20, 20));
    EqualizeImage(img);
    EXPECT_EQ(img.pixel(0, 0), Color32(255, 255, 255));
    EXPECT_EQ(img.pixel(1, 0), Color32(254, 254, 254));  // floor((9e6 - 1) x 255 / 9e6)
}

// The red counts come without filling the byte plane: the same tables as CountChannelLevels
// gives, on a picture large enough to be counted in two halves, and ChannelMap as it was.
TEST(EqualizeImage, CountsRedWithoutTheBytePlane) {
    const TBitmap32 photo = test::randomImage(1501, 799, 12);
    CountChannelLevels(photo, ChannelRed);
    BuildCumulativeCounts();
    const TLevelTable counts = HistogramCounts, sums = CumulativeCounts;
    ChannelMap.setSize(3, 2);
    TBitmap32 img = photo;
    EqualizeImage(img);
    EXPECT_EQ(HistogramCounts, counts);
    EXPECT_EQ(CumulativeCounts, sums);
    EXPECT_EQ(ChannelMap.width(), 3);
    EXPECT_EQ(ChannelMap.height(), 2);
}

TEST(EqualizeChannel, NonPositiveMaximumFailsBeforeAnyChange) {
    const TBitmap32 original = makeImage(2, 1, {Color32(5, 6, 7), Color32(1, 2, 3)});
    TLevelTable zeros{};
    TBitmap32 img = original;
    EXPECT_EQ(errorOf([&] { EqualizeChannel(img, zeros, 0); }), kInvalidFloatOp);
    EXPECT_TRUE(sameImage(original, img));

    TLevelTable negative{};
    negative[7] = -3;  // first pixel's blue is 7
    EXPECT_EQ(errorOf([&] { EqualizeChannel(img, negative, 0); }), kFloatDivByZero);
    EXPECT_EQ(errorOf([&] { EqualizeChannel(img, negative, 1); }), kInvalidFloatOp);
    EXPECT_TRUE(sameImage(original, img));

    // The power table of gamma 20 is all zeros.
    BuildPowerTable(20.0f);
    EXPECT_EQ(errorOf([&] { ApplyPowerTable(img); }), kInvalidFloatOp);
    EXPECT_TRUE(sameImage(original, img));

    TBitmap32 empty;
    EXPECT_TRUE(EqualizeChannel(empty, zeros, 0));
}

TEST(EqualizeChannel, RescalesByTheLargestEntry) {
    BuildPowerTable(-0.5f);  // largest entry 4072 at level 1
    TBitmap32 img = makeImage(3, 1, {Color32(1, 1, 1), Color32(255, 255, 255), Color32(0, 0, 0)});
    ApplyPowerTable(img);
    EXPECT_EQ(img.pixel(0, 0), Color32(255, 255, 255));
    EXPECT_EQ(img.pixel(1, 0), Color32(15, 15, 15));  // 255 x 255 / 4072
    EXPECT_EQ(img.pixel(2, 0), Color32(0, 0, 0));

    BuildPowerTable(19.5f);  // entry 255 is 237, still the largest
    TBitmap32 top = filledImage(1, 1, Color32(255, 255, 255));
    ApplyPowerTable(top);
    EXPECT_EQ(top.pixel(0, 0), Color32(255, 255, 255));

    TBitmap32 same = randomImage(50, 7, 11);
    const TBitmap32 before = same;
    BuildPowerTable(1.0f);
    ApplyPowerTable(same);
    EXPECT_TRUE(sameImage(before, same));

    BuildPowerTable(0.0f);
    TBitmap32 white = randomImage(5, 5, 12);
    ApplyPowerTable(white);
    for (std::size_t i = 0; i < white.pixelCount(); ++i)
        ASSERT_EQ(white.bits()[i] & 0xFFFFFF, 0xFFFFFFu);
}

TEST(EqualizeChannel, WrappedNegativeEntriesGiveZero) {
    TLevelTable t{};
    for (int v = 0; v < 256; ++v) t[v] = v;
    t[3] = -1000;
    TBitmap32 img = makeImage(1, 1, {Color32(0, 0, 3)});
    EqualizeChannel(img, t, 0);
    EXPECT_EQ(img.pixel(0, 0), Color32(0, 0, 0));
}

TEST(RemapChannel, SaturatesAndTouchesOnlyItsByte) {
    BuildLogTable(2.0f);
    TBitmap32 img = makeImage(2, 1, {Color32(255, 1, 0, 17), Color32(3, 2, 1, 0)});
    RemapChannel(img, ToneTable, kRedOffset);
    EXPECT_EQ(img.pixel(0, 0), Color32(255, 1, 0, 17));  // 510 saturates to 255
    EXPECT_EQ(img.pixel(1, 0), Color32(128, 2, 1, 0));   // round(ln 4 x 92) = 128

    BuildLogTable(-1.0f);
    TBitmap32 neg = filledImage(2, 2, Color32(200, 200, 200, 44));
    ApplyLogTable(neg);
    for (std::size_t i = 0; i < neg.pixelCount(); ++i) ASSERT_EQ(neg.bits()[i], Color32(0, 0, 0, 44));

    BuildLogTable(0.0f);
    TBitmap32 zero = randomImage(9, 9, 13);
    const TBitmap32 before = zero;
    ApplyLogTable(zero);
    for (std::size_t i = 0; i < zero.pixelCount(); ++i)
        ASSERT_EQ(zero.bits()[i], before.bits()[i] & 0xFF000000u);

    TBitmap32 empty;
    EXPECT_TRUE(RemapChannel(empty, ToneTable, 0));
}

TEST(ApplyLogTable, KnownLevels) {
    BuildLogTable(1.0f);
    TBitmap32 img = makeImage(3, 1, {Color32(1, 127, 255), Color32(0, 0, 0), Color32(15, 3, 2)});
    ApplyLogTable(img);
    EXPECT_TRUE(sameImage(
        makeImage(3, 1, {Color32(32, 223, 255), Color32(0, 0, 0), Color32(128, 64, 51)}), img));
}

}  // namespace
}  // namespace imgproc
