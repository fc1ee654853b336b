// ReadImageFile and ReadImageSize at the edges of their input: names that are not regular
// files, data a picture does not need, pictures beyond the pixel limit, and messages.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/error.h"
#include "core/formats/read_image.h"
#include "core/formats/writers.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::randomImage;
using test::sameImage;
using test::TempDir;

std::string readError(const std::string& path) {
    const TBitmap32 marker = randomImage(2, 2, 1);
    TBitmap32 img = marker;
    try {
        ReadImageFile(img, path);
    } catch (const Error& e) {
        EXPECT_TRUE(sameImage(marker, img)) << "the image changed";
        return e.what();
    }
    return "(decoded)";
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(m_name); }

private:
    const char* m_name;
};

TEST(ReadImageFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.bmp").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.bmp").c_str()), 0);
    std::filesystem::create_directory(dir.file("folder.png"));
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.file("pipe.bmp"), "it is not a regular file"},  // a FIFO without a writer
        {dir.file("zero.bmp"), "it is not a regular file"},  // a link to an endless device
        {dir.file("folder.png"), "it is a folder"},
        {dir.file("missing.png"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string message = readError(c.path);
        EXPECT_NE(message.find("\"" + c.path + "\": " + c.reason), std::string::npos) << message;
        EXPECT_THROW(ReadImageSize(c.path), Error);
    }
}

// A small picture followed by half a gigabyte of (sparse) trailing data decodes as without it,
// and the process never holds the trailing data in memory.
TEST(ReadImageFile, TrailingDataCostsNothing) {
    TempDir dir;
    WriteBitmapFile(randomImage(30, 20, 2), dir.file("in.bmp"));
    WritePngFile(randomImage(30, 20, 3), dir.file("in.png"));
    for (const char* fixture : {"jpg/baseline-420.jpg", "tif/rgb8-lzw.tif", "tga/rgb24.tga", "ppm/raw8.ppm",
                                "sgi/im-rle.sgi", "psd/rgb8-raw.psd", "pcx/rgb24.pcx"}) {
        const std::string name = std::filesystem::path(fixture).filename().string();
        std::filesystem::copy_file(test::dataPath(std::string("read/") + fixture), dir.file("in-" + name));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        TBitmap32 plain, padded;
        ReadImageFile(plain, path);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) + (std::uintmax_t{512} << 20));
        ReadImageFile(padded, path);
        EXPECT_TRUE(sameImage(plain, padded));
        const PictureSize size = ReadImageSize(path);
        EXPECT_EQ(size.width, plain.width());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak resident memory in KiB";
}

// Pictures large enough to be converted in two halves at once come out as in one piece: a
// bottom-up 24-bit BMP, a top-down PPM and a bottom-up TGA of random pixels, with an odd number
// of rows.
TEST(ReadImageFile, LargePicturesConvertedInTwoHalves) {
    const std::int32_t w = 1201, h = 1001;
    const TBitmap32 photo = randomImage(w, h, 8);
    TBitmap32 opaque = photo;
    for (std::size_t i = 0; i < opaque.pixelCount(); ++i) opaque.bits()[i] |= 0xFF000000u;
    const std::uint32_t stride = (3 * w + 3) / 4 * 4;
    test::ByteWriter bmp, ppm, tga;
    bmp.text("BM").u32le(54 + stride * h).u32le(0).u32le(54).u32le(40).u32le(w).u32le(h).u16le(1).u16le(24);
    bmp.u32le(0).u32le(stride * h).u32le(0).u32le(0).u32le(0).u32le(0);
    ppm.text("P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n");
    tga.bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}).u16le(w).u16le(h).u8(24).u8(0);
    for (std::int32_t y = 0; y < h; ++y) {
        const TColor32* bottomUp = photo.scanLine(h - 1 - y);
        for (std::int32_t x = 0; x < w; ++x) {
            const TColor32 c = photo.scanLine(y)[x], b = bottomUp[x];
            ppm.u8(RedOf(c)).u8(GreenOf(c)).u8(BlueOf(c));
            bmp.u8(BlueOf(b)).u8(GreenOf(b)).u8(RedOf(b));
            tga.u8(BlueOf(b)).u8(GreenOf(b)).u8(RedOf(b));
        }
        bmp.zeros(stride - 3 * w);
    }
    EXPECT_TRUE(sameImage(opaque, test::decodeAs(bmp.data(), "bmp")));
    EXPECT_TRUE(sameImage(opaque, test::decodeAs(ppm.data(), "ppm")));
    EXPECT_TRUE(sameImage(opaque, test::decodeAs(tga.data(), "tga")));
}

TEST(ReadImageFile, PixelLimitFromTheEnvironment) {
    TempDir dir;
    // 17000 x 17000 black pixels in a file of about a megabyte: refused by the default limit,
    // while its size is read from the header alone.
    const std::string big = dir.file("big.png");
    test::writeBlankPng(big, 17000, 17000);
    EXPECT_LT(std::filesystem::file_size(big), 2u << 20);
    EXPECT_EQ(readError(big),
              "PNG: image of 17000 x 17000 pixels is more than the limit of 178956970 pixels (set "
              "IMGPROC_MAX_PIXELS to change it, up to 2147483647)");
    const PictureSize size = ReadImageSize(big);
    EXPECT_EQ(size.width, 17000);
    EXPECT_EQ(size.height, 17000);

    WriteBitmapFile(randomImage(20, 10, 4), dir.file("small.bmp"));
    {
        const ScopedEnv limit("IMGPROC_MAX_PIXELS", "200");
        TBitmap32 img;
        EXPECT_NO_THROW(ReadImageFile(img, dir.file("small.bmp")));
    }
    {
        const ScopedEnv limit("IMGPROC_MAX_PIXELS", "199");
        EXPECT_NE(readError(dir.file("small.bmp")).find("image of 20 x 10 pixels is more than the limit of 199 pixels"),
                  std::string::npos);
    }
    // Readers whose pictures have a size of their own (the Photo CD Base image, a metafile's frame,
    // a PostScript page) keep to the same limit.
    {
        const ScopedEnv limit("IMGPROC_MAX_PIXELS", "1000");
        for (const char* file : {"read/pcd/im-shapes.pcd", "metafile/wmf/shapes.wmf", "metafile/emf/shapes.emf",
                                 "read/eps/wmf-preview.eps"}) {
            SCOPED_TRACE(file);
            EXPECT_NE(readError(std::string(IMGPROC_TEST_DATA) + "/" + file).find("is more than the limit of 1000 pixels"),
                      std::string::npos);
        }
    }
    for (const char* bad : {"", "0", "12x", "-5", "2147483648", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        const ScopedEnv limit("IMGPROC_MAX_PIXELS", bad);
        EXPECT_EQ(readError(dir.file("small.bmp")),
                  std::string("IMGPROC_MAX_PIXELS must be a whole number from 1 to 2147483647, not \"") + bad + "\"");
    }
}

}  // namespace
}  // namespace imgproc
