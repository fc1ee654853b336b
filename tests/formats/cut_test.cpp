// Dr. Halo pictures and palettes, written byte by byte from the Dr. Halo CUT and PAL layouts
// (see core/formats/cut.cpp), and the reading of the palette file beside the picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/formats/read_image.h"
#include "core/formats/readers.h"
#include "core/formats/registry.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::ByteWriter;
using test::makeImage;
using test::sameImage;
using test::TempDir;

using Row = std::vector<std::uint8_t>;

// A header and, per row, its byte count and its runs as given.
std::vector<std::uint8_t> cutFile(unsigned width, const std::vector<Row>& rows) {
    ByteWriter w;
    w.u16le(width).u16le(static_cast<unsigned>(rows.size())).u16le(0);
    for (const Row& r : rows) {
        w.u16le(static_cast<unsigned>(r.size()));
        for (std::uint8_t b : r) w.u8(b);
    }
    return w.data();
}

struct Rgb {
    unsigned r, g, b;
};

// A palette file: the 40-byte header, then the entries in 512-byte blocks no entry straddles.
// The bytes that pad a block are 0xEE, so that reading them as an entry shows.
std::vector<std::uint8_t> palFile(const std::vector<Rgb>& entries, unsigned top,
                                  unsigned maxIndex = 0) {
    ByteWriter w;
    w.text("AH").u16le(0x0A).u16le(0).u8(0x0A).u8(0).u16le(0).u16le(0);
    w.u16le(maxIndex ? maxIndex : static_cast<unsigned>(entries.size() - 1))
        .u16le(top)
        .u16le(top)
        .u16le(top);
    w.text("Dr. Halo").zeros(12);
    for (const Rgb& e : entries) {
        while (512 - w.size() % 512 < 6) w.u8(0xEE);
        w.u16le(e.r).u16le(e.g).u16le(e.b);
    }
    return w.data();
}

constexpr TColor32 gray(std::uint8_t v) {
    return Color32(v, v, v);
}

TEST(ReadCut, RunsRowsAndTheGrayRampWithoutAPalette) {
    // Row 0: a repeat run (0x83: 3 times 5) and a literal run of 2; row 1: literal 4, without
    // the closing 0; row 2: a repeat of 5 and bytes after the closing 0, which are passed over.
    const auto file = cutFile(
        5, {{0x83, 5, 0x02, 1, 15, 0}, {0x04, 0, 2, 4, 8, 0x01, 9}, {0x85, 3, 0, 0xFF, 0xFF}});
    // The highest index is 15: sixteen grays, 17 apart.
    EXPECT_TRUE(sameImage(makeImage(5, 3,
                                    {gray(85), gray(85), gray(85), gray(17), gray(255),  //
                                     gray(0), gray(34), gray(68), gray(136), gray(153),  //
                                     gray(51), gray(51), gray(51), gray(51), gray(51)}),
                          test::decodeAs(file, "cut")));
    struct Case {
        const char* name;
        Row runs;
        std::vector<TColor32> want;
    } ramps[] = {
        {"indices 0 and 1: black and white", {0x02, 0, 1, 0}, {gray(0), gray(255)}},
        {"up to 15: sixteen grays", {0x02, 0, 15, 0}, {gray(0), gray(255)}},
        {"above 15: the index itself", {0x02, 16, 200, 0}, {gray(16), gray(200)}},
    };
    for (const Case& c : ramps) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameImage(makeImage(2, 1, {c.want[0], c.want[1]}),
                              test::decodeAs(cutFile(2, {c.runs}), "cut")));
    }
}

TEST(ReadCut, PaletteFromTheFileOfTheSameNameBeside) {
    TempDir dir;
    const auto picture = cutFile(4, {{0x04, 0, 1, 78, 79, 0}});
    std::vector<Rgb> entries(80, Rgb{0, 0, 0});
    entries[0] = {63, 0, 0};   // 6-bit components: 63 -> 255
    entries[1] = {32, 21, 1};  // 32 -> 130, 21 -> 85, 1 -> 4
    entries[78] = {0, 63, 0};  // the first entry of the second 512-byte block
    entries[79] = {0, 0, 63};
    const TBitmap32 coloured = makeImage(
        4, 1, {Color32(255, 0, 0), Color32(130, 85, 4), Color32(0, 255, 0), Color32(0, 0, 255)});
    const TBitmap32 ramp = makeImage(4, 1, {gray(0), gray(1), gray(78), gray(79)});

    struct Case {
        const char* picture;
        const char* palette;  // nullptr: none
        const TBitmap32* want;
    } cases[] = {
        {"lower.cut", "lower.pal", &coloured},
        {"upper.cut", "upper.PAL", &coloured},
        {"SHOUT.CUT", "SHOUT.PAL", &coloured},
        {"other.cut", "another.pal", &ramp},  // another name: no palette
        {"alone.cut", nullptr, &ramp},
        {"dots.in.name.cut", "dots.in.name.pal", &coloured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        test::writeFile(dir.file(c.picture), picture);
        if (c.palette) test::writeFile(dir.file(c.palette), palFile(entries, 63));
        TBitmap32 img;
        ReadImageFile(img, dir.file(c.picture));
        EXPECT_TRUE(sameImage(*c.want, img));
    }
    // Data decoded from memory has no files beside it.
    EXPECT_TRUE(sameImage(ramp, test::decodeAs(picture, "cut")));
}

TEST(ReadCut, PaletteScalesByItsLargestValuesAndLacksNoEntry) {
    TempDir dir;
    test::writeFile(dir.file("p.cut"), cutFile(3, {{0x03, 0, 1, 2, 0}}));
    // Largest values of 255: the values themselves (above it: 255). Highest index 1: entry 2
    // is not in the palette and shows black.
    test::writeFile(dir.file("p.pal"),
                    palFile({{10, 255, 300}, {128, 0, 1}, {50, 50, 50}}, 255, 1));
    TBitmap32 img;
    ReadImageFile(img, dir.file("p.cut"));
    EXPECT_TRUE(sameImage(
        makeImage(3, 1, {Color32(10, 255, 255), Color32(128, 0, 1), Color32(0, 0, 0)}), img));
}

TEST(ReadCut, OnlyRegularFilesOfLimitedSizeAreReadBeside) {
    TempDir dir;
    const auto picture = cutFile(2, {{0x02, 0, 1, 0}});
    const TBitmap32 ramp = makeImage(2, 1, {gray(0), gray(255)});
    // A folder and a pipe of the palette's name are passed over (a pipe is not waited on).
    test::writeFile(dir.file("folder.cut"), picture);
    std::filesystem::create_directory(dir.file("folder.pal"));
    test::writeFile(dir.file("pipe.cut"), picture);
    ASSERT_EQ(::mkfifo(dir.file("pipe.pal").c_str(), 0600), 0);
    for (const char* name : {"folder.cut", "pipe.cut"}) {
        SCOPED_TRACE(name);
        TBitmap32 img;
        ReadImageFile(img, dir.file(name));
        EXPECT_TRUE(sameImage(ramp, img));
    }
    // A palette file far larger than any palette is refused before it is read.
    test::writeFile(dir.file("big.cut"), picture);
    std::vector<std::uint8_t> big = palFile({{1, 2, 3}, {4, 5, 6}}, 63);
    big.resize(70000);
    test::writeFile(dir.file("big.pal"), big);
    TBitmap32 img;
    try {
        ReadImageFile(img, dir.file("big.cut"));
        ADD_FAILURE() << "decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Dr. Halo CUT: palette: File \""), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("big.pal\" is larger than 65536 bytes"),
                  std::string::npos)
            << e.what();
    }

    // Names with a folder part are not siblings.
    test::writeFile(dir.file("x.pal"), {1, 2, 3});
    const SiblingFiles siblings(dir.file("x.cut"));
    EXPECT_EQ(siblings.stem(), "x");
    EXPECT_TRUE(siblings.read("x.pal", 100).has_value());
    for (const char* name : {"../x.pal", "/etc/passwd", "", ".", "..", "sub/x.pal"})
        EXPECT_FALSE(siblings.read(name, 100).has_value()) << name;
    EXPECT_FALSE(SiblingFiles().read("x.pal", 100).has_value());
    EXPECT_THROW(siblings.read("x.pal", 2), Error);
}

TEST(ReadCut, EveryCutIsRefused) {
    // Rows closed by their 0 and rows that end with their byte count alike.
    const auto file =
        cutFile(5, {{0x83, 5, 0x02, 1, 15, 0}, {0x04, 0, 2, 4, 8, 0x01, 9}, {0x85, 3, 0}});
    EXPECT_TRUE(test::everyCutFollows(file, "cut", test::CutRule::Refused));
}

TEST(ReadCut, BrokenPicturesAndPalettesAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    } pictures[] = {
        {"short header", {1, 0, 1}, "truncated header: 3 of 6 bytes"},
        {"no width", cutFile(0, {{0}}), "invalid image size 0 x 1"},
        {"rows missing",
         {2, 0, 3, 0, 0, 0, 3, 0, 0x82, 1, 0},
         "pixel data truncated: 3 rows need at least 6 bytes, 5 present"},
        {"byte count past the end",
         {2, 0, 1, 0, 0, 0, 9, 0, 0x82, 1, 0},
         "row 0 claims 9 bytes, 3 left in the file"},
        {"run crosses the row", cutFile(2, {{0x83, 1, 0}}),
         "run of 3 crosses the end of the row in row 0"},
        {"literal crosses the row", cutFile(2, {{0x03, 1, 2, 3, 0}}),
         "run of 3 crosses the end of the row in row 0"},
        {"run value missing", cutFile(2, {{0x82}}), "run value missing in row 0"},
        {"literal ends early", cutFile(2, {{0x02, 1}}), "literal run ends early in row 0"},
        {"row short", cutFile(3, {{0x82, 1, 0}}), "row 0 holds 2 of 3 pixels"},
        {"last row missing", std::vector<std::uint8_t>{2, 0, 2, 0, 0, 0, 3, 0, 0x82, 1, 0, 7},
         "pixel data ends before row 1 of 2"},
    };
    for (const Case& c : pictures) {
        SCOPED_TRACE(c.name);
        const std::string error = test::decodeError(c.file, "cut");
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    TempDir dir;
    test::writeFile(dir.file("p.cut"), cutFile(2, {{0x02, 0, 1, 0}}));
    auto patched = [](std::vector<std::uint8_t> f, std::size_t at, std::uint8_t v) {
        f[at] = v;
        return f;
    };
    const auto good = palFile({{1, 2, 3}, {4, 5, 6}}, 63);
    Case palettes[] = {
        {"signature", patched(good, 0, 'X'),
         "palette file p.pal: not a Dr. Halo palette (no AH signature)"},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 30),
         "palette file p.pal: truncated header: 30 of 40 bytes"},
        {"largest green 0", patched(patched(good, 16, 0), 17, 0),
         "largest red, green and blue values are 63, 0 and 63; none may be 0"},
        {"entries cut", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
         "palette file p.pal: ends at entry 1 of 2"},
    };
    for (const Case& c : palettes) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir.file("p.pal"), c.file);
        TBitmap32 img;
        try {
            ReadImageFile(img, dir.file("p.cut"));
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(ReadCut, OtherReadersReadNoFileBeside) {
    for (const FormatEntry& e : FormatRegistry())
        EXPECT_EQ(e.reader->decodeBeside != nullptr, e.reader == &kCutReader) << e.extension;
}

// A picture large enough to be decoded in two halves at once: every row its own, and a fault
// reported as in row order, a broken row before a broken row count after it.
TEST(ReadCut, LargePicturesInTwoHalves) {
    constexpr unsigned w = 1100, h = 1000;
    auto index = [](unsigned x, unsigned y) { return static_cast<std::uint8_t>(x + 3 * y); };
    std::vector<Row> rows;
    for (unsigned y = 0; y < h; ++y) {
        Row r;
        for (unsigned x = 0; x < w; x += 100) {
            r.push_back(100);
            for (unsigned k = 0; k < 100; ++k) r.push_back(index(x + k, y));
        }
        r.push_back(0);
        rows.push_back(r);
    }
    const TBitmap32 img = test::decodeAs(cutFile(w, rows), "cut");
    ASSERT_EQ(img.width(), static_cast<int>(w));
    ASSERT_EQ(img.height(), static_cast<int>(h));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            ASSERT_EQ(img.pixel(static_cast<int>(x), static_cast<int>(y)), gray(index(x, y)))
                << x << ", " << y;

    auto error = [&](const std::vector<Row>& r) { return test::decodeError(cutFile(w, r), "cut"); };
    // The last literal run one pixel shorter.
    auto shorten = [](Row& r) { r[1010] = 99, r.erase(r.begin() + 1110); };
    std::vector<Row> broken = rows;
    shorten(broken[800]);
    EXPECT_NE(error(broken).find("row 800 holds 1099 of 1100 pixels"), std::string::npos);
    shorten(broken[100]);
    EXPECT_NE(error(broken).find("row 100 holds 1099 of 1100 pixels"), std::string::npos);
    // A row count past the end of the file: the rows before it are decoded first.
    std::vector<std::uint8_t> file = cutFile(w, broken);
    file.resize(file.size() - 50);
    EXPECT_NE(test::decodeError(file, "cut").find("row 100 holds"), std::string::npos);
    file = cutFile(w, rows);
    file.resize(file.size() - 50);
    EXPECT_NE(test::decodeError(file, "cut").find("row 999 claims"), std::string::npos);
}

}  // namespace
}  // namespace imgproc
