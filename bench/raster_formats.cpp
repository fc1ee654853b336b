// Decoding speed of the RLA, Autodesk, Dr. Halo, Photo CD and Paint Shop Pro readers per pixel,
// against the BMP reader's on an uncompressed 24-bit bitmap and on a run-length (RLE8) one of the
// same picture in 3-3-2 palette levels, in the same run. The files are made
// here, byte by byte, from a photo-like picture of 2048 x 1536 pixels (the Photo CD Base image
// is always 768 x 512).
#include "bench/raster_formats.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/photo.h"
#include "core/formats/read_image.h"
#include "tests/support/psp_layout.h"

namespace imgproc::bench {

namespace {

using Data = std::vector<std::uint8_t>;

constexpr int kWidth = 2048, kHeight = 1536;
constexpr int kPcdWidth = 768, kPcdHeight = 512;

const TBitmap32& photo() {
    static const TBitmap32 img = makePhoto(kWidth, kHeight);
    return img;
}

void le16(Data& d, unsigned v) {
    d.push_back(v & 255), d.push_back(v >> 8 & 255);
}
void le32(Data& d, std::uint32_t v) {
    le16(d, v & 0xFFFF), le16(d, v >> 16);
}
void be16(Data& d, unsigned v) {
    d.push_back(v >> 8 & 255), d.push_back(v & 255);
}
void append(Data& d, const Data& more) {
    d.insert(d.end(), more.begin(), more.end());
}

// 3-3-2 levels, for the palette formats.
std::uint8_t index332(TColor32 c) {
    return static_cast<std::uint8_t>((RedOf(c) & 0xE0) | (GreenOf(c) & 0xE0) >> 3 | BlueOf(c) >> 6);
}

const Data& bmpFile() {
    static const Data d = [] {
        const std::uint32_t stride = (kWidth * 3 + 3) / 4 * 4, size = 54 + stride * kHeight;
        Data f = {'B', 'M'};
        le32(f, size), le32(f, 0), le32(f, 54), le32(f, 40), le32(f, kWidth), le32(f, kHeight);
        le16(f, 1), le16(f, 24), le32(f, 0), le32(f, stride * kHeight), le32(f, 2835),
            le32(f, 2835), le32(f, 0), le32(f, 0);
        for (int y = kHeight - 1; y >= 0; --y) {
            const TColor32* row = photo().scanLine(y);
            for (int x = 0; x < kWidth; ++x)
                f.push_back(BlueOf(row[x])), f.push_back(GreenOf(row[x])),
                    f.push_back(RedOf(row[x]));
            f.resize(f.size() + (stride - kWidth * 3), 0);
        }
        return f;
    }();
    return d;
}

// 8 bits per pixel, run-length encoded: repeats of three pixels or more as runs, the pixels
// between as absolute runs (a run of one pixel for stretches too short for one), each row ended
// by an end-of-line code, bottom row first.
const Data& bmpRle8File() {
    static const Data d = [] {
        Data runs;
        std::vector<std::uint8_t> row(kWidth);
        for (int y = kHeight - 1; y >= 0; --y) {
            for (int x = 0; x < kWidth; ++x) row[x] = index332(photo().pixel(x, y));
            for (std::size_t i = 0; i < row.size();) {
                std::size_t j = i;
                while (j < row.size() && j - i < 255 && row[j] == row[i]) ++j;
                if (j - i >= 3) {
                    runs.push_back(static_cast<std::uint8_t>(j - i)), runs.push_back(row[i]);
                    i = j;
                    continue;
                }
                std::size_t k = i;
                while (k < row.size() && k - i < 255 &&
                       !(k + 2 < row.size() && row[k] == row[k + 1] && row[k] == row[k + 2]))
                    ++k;
                if (k - i < 3) {
                    for (; i < k; ++i) runs.push_back(1), runs.push_back(row[i]);
                    continue;
                }
                runs.push_back(0), runs.push_back(static_cast<std::uint8_t>(k - i));
                runs.insert(runs.end(), row.begin() + static_cast<long>(i),
                            row.begin() + static_cast<long>(k));
                if ((k - i) & 1) runs.push_back(0);
                i = k;
            }
            runs.push_back(0), runs.push_back(0);
        }
        runs.push_back(0), runs.push_back(1);
        const std::uint32_t offBits = 54 + 256 * 4;
        Data f = {'B', 'M'};
        le32(f, offBits + static_cast<std::uint32_t>(runs.size())), le32(f, 0), le32(f, offBits);
        le32(f, 40), le32(f, kWidth), le32(f, kHeight), le16(f, 1), le16(f, 8), le32(f, 1);
        le32(f, static_cast<std::uint32_t>(runs.size())), le32(f, 2835), le32(f, 2835),
            le32(f, 256), le32(f, 0);
        for (unsigned i = 0; i < 256; ++i)
            f.push_back(static_cast<std::uint8_t>((i & 3) * 85)),
                f.push_back(static_cast<std::uint8_t>((i >> 2 & 7) * 36)),
                f.push_back(static_cast<std::uint8_t>((i >> 5) * 36)), f.push_back(0);
        append(f, runs);
        return f;
    }();
    return d;
}

// RLA runs: a repeat for three equal bytes or more, literal runs otherwise.
void rlaRuns(const std::uint8_t* p, std::size_t n, Data& out) {
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && j - i < 128 && p[j] == p[i]) ++j;
        if (j - i >= 3) {
            out.push_back(static_cast<std::uint8_t>(j - i - 1)), out.push_back(p[i]);
            i = j;
            continue;
        }
        std::size_t k = i;
        while (k < n && k - i < 128 && !(k + 2 < n && p[k] == p[k + 1] && p[k] == p[k + 2])) ++k;
        out.push_back(static_cast<std::uint8_t>(-static_cast<int>(k - i)));
        out.insert(out.end(), p + i, p + k);
        i = k;
    }
}

// 8-bit RGB with a matte (mostly opaque, a band of partial coverage), or 16-bit RGB.
Data rlaFile(bool sixteen) {
    Data f;
    for (int k = 0; k < 2; ++k) be16(f, 0), be16(f, kWidth - 1), be16(f, 0), be16(f, kHeight - 1);
    be16(f, 1), be16(f, sixteen), be16(f, 3), be16(f, sixteen ? 0 : 1), be16(f, 0), be16(f, 0xFFFE);
    f.resize(658, 0);
    be16(f, sixteen ? 16 : 8), be16(f, 0), be16(f, 8), be16(f, 0), be16(f, 8);
    f.resize(740, 0);
    const std::size_t table = f.size();
    f.resize(table + 4 * kHeight, 0);
    std::vector<std::uint8_t> plane(kWidth * (sixteen ? 2 : 1));
    for (int i = 0; i < kHeight; ++i) {
        const std::uint32_t at = static_cast<std::uint32_t>(f.size());
        for (int k = 0; k < 4; ++k)
            f[table + 4 * i + k] = static_cast<std::uint8_t>(at >> (24 - 8 * k));
        const TColor32* row = photo().scanLine(kHeight - 1 - i);
        for (int ch = 0; ch < (sixteen ? 3 : 4); ++ch) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned a = x % 256 < 32 ? 128 : 255;
                const unsigned v = ch == 3 ? a : (row[x] >> (16 - 8 * ch) & 255) * a / 255;
                if (sixteen)
                    plane[x] = static_cast<std::uint8_t>(v),
                    plane[kWidth + x] = static_cast<std::uint8_t>(v * 7);
                else
                    plane[x] = static_cast<std::uint8_t>(v);
            }
            Data runs;
            rlaRuns(plane.data(), plane.size(), runs);
            be16(f, static_cast<unsigned>(runs.size()));
            append(f, runs);
        }
    }
    return f;
}

const Data& rla8File() {
    static const Data d = rlaFile(false);
    return d;
}
const Data& rla16File() {
    static const Data d = rlaFile(true);
    return d;
}

const Data& celFile() {
    static const Data d = [] {
        Data f;
        le16(f, 0x9119), le16(f, kWidth), le16(f, kHeight), le16(f, 0), le16(f, 0);
        f.push_back(8), f.push_back(0), le32(f, kWidth * kHeight);
        f.resize(32, 0);
        for (unsigned i = 0; i < 256; ++i)
            f.push_back((i >> 5) * 9), f.push_back((i >> 2 & 7) * 9), f.push_back((i & 3) * 21);
        for (std::size_t i = 0; i < photo().pixelCount(); ++i)
            f.push_back(index332(photo().bits()[i]));
        return f;
    }();
    return d;
}

const Data& cutFile() {
    static const Data d = [] {
        Data f;
        le16(f, kWidth), le16(f, kHeight), le16(f, 0);
        std::vector<std::uint8_t> row(kWidth);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) row[x] = index332(photo().pixel(x, y));
            Data runs;
            for (std::size_t i = 0; i < row.size();) {
                std::size_t j = i;
                while (j < row.size() && j - i < 127 && row[j] == row[i]) ++j;
                if (j - i >= 3) {
                    runs.push_back(static_cast<std::uint8_t>(0x80 | (j - i))),
                        runs.push_back(row[i]);
                    i = j;
                    continue;
                }
                std::size_t k = i;
                while (k < row.size() && k - i < 127 &&
                       !(k + 2 < row.size() && row[k] == row[k + 1] && row[k] == row[k + 2]))
                    ++k;
                runs.push_back(static_cast<std::uint8_t>(k - i));
                runs.insert(runs.end(), row.begin() + static_cast<long>(i),
                            row.begin() + static_cast<long>(k));
                i = k;
            }
            runs.push_back(0);
            le16(f, static_cast<unsigned>(runs.size()));
            append(f, runs);
        }
        return f;
    }();
    return d;
}

const Data& pcdFile() {
    static const Data d = [] {
        Data f(0x30000 + kPcdWidth * kPcdHeight * 3 / 2, 0);
        const char sig[] = "PCD_IPI";
        std::copy(sig, sig + 7, f.begin() + 0x800);
        auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
        for (int y = 0; y < kPcdHeight; y += 2) {
            std::uint8_t* pair = f.data() + 0x30000 + std::size_t(y / 2) * kPcdWidth * 3;
            for (int x = 0; x < kPcdWidth; ++x) {
                pair[x] = static_cast<std::uint8_t>(WeightedGray(photo().pixel(x, y)) * 182 / 255);
                pair[kPcdWidth + x] =
                    static_cast<std::uint8_t>(WeightedGray(photo().pixel(x, y + 1)) * 182 / 255);
            }
            for (int x = 0; x < kPcdWidth / 2; ++x) {
                const TColor32 c = photo().pixel(2 * x, y);
                const int g = WeightedGray(c);
                pair[2 * kPcdWidth + x] = clamp(156 + (BlueOf(c) - g) / 2);
                pair[2 * kPcdWidth + kPcdWidth / 2 + x] = clamp(137 + (RedOf(c) - g) / 2);
            }
        }
        return f;
    }();
    return d;
}

// Paint Shop Pro, file format version 6: a background layer, and with layers a second one of
// half the size at opacity 128 with a transparency mask.
Data pspLayer(int x0, int y0, int w, int h, unsigned opacity, unsigned compression, bool mask) {
    Data info;
    le16(info, 5), info.insert(info.end(), {'L', 'a', 'y', 'e', 'r'}), info.push_back(1);
    for (int v : {0, 0, kWidth, kHeight, x0, y0, x0 + w, y0 + h})
        le32(info, static_cast<std::uint32_t>(v));
    info.push_back(static_cast<std::uint8_t>(opacity)), info.push_back(0), info.push_back(1);
    info.resize(info.size() + 2 + 32 + 3, 0), le16(info, 5), info.resize(info.size() + 40, 0);
    Data counts;
    le16(counts, mask ? 2 : 1), le16(counts, mask ? 4 : 3);
    Data body = test::psp::chunk(6, info);
    append(body, test::psp::chunk(6, counts));
    for (unsigned ch = 0; ch < (mask ? 4u : 3u); ++ch) {
        Data plane(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TColor32 c = photo().pixel(x0 + x, y0 + y);
                plane[std::size_t(y) * w + x] = ch == 3
                                                    ? static_cast<std::uint8_t>(x * 255 / w)
                                                    : static_cast<std::uint8_t>(c >> (16 - 8 * ch));
            }
        const Data packed = test::psp::packed(plane, compression);
        Data fields;
        le32(fields, static_cast<std::uint32_t>(packed.size())),
            le32(fields, static_cast<std::uint32_t>(plane.size()));
        le16(fields, ch == 3 ? 1 : 0), le16(fields, ch == 3 ? 0 : ch + 1);
        Data chan = test::psp::chunk(6, fields);
        append(chan, packed);
        append(body, test::psp::block(6, 5, chan));
    }
    return test::psp::block(6, 4, body);
}

Data pspFile(unsigned compression, bool layers) {
    const std::string signature = "Paint Shop Pro Image File\n\x1a";
    Data f(32, 0);
    std::copy(signature.begin(), signature.end(), f.begin());
    le16(f, 6), le16(f, 0);
    Data attrs;
    le32(attrs, kWidth), le32(attrs, kHeight), attrs.resize(attrs.size() + 9, 0),
        le16(attrs, compression), le16(attrs, 24);
    le16(attrs, 1), le32(attrs, 1u << 24), attrs.push_back(0), le32(attrs, 0), le32(attrs, 0),
        le16(attrs, layers ? 2 : 1), le32(attrs, 1);
    append(f, test::psp::block(6, 0, test::psp::chunk(6, attrs)));
    Data bank = pspLayer(0, 0, kWidth, kHeight, 255, compression, false);
    if (layers)
        append(bank,
               pspLayer(kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2, 128, compression, true));
    append(f, test::psp::block(6, 3, bank));
    return f;
}

const Data& pspFile(int which) {
    static const Data files[] = {pspFile(0, false), pspFile(1, false), pspFile(2, false),
                                 pspFile(1, true)};
    return files[which];
}

void decodeLoop(benchmark::State& s, const Data& file, const char* extension, int pixels) {
    TBitmap32 img;
    for (int i = 0; i < 2; ++i) DecodeImage(img, file, extension);
    for (auto _ : s) DecodeImage(img, file, extension);
    s.counters["Mpx"] = pixels / 1e6;
}

void BM_Bmp24(benchmark::State& s) {
    decodeLoop(s, bmpFile(), "bmp", kWidth * kHeight);
}
void BM_BmpRle8(benchmark::State& s) {
    decodeLoop(s, bmpRle8File(), "bmp", kWidth * kHeight);
}
void BM_Rla8Matte(benchmark::State& s) {
    decodeLoop(s, rla8File(), "rla", kWidth * kHeight);
}
void BM_Rla16(benchmark::State& s) {
    decodeLoop(s, rla16File(), "rla", kWidth * kHeight);
}
void BM_Cel(benchmark::State& s) {
    decodeLoop(s, celFile(), "cel", kWidth * kHeight);
}
void BM_Cut(benchmark::State& s) {
    decodeLoop(s, cutFile(), "cut", kWidth * kHeight);
}
void BM_Pcd(benchmark::State& s) {
    decodeLoop(s, pcdFile(), "pcd", kPcdWidth * kPcdHeight);
}
// 0 uncompressed, 1 RLE, 2 LZ77, 3 RLE with a second layer merged over the first.
void BM_Psp(benchmark::State& s) {
    decodeLoop(s, pspFile(static_cast<int>(s.range(0))), "psp", kWidth * kHeight);
}

}  // namespace

void makeRasterFiles() {
    for (const Data* d : {&bmpFile(), &bmpRle8File(), &rla8File(), &rla16File(), &celFile(), &cutFile(), &pcdFile(),
                          &pspFile(0), &pspFile(1), &pspFile(2), &pspFile(3)})
        benchmark::DoNotOptimize(d->data());
}

void printRasterRatios(const Times& ms) {
    if (!ms.count("BM_Bmp24") || !ms.count("BM_BmpRle8")) {
        if (ms.count("BM_Bmp24") || ms.count("BM_BmpRle8"))
            std::printf("\n(the ratios need both BM_Bmp24 and BM_BmpRle8)\n");
        return;
    }
    const double bmp = ms.at("BM_Bmp24") / (double(kWidth) * kHeight);
    const double rle8 = ms.at("BM_BmpRle8") / (double(kWidth) * kHeight);
    std::printf(
        "\ndecode time per pixel, against the BMP reader's on a 24-bit bitmap (%.2f ns per "
        "pixel) and on an RLE8 one (%.2f ns per pixel):\n",
        bmp * 1e6, rle8 * 1e6);
    const struct {
        const char* name;
        double pixels;
    } rows[] = {{"BM_Rla8Matte", double(kWidth) * kHeight}, {"BM_Rla16", double(kWidth) * kHeight},
                {"BM_Cel", double(kWidth) * kHeight},       {"BM_Cut", double(kWidth) * kHeight},
                {"BM_Pcd", double(kPcdWidth) * kPcdHeight}, {"BM_Psp/0", double(kWidth) * kHeight},
                {"BM_Psp/1", double(kWidth) * kHeight},     {"BM_Psp/2", double(kWidth) * kHeight},
                {"BM_Psp/3", double(kWidth) * kHeight}};
    for (const auto& r : rows)
        if (ms.count(r.name)) {
            const double perPixel = ms.at(r.name) / r.pixels;
            std::printf("  %-14s %8.2f ms %6.2f ns per pixel: %6.2f x BMP 24-bit, %6.2f x BMP RLE8\n",
                        r.name, ms.at(r.name), perPixel * 1e6, perPixel / bmp, perPixel / rle8);
        }
}

BENCHMARK(BM_Bmp24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpRle8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rla8Matte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rla16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pcd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Psp)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace imgproc::bench
