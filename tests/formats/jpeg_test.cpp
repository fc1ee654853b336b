#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "core/error.h"
#include "core/formats/read_image.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::ByteWriter;

// A 16 x 16 JPEG (quality 100, no subsampling) with a pure colour in each 8 x 8 quarter:
// red, green on the top row; blue, white below.
std::vector<std::uint8_t> quarters() {
    return test::EncodeJpeg(16, 16, {.components = 3, .quality = 100, .sampling = 1}, [](int y, std::uint8_t* row) {
        for (int x = 0; x < 16; ++x) {
            const bool right = x >= 8, bottom = y >= 8;
            row[3 * x] = !bottom && !right ? 255 : bottom && right ? 255 : 0;
            row[3 * x + 1] = !bottom && right ? 255 : bottom && right ? 255 : 0;
            row[3 * x + 2] = bottom ? 255 : 0;
        }
    });
}

// The JPEG with an Exif APP1 segment holding the orientation tag inserted after SOI.
std::vector<std::uint8_t> withOrientation(std::vector<std::uint8_t> jpeg, unsigned orientation, bool bigEndian) {
    ByteWriter tiff;
    if (bigEndian)
        tiff.text("MM").u16be(42).u32be(8).u16be(1).u16be(0x0112).u16be(3).u32be(1).u16be(orientation).u16be(0).u32be(0);
    else
        tiff.text("II").u16le(42).u32le(8).u16le(1).u16le(0x0112).u16le(3).u32le(1).u16le(orientation).u16le(0).u32le(0);
    ByteWriter app1;
    app1.u8(0xFF).u8(0xE1).u16be(static_cast<unsigned>(2 + 6 + tiff.size())).text(std::string("Exif\0\0", 6));
    for (std::uint8_t b : tiff.data()) app1.u8(b);
    jpeg.insert(jpeg.begin() + 2, app1.data().begin(), app1.data().end());
    return jpeg;
}

char colourAt(const TBitmap32& img, int x, int y) {
    const TColor32 c = img.pixel(x, y);
    const bool r = RedOf(c) > 200, g = GreenOf(c) > 200, b = BlueOf(c) > 200;
    return r && g && b ? 'W' : r ? 'R' : g ? 'G' : b ? 'B' : '?';
}

// The four quarter colours as seen: top-left, top-right, bottom-left, bottom-right.
std::string corners(const TBitmap32& img) {
    const int w = img.width() - 1, h = img.height() - 1;
    return {colourAt(img, 0, 0), colourAt(img, w, 0), colourAt(img, 0, h), colourAt(img, w, h)};
}

TEST(ReadJpeg, ExifOrientationIsApplied) {
    const std::vector<std::uint8_t> plain = quarters();
    TBitmap32 img;
    DecodeImage(img, plain, "jpg");
    EXPECT_EQ(corners(img), "RGBW");
    EXPECT_EQ(AlphaOf(img.pixel(3, 3)), 255);
    const char* expected[] = {"", "RGBW", "GRWB", "WBGR", "BWRG", "RBGW", "BRWG", "WGBR", "GWRB"};
    for (unsigned o = 1; o <= 8; ++o) {
        for (bool be : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << o << (be ? " MM" : " II"));
            DecodeImage(img, withOrientation(plain, o, be), "jpeg");
            EXPECT_EQ(corners(img), expected[o]);
        }
    }
    // An out-of-range value is ignored.
    DecodeImage(img, withOrientation(plain, 9, false), "jpg");
    EXPECT_EQ(corners(img), "RGBW");
}

struct Encoding {
    const char* name;
    int components;  // 1 gray, 3 YCbCr, 4 CMYK
    int sampling;    // horizontal and vertical factor of the first component
    bool arithmetic;
    int restartRows;
};

// A 1300 x 900 picture of soft shapes and noise, large enough to be decoded in two halves.
std::vector<std::uint8_t> largeJpeg(const Encoding& e) {
    const test::JpegEncoding encoding{.components = e.components, .quality = 85, .sampling = e.sampling,
                                      .arithmetic = e.arithmetic, .restartRows = e.restartRows};
    std::uint32_t seed = 1;
    return test::EncodeJpeg(1300, 900, encoding, [&](int y, std::uint8_t* row) {
        for (int x = 0; x < 1300; ++x)
            for (int k = 0; k < e.components; ++k) {
                seed = seed * 1664525u + 1013904223u;
                row[x * e.components + k] = static_cast<std::uint8_t>((x * (k + 1) + y * 3) / 7 + (seed >> 28));
            }
    });
}

// libjpeg's own decode, row after row from the top, into B,G,R,A; CMYK inks (stored inverted
// under an Adobe marker) become red = (1 - C)(1 - K) and so on.
TBitmap32 decodedByLibjpeg(const std::vector<std::uint8_t>& file) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    const bool cmyk = d.jpeg_color_space == JCS_CMYK;
    d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    TBitmap32 img;
    ResizeImage(img, static_cast<std::int32_t>(d.output_width), static_cast<std::int32_t>(d.output_height));
    while (d.output_scanline < d.output_height) {
        auto* row = reinterpret_cast<std::uint8_t*>(img.scanLine(static_cast<std::int32_t>(d.output_scanline)));
        jpeg_read_scanlines(&d, &row, 1);
        if (!cmyk) continue;
        for (std::size_t x = 0; x < d.output_width; ++x) {
            std::uint8_t* p = row + 4 * x;
            auto ink = [&](int i) {
                const int v = d.saw_Adobe_marker ? p[i] : 255 - p[i], k = d.saw_Adobe_marker ? p[3] : 255 - p[3];
                return static_cast<std::uint8_t>((v * k + 127) / 255);
            };
            const TColor32 c = Color32(ink(0), ink(1), ink(2));
            std::memcpy(p, &c, 4);
        }
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return img;
}

// Large sequential files are decoded in two halves at once, the lower half's decoder skipping
// the upper half: the pixels are libjpeg's own, for every sampling, coding and restart layout.
TEST(ReadJpeg, LargeFilesDecodedInTwoHalvesAreExact) {
    const Encoding encodings[] = {
        {"4:2:0", 3, 2, false, 0}, {"4:4:4", 3, 1, false, 0}, {"gray", 1, 1, false, 0},
        {"arithmetic", 3, 2, true, 0}, {"restarts", 3, 2, false, 3}, {"CMYK", 4, 1, false, 0},
    };
    for (const Encoding& e : encodings) {
        SCOPED_TRACE(e.name);
        const auto file = largeJpeg(e);
        EXPECT_TRUE(test::sameImage(decodedByLibjpeg(file), test::decodeAs(file, "jpg")));
    }
}

TEST(ReadJpeg, BrokenFilesAreRefused) {
    const std::vector<std::uint8_t> good = quarters();
    std::vector<std::uint8_t> noImage(good.begin(), good.begin() + 200);
    std::vector<std::uint8_t> huge = good;
    // SOF0 height and width fields: FF C0 len(2) precision(1) height(2) width(2).
    for (std::size_t i = 0; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFF, huge[i + 6] = 0xF0, huge[i + 7] = 0xFF, huge[i + 8] = 0xF0;
            break;
        }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    } cases[] = {
        {"not a JPEG", {'B', 'M', 0, 0}, "JPEG: not a JPEG file"},
        {"header only", {0xFF, 0xD8, 0xFF, 0xD9}, "JPEG: "},
        {"cut in the scan", noImage, "truncated JPEG data"},
        {"claims 65520 x 65520 on a few bytes", huge, "JPEG: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap32 img = test::filledImage(1, 1, 42);
        try {
            DecodeImage(img, c.file, "jpg");
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(img.pixel(0, 0), 42u);
    }
}

}  // namespace
}  // namespace imgproc
