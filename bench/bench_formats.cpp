// Decoding speed of the readers on a 6000 x 4000 photo-like picture, in the same run:
// - every uncompressed layout as a ratio to CopyImage of the decoded picture (the memory floor),
// - JPEG and PNG as a ratio to the codec library's own decode of the same file into its native
//   layout (RGB rows in a buffer that already exists), and TIFF LZW and deflate beside them,
// - the raster readers of raster_formats.cpp against the BMP reader,
// - ReadImageSize on every file: the header alone, what `imgproc-cli info` does.
// Every timed decode is the steady state: the picture's buffer is recycled from the decode
// before, as it is when a window loads one picture after another.
//
//   bench_formats                       run the benchmarks
//   bench_formats --write-files DIR     write every test file (and photo.jpg) into DIR for
//                                       whole-program timing (scripts/bench-cli.sh)
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/photo.h"
#include "tests/support/jpeg_writer.h"
#include "bench/ratio_reporter.h"
#include "bench/raster_formats.h"
#include "bench/test_files.h"
#include "core/file_io.h"
#include "core/formats/read_image.h"
#include "core/formats/writers.h"

using namespace imgproc;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

const std::vector<std::uint8_t>& jpegFile() {
    static const std::vector<std::uint8_t> data = test::EncodeJpeg(bench::makePhoto(kWidth, kHeight), 90);
    return data;
}

const std::vector<std::uint8_t>& pngFile() {
    static const std::vector<std::uint8_t> data = [] {
        const std::string path = "/tmp/imgproc-bench-photo.png";
        WritePngFile(bench::makePhoto(kWidth, kHeight), path);
        const FileBytes file(path);
        std::vector<std::uint8_t> bytes(file.bytes().begin(), file.bytes().end());
        std::remove(path.c_str());
        return bytes;
    }();
    return data;
}

// Two decodes before timing leave the reader's image buffers in place, as the library's own run
// has its buffer in place.
void BM_JpegImgproc(benchmark::State& s) {
    TBitmap32 img;
    for (int i = 0; i < 2; ++i) DecodeImage(img, jpegFile(), "jpg");
    for (auto _ : s) DecodeImage(img, jpegFile(), "jpg");
    s.counters["MB"] = static_cast<double>(jpegFile().size()) / 1e6;
}

// libjpeg-turbo on its own: RGB rows (argument 3), or its B,G,R,A extension (4), into a buffer
// that already exists.
void BM_JpegLibjpeg(benchmark::State& s) {
    const int bpp = static_cast<int>(s.range(0));
    std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * bpp);
    for (auto _ : s) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpegFile().data(), jpegFile().size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = bpp == 3 ? JCS_RGB : JCS_EXT_BGRA;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = rgb.data() + std::size_t{d.output_scanline} * kWidth * bpp;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(rgb.data());
    }
}

void BM_PngImgproc(benchmark::State& s) {
    TBitmap32 img;
    for (int i = 0; i < 2; ++i) DecodeImage(img, pngFile(), "png");
    for (auto _ : s) DecodeImage(img, pngFile(), "png");
    s.counters["MB"] = static_cast<double>(pngFile().size()) / 1e6;
}

struct MemReader {
    const std::vector<std::uint8_t>* data;
    std::size_t pos;
};

void readMem(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

// libpng on its own: the file's RGBA rows, untransformed, into a buffer that already exists.
void BM_PngLibpng(benchmark::State& s) {
    std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y) rows[y] = rgba.data() + static_cast<std::size_t>(y) * kWidth * 4;
    for (auto _ : s) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        MemReader r{&pngFile(), 0};
        png_set_read_fn(png, &r, readMem);
        png_read_info(png, info);
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(rgba.data());
    }
}

const std::vector<bench::TestFile>& uncompressed() {
    static const std::vector<bench::TestFile> files = bench::uncompressedFiles(bench::makePhoto(kWidth, kHeight));
    return files;
}

const std::vector<bench::TestFile>& compressed() {
    static const std::vector<bench::TestFile> files = bench::compressedFiles(bench::makePhoto(kWidth, kHeight));
    return files;
}

std::string extensionOf(const std::string& name) { return name.substr(name.rfind('.') + 1); }

void decodeFile(benchmark::State& s, const bench::TestFile& f) {
    const std::string ext = extensionOf(f.name);
    TBitmap32 img;
    for (int i = 0; i < 2; ++i) DecodeImage(img, f.bytes, ext);
    for (auto _ : s) DecodeImage(img, f.bytes, ext);
    s.SetLabel(f.what);
}

void BM_Uncompressed(benchmark::State& s) { decodeFile(s, uncompressed()[static_cast<std::size_t>(s.range(0))]); }
void BM_Compressed(benchmark::State& s) { decodeFile(s, compressed()[static_cast<std::size_t>(s.range(0))]); }

// Every test file on disk, for ReadImageSize.
const std::vector<std::string>& filesOnDisk() {
    static const std::vector<std::string> paths = [] {
        const std::string dir = "/tmp/imgproc-bench-sizes-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        std::vector<std::string> out;
        auto write = [&](const std::string& name, const std::vector<std::uint8_t>& data) {
            const std::string path = dir + "/" + name;
            FILE* f = std::fopen(path.c_str(), "wb");
            if (f) std::fwrite(data.data(), 1, data.size(), f), std::fclose(f);
            out.push_back(path);
        };
        for (const auto* files : {&uncompressed(), &compressed()})
            for (const bench::TestFile& f : *files) write(f.name, f.bytes);
        write("photo.jpg", jpegFile());
        return out;
    }();
    return paths;
}

// The header alone: what imgproc-cli info does besides starting the process.
void BM_ReadImageSize(benchmark::State& s) {
    const std::string& path = filesOnDisk()[static_cast<std::size_t>(s.range(0))];
    for (auto _ : s) benchmark::DoNotOptimize(ReadImageSize(path));
    s.SetLabel(path.substr(path.rfind('/') + 1));
}

// The floor: a copy of the decoded picture into a picture of its size.
void BM_CopyImage(benchmark::State& s) {
    TBitmap32 src, dst;
    DecodeImage(src, uncompressed()[0].bytes, "bmp");
    CopyImage(dst, src);
    for (auto _ : s) CopyImage(dst, src);
}

void printRatios(const bench::Times& ms) {
    auto ratio = [&](const char* ours, const char* theirs) {
        if (ms.count(ours) && ms.count(theirs))
            std::printf("  %-16s %8.1f ms vs %8.1f ms: %.2f x\n", ours, ms.at(ours), ms.at(theirs),
                        ms.at(ours) / ms.at(theirs));
    };
    if (ms.count("BM_CopyImage")) {
        std::printf("\nuncompressed decodes as a ratio to CopyImage (%.1f ms):\n", ms.at("BM_CopyImage"));
        for (std::size_t i = 0; i < uncompressed().size(); ++i) {
            const std::string key = "BM_Uncompressed/" + std::to_string(i);
            if (ms.count(key))
                std::printf("  %-44s %8.1f ms: %.2f x\n", uncompressed()[i].what.c_str(), ms.at(key),
                            ms.at(key) / ms.at("BM_CopyImage"));
        }
    }
    std::printf("\nratio to the library's own decode:\n");
    ratio("BM_JpegImgproc", "BM_JpegLibjpeg/3");  // libjpeg-turbo's RGB
    ratio("BM_JpegImgproc", "BM_JpegLibjpeg/4");  // libjpeg-turbo writing B,G,R,A itself
    ratio("BM_PngImgproc", "BM_PngLibpng");
    bench::printRasterRatios(ms);
}

}  // namespace

BENCHMARK(BM_CopyImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Uncompressed)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compressed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadImageSize)->DenseRange(0, 12)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_JpegLibjpeg)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegImgproc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngImgproc)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-files") == 0) {
        const std::string dir = argv[2];
        auto write = [&](const std::string& name, const std::vector<std::uint8_t>& data) {
            FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
            const bool ok = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
            if (f) std::fclose(f);
            return ok;
        };
        bool ok = write("photo.jpg", jpegFile());
        for (const auto* files : {&uncompressed(), &compressed()})
            for (const bench::TestFile& f : *files) ok = write(f.name, f.bytes) && ok;
        return ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    // Make the files before anything is timed.
    jpegFile();
    pngFile();
    uncompressed();
    compressed();
    bench::makeRasterFiles();
    bench::RatioReporter reporter(printRatios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!filesOnDisk().empty())
        std::filesystem::remove_all(std::filesystem::path(filesOnDisk().front()).parent_path());
    return 0;
}
