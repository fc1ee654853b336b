// Alias/Wavefront RLA files written byte by byte from the Wavefront RLA layout: the 740-byte
// big-endian header, the row offset table (bottom row first), and per row each channel as a
// 16-bit byte count and runs (c >= 0: the next byte c + 1 times; c < 0: -c literal bytes).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/formats/pixel_rows.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::ByteWriter;
using test::makeImage;
using test::sameImage;

using Bytes8 = std::vector<std::uint8_t>;

struct Window {
    int left, right, bottom, top;
};

struct Rla {
    Window full{0, 1, 0, 0};
    Window active{0, 1, 0, 0};
    unsigned colorType = 0, colorChannels = 3, matteChannels = 0, auxChannels = 0;
    unsigned colorBits = 8, matteType = 0, matteBits = 8;
    // rows[i][k]: the runs of channel k of row i, bottom row first.
    std::vector<std::vector<Bytes8>> rows;
};

void putWindow(ByteWriter& w, const Window& win) {
    w.u16be(static_cast<std::uint16_t>(win.left)).u16be(static_cast<std::uint16_t>(win.right));
    w.u16be(static_cast<std::uint16_t>(win.bottom)).u16be(static_cast<std::uint16_t>(win.top));
}

// The rows are stored top row first, as writers commonly do; the table still lists them
// bottom row first.
Bytes8 rlaFile(const Rla& r) {
    ByteWriter w;
    putWindow(w, r.full);
    putWindow(w, r.active);
    w.u16be(1)
        .u16be(r.colorType)
        .u16be(r.colorChannels)
        .u16be(r.matteChannels)
        .u16be(r.auxChannels)
        .u16be(0xFFFE);
    w.zeros(658 - w.size());
    w.u16be(r.colorBits).u16be(r.matteType).u16be(r.matteBits).u16be(0).u16be(8);
    w.zeros(740 - w.size());
    std::vector<std::uint32_t> offsets(r.rows.size());
    std::uint32_t at = static_cast<std::uint32_t>(740 + 4 * r.rows.size());
    for (std::size_t i = r.rows.size(); i-- > 0;) {
        offsets[i] = at;
        for (const Bytes8& ch : r.rows[i]) at += static_cast<std::uint32_t>(2 + ch.size());
    }
    for (std::uint32_t o : offsets) w.u32be(o);
    for (std::size_t i = r.rows.size(); i-- > 0;)
        for (const Bytes8& ch : r.rows[i]) {
            w.u16be(static_cast<unsigned>(ch.size()));
            for (std::uint8_t b : ch) w.u8(b);
        }
    return w.data();
}

// Samples as one literal run.
Bytes8 literal(const Bytes8& samples) {
    Bytes8 out(samples.size() + 1);
    out[0] = static_cast<std::uint8_t>(-static_cast<int>(samples.size()));
    std::copy(samples.begin(), samples.end(), out.begin() + 1);
    return out;
}

TBitmap32 decode(const Bytes8& file) {
    return test::decodeAs(file, "rla");
}

TEST(ReadRla, RunsChannelsAndRowsFromTheBottom) {
    Rla r;
    r.full = r.active = {0, 2, 0, 1};
    // Bottom row: red as a repeat run (2: three times), green literal, blue a literal and a repeat.
    // Top row: all literal.
    r.rows = {{{2, 200}, {0xFD, 1, 2, 3}, {0xFF, 9, 1, 7}},  //
              {literal({10, 11, 12}), literal({20, 21, 22}), literal({30, 31, 32})}};
    const TBitmap32 want =
        makeImage(3, 2,
                  {Color32(10, 20, 30), Color32(11, 21, 31), Color32(12, 22, 32),  //
                   Color32(200, 1, 9), Color32(200, 2, 7), Color32(200, 3, 7)});
    EXPECT_TRUE(sameImage(want, decode(rlaFile(r))));
    EXPECT_TRUE(sameImage(want, test::decodeAs(rlaFile(r), "rpf")));
}

TEST(ReadRla, SampleSizesGrayAndMatte) {
    struct Case {
        const char* name;
        Rla file;
        TBitmap32 want;
    } cases[] = {
        // 16 bits: the high bytes of the row, then the low bytes (0x1234, 0xFF00 and 0x0000,
        // 0x8081), rounded to 8 bits.
        {"16-bit",
         [] {
             Rla r;
             r.colorBits = 16;
             r.colorType = 1;
             r.rows = {
                 {literal({0x12, 0xFF, 0x34, 0x00}), literal({0x00, 0x80, 0x00, 0x81}), {3, 0}}};
             return r;
         }(),
         makeImage(2, 1, {Color32(18, 0, 0), Color32(254, 128, 0)})},
        // 10 bits in two bytes: 0..1023 scaled to 0..255.
        {"10-bit",
         [] {
             Rla r;
             r.colorBits = 10;
             r.rows = {{literal({0x03, 0x02, 0xFF, 0x00}), {3, 0}, {3, 0}}};
             return r;
         }(),
         makeImage(2, 1, {Color32(255, 0, 0), Color32(128, 0, 0)})},
        // One colour channel: gray.
        {"gray",
         [] {
             Rla r;
             r.colorChannels = 1;
             r.rows = {{literal({7, 250})}};
             return r;
         }(),
         makeImage(2, 1, {Color32(7, 7, 7), Color32(250, 250, 250)})},
        // Two colour channels, then the matte: the first is gray, the second is passed over;
        // auxiliary channels after the matte are not read.
        {"two colour channels, matte, auxiliary",
         [] {
             Rla r;
             r.colorChannels = 2;
             r.matteChannels = 1;
             r.auxChannels = 1;
             r.rows = {{literal({60, 200}), literal({1, 2}), literal({255, 128}), {0xFF}}};
             return r;
         }(),
         makeImage(2, 1, {Color32(60, 60, 60, 255), Color32(255, 255, 255, 128)})},
        // The matte is the alpha, and the colours are premultiplied by it: divided back,
        // rounded, and at most 255; under alpha 0 they stay as they are.
        {"premultiplied",
         [] {
             Rla r;
             r.full = r.active = {0, 3, 0, 0};
             r.matteChannels = 1;
             r.rows = {{literal({64, 200, 51, 9}), literal({64, 0, 10, 9}), literal({64, 0, 20, 9}),
                        literal({128, 100, 51, 0})}};
             return r;
         }(),
         makeImage(4, 1,
                   {Color32(128, 128, 128, 128), Color32(255, 0, 0, 100), Color32(255, 50, 100, 51),
                    Color32(9, 9, 9, 0)})},
        // A 16-bit matte with 8-bit colour.
        {"16-bit matte",
         [] {
             Rla r;
             r.matteChannels = 1;
             r.matteBits = 16;
             r.matteType = 1;
             r.rows = {{literal({255, 40}), literal({255, 40}), literal({255, 40}),
                        literal({0xFF, 0x80, 0xFF, 0x00})}};
             return r;
         }(),
         makeImage(2, 1, {Color32(255, 255, 255, 255), Color32(80, 80, 80, 128)})},
        // Files from before the revision that gave the sizes leave them 0: 8 bits.
        {"sizes 0",
         [] {
             Rla r;
             r.colorBits = 0;
             r.rows = {{literal({1, 2}), literal({3, 4}), literal({5, 6})}};
             return r;
         }(),
         makeImage(2, 1, {Color32(1, 3, 5), Color32(2, 4, 6)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameImage(c.want, decode(rlaFile(c.file))));
    }
}

TEST(ReadRla, TheActiveWindowWithinTheFullWindow) {
    constexpr TColor32 o = 0;  // outside the active window: transparent
    const TColor32 a = Color32(1, 2, 3), b = Color32(4, 5, 6), c = Color32(7, 8, 9),
                   d = Color32(10, 11, 12);
    const std::vector<std::vector<Bytes8>> rows = {
        {literal({1, 4}), literal({2, 5}), literal({3, 6})},
        {literal({7, 10}), literal({8, 11}), literal({9, 12})}};
    struct Case {
        const char* name;
        Window full, active;
        TBitmap32 want;
    } cases[] = {
        // Rows count upwards: the active window's rows 0 and 1 are the full window's bottom rows.
        {"inside",
         {0, 3, 0, 2},
         {1, 2, 0, 1},
         makeImage(4, 3,
                   {o, o, o, o,  //
                    o, c, d, o,  //
                    o, a, b, o})},
        {"sticking out: the picture spans both",
         {0, 1, 0, 1},
         {1, 2, 1, 2},
         makeImage(3, 3,
                   {o, c, d,  //
                    o, a, b,  //
                    o, o, o})},
        {"negative coordinates",
         {-2, 0, -1, 1},
         {-1, 0, -1, 0},
         makeImage(3, 3,
                   {o, o, o,  //
                    o, c, d,  //
                    o, a, b})},
        {"inverted full window: the active window alone",
         {5, 0, 0, 0},
         {0, 1, 0, 1},
         makeImage(2, 2, {c, d, a, b})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rla r;
        r.full = k.full;
        r.active = k.active;
        r.rows = rows;
        EXPECT_TRUE(sameImage(k.want, decode(rlaFile(r))));
    }
}

TEST(ReadRla, EveryCutIsRefused) {
    Rla r;
    r.full = r.active = {0, 2, 0, 1};
    r.matteChannels = 1;
    r.rows = {{{2, 200}, {0xFD, 1, 2, 3}, {0xFF, 9, 1, 7}, {2, 255}},
              {literal({10, 11, 12}), literal({20, 21, 22}), literal({30, 31, 32}), {2, 128}}};
    EXPECT_TRUE(test::everyCutFollows(rlaFile(r), "rla", test::CutRule::Refused));
}

TEST(ReadRla, BrokenFilesAreRefusedWithAReason) {
    Rla base;
    base.rows = {{literal({1, 2}), literal({3, 4}), literal({5, 6})}};
    const Bytes8 good = rlaFile(base);
    auto with = [&](auto change) {
        Rla r = base;
        change(r);
        return rlaFile(r);
    };
    auto patched32 = [&](std::size_t at, std::uint32_t v) {
        Bytes8 f = good;
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        return f;
    };
    struct Case {
        const char* name;
        Bytes8 file;
        const char* reason;
    } cases[] = {
        {"short header", Bytes8(good.begin(), good.begin() + 700),
         "truncated header: 700 of 740 bytes"},
        {"float colour", with([](Rla& r) { r.colorType = 4; }),
         "floating-point colour channels are not supported"},
        {"float matte", with([](Rla& r) {
             r.matteChannels = 1;
             r.matteType = 4;
         }),
         "floating-point matte channels are not supported"},
        {"32-bit", with([](Rla& r) { r.colorBits = 32; }),
         "32-bit colour channels are not supported (at most 16 bits)"},
        {"no colour", with([](Rla& r) { r.colorChannels = 0; }), "no colour channels"},
        {"many colour channels", with([](Rla& r) { r.colorChannels = 17; }),
         "17 colour channels (at most 16)"},
        {"inverted active window", with([](Rla& r) {
             r.active = {1, 0, 0, 0};
         }),
         "active window (1, 0) - (0, 0) is inverted"},
        {"table cut", Bytes8(good.begin(), good.begin() + 742),
         "truncated row offset table: 4 bytes needed, 2 present"},
        {"offset past the end", patched32(740, 5000),
         "row 0 starts at offset 5000, past the end of the file"},
        {"channel count past the end", Bytes8(good.begin(), good.end() - 1),
         "channel 2 of row 0 claims 3 bytes, 2 left in the file"},
        {"run crosses the row", with([](Rla& r) {
             r.rows[0][1] = {2, 7};
         }),
         "run crosses the end of the row (row 0, channel 1)"},
        {"literal crosses the row", with([](Rla& r) {
             r.rows[0][0] = literal({1, 2, 3});
         }),
         "run crosses the end of the row (row 0, channel 0)"},
        {"literal ends early", with([](Rla& r) {
             r.rows[0][2] = {0xFE, 5};
         }),
         "literal run ends early (row 0, channel 2)"},
        {"run value missing", with([](Rla& r) { r.rows[0][2] = {0}; }),
         "run value missing (row 0, channel 2)"},
        {"row short", with([](Rla& r) {
             r.rows[0][0] = {0, 9};
         }),
         "channel data ends after 1 of 2 bytes (row 0, channel 0)"},
        {"huge window, no data", with([](Rla& r) {
             r.full = {0, 10000, 0, 10000};
         }),
         "header claims 10001 x 10001 pixels, more than the file's data can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = test::decodeError(c.file, "rla");
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Runs of up to 128 literal samples.
Bytes8 literals(const Bytes8& samples) {
    Bytes8 out;
    for (std::size_t i = 0; i < samples.size(); i += 128) {
        const Bytes8 part(samples.begin() + static_cast<long>(i),
                          samples.begin() + static_cast<long>(std::min(samples.size(), i + 128)));
        const Bytes8 run = literal(part);
        out.insert(out.end(), run.begin(), run.end());
    }
    return out;
}

// A picture large enough to be decoded in two halves at once: every row its own, and a fault
// reported as in row order, the first half's before the second's.
TEST(ReadRla, LargePicturesInTwoHalves) {
    constexpr int w = 1100, h = 1000;
    auto sample = [](int x, int i, int k) { return static_cast<std::uint8_t>(x * (k + 1) + i); };
    Rla r;
    r.full = r.active = {0, w - 1, 0, h - 1};
    r.matteChannels = 1;
    for (int i = 0; i < h; ++i) {
        std::vector<Bytes8> row;
        for (int k = 0; k < 3; ++k) {
            Bytes8 s(w);
            for (int x = 0; x < w; ++x) s[static_cast<std::size_t>(x)] = sample(x, i, k);
            row.push_back(literals(s));
        }
        Bytes8 matte;  // opaque: runs of 128 and one of the rest
        for (int k = 0; k < 8; ++k) matte.push_back(127), matte.push_back(255);
        matte.push_back(static_cast<std::uint8_t>(w - 8 * 128 - 1)), matte.push_back(255);
        row.push_back(matte);
        r.rows.push_back(row);
    }
    const TBitmap32 img = decode(rlaFile(r));
    ASSERT_EQ(img.width(), w);
    ASSERT_EQ(img.height(), h);
    for (int i = 0; i < h; ++i)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(img.pixel(x, h - 1 - i),
                      Color32(sample(x, i, 0), sample(x, i, 1), sample(x, i, 2)))
                << x << ", row " << i;

    Rla broken = r;
    broken.rows[800][1].pop_back();
    EXPECT_NE(test::decodeError(rlaFile(broken), "rla").find("(row 800, channel 1)"),
              std::string::npos);
    broken.rows[100][2].pop_back();
    EXPECT_NE(test::decodeError(rlaFile(broken), "rla").find("(row 100, channel 2)"),
              std::string::npos);
}

// The vector form for 16-bit colour under a 16-bit matte gives what the plain one gives: random
// samples, alpha 0, 65535 and values with one byte of 0 or 255, rows of lengths around the
// vector width.
TEST(ReadRla, SixteenBitVectorAndPlainFormsAgree) {
    std::mt19937 rng(3);
    const std::uint8_t special[] = {0, 255};
    for (int w : {1, 7, 8, 9, 23}) {
        SCOPED_TRACE(w);
        Rla r;
        r.full = r.active = {0, w - 1, 0, 3};
        r.colorBits = r.matteBits = 16;
        r.colorType = r.matteType = 1;
        r.matteChannels = 1;
        for (int i = 0; i < 4; ++i) {
            std::vector<Bytes8> row;
            for (int k = 0; k < 4; ++k) {
                Bytes8 s(2 * static_cast<std::size_t>(w));
                for (auto& b : s) b = static_cast<std::uint8_t>(rng());
                if (k == 3)
                    for (int x = 0; x < w; ++x)
                        if (rng() % 3 == 0) {
                            s[static_cast<std::size_t>(x)] = special[rng() % 2];
                            if (rng() % 2)
                                s[static_cast<std::size_t>(w + x)] = s[static_cast<std::size_t>(x)];
                        }
                row.push_back(literals(s));
            }
            r.rows.push_back(row);
        }
        forcePixelRowsForm("scalar");
        const TBitmap32 plain = decode(rlaFile(r));
        forcePixelRowsForm("best");
        EXPECT_TRUE(sameImage(plain, decode(rlaFile(r))));
    }
}

}  // namespace
}  // namespace imgproc
