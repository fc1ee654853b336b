// Dr. Halo picture reader (.cut), with the palette from the .pal file of the same name.
//
// Follows the Dr. Halo CUT and PAL layouts. A CUT file is a 6-byte little-endian header (width,
// height, a reserved word) and then one record per row, top row first: a 16-bit byte count and
// that many bytes of runs, each a count byte and its data (high bit set: the next byte repeated
// count & 0x7F times; high bit clear: count literal bytes; 0: end of the row). The pixels are
// palette indices. The palette comes from <stem>.pal or <stem>.PAL beside the picture: a 40-byte
// header ("AH", version, size, file type 10, subtype, board, mode, highest index, the largest
// red, green and blue values, an identifier) and then 16-bit red, green and blue values scaled
// from those largest values to 0..255, kept in 512-byte blocks that no entry straddles. Without
// a palette file the indices are shown as a gray ramp over the indices the picture uses: black
// and white for 0 and 1, sixteen grays when none is above 15, else the index as the gray level.
// Refused with a reason: an empty size, rows whose byte counts run past the end of the file,
// runs that cross the end of their row, rows that end short, and a palette file that is not a
// Dr. Halo palette or ends before its last entry.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/readers.h"
#include "core/formats/runs.h"
#include "core/formats/samples.h"
#include "core/formats/size_limits.h"
#include "core/formats/split_rows.h"
#include "core/pixel_buffer.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "Dr. Halo CUT";
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kPaletteHeaderSize = 40;
constexpr std::size_t kPaletteBlock = 512;
// A full palette takes four 512-byte blocks; anything much larger is not a palette.
constexpr std::size_t kMaxPaletteFile = 64 * 1024;

[[noreturn]] void fail(const std::string& reason) {
    throw DecodeError(kFormat, reason);
}

using Palette = std::array<TColor32, 256>;

Palette readPalette(Bytes file, const std::string& name) {
    ByteCursor c(file, kFormat);
    auto bad = [&](const std::string& reason) { fail("palette file " + name + ": " + reason); };
    if (!startsWith(file, "AH", 2)) bad("not a Dr. Halo palette (no AH signature)");
    if (file.size() < kPaletteHeaderSize)
        bad("truncated header: " + std::to_string(file.size()) + " of 40 bytes");
    c.seek(12);
    const unsigned maxIndex = c.u16le();
    const unsigned maxRed = c.u16le(), maxGreen = c.u16le(), maxBlue = c.u16le();
    if (maxRed == 0 || maxGreen == 0 || maxBlue == 0)
        bad("the largest red, green and blue values are " + std::to_string(maxRed) + ", " +
            std::to_string(maxGreen) + " and " + std::to_string(maxBlue) + "; none may be 0");
    auto scale = [](unsigned v, unsigned max) {
        return v >= max ? std::uint8_t{255} : scaleSample(v, max);
    };
    Palette pal{};
    std::fill(pal.begin(), pal.end(), Color32(0, 0, 0));
    const unsigned entries = std::min(maxIndex + 1, 256u);
    std::size_t at = kPaletteHeaderSize;
    for (unsigned i = 0; i < entries; ++i) {
        if (kPaletteBlock - at % kPaletteBlock < 6) at += kPaletteBlock - at % kPaletteBlock;
        if (at + 6 > file.size())
            bad("ends at entry " + std::to_string(i) + " of " + std::to_string(entries));
        c.seek(at);
        const unsigned r = c.u16le(), g = c.u16le(), b = c.u16le();
        pal[i] = Color32(scale(r, maxRed), scale(g, maxGreen), scale(b, maxBlue));
        at += 6;
    }
    return pal;
}

// The gray ramp of a picture without a palette, spread over the indices it uses.
Palette grayRamp(unsigned highestIndex) {
    const unsigned step = highestIndex <= 1 ? 255 : highestIndex <= 15 ? 17 : 1;
    Palette pal{};
    for (unsigned i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(std::min(255u, i * step));
        pal[i] = Color32(v, v, v);
    }
    return pal;
}

// Expands the runs of one row into out (width bytes, and room for kRunSlack more).
void decodeRow(Bytes runs, std::uint8_t* out, std::size_t width, std::size_t y) {
    const std::uint8_t* p = runs.data();
    const std::uint8_t* const end = p + runs.size();
    std::size_t x = 0;
    auto where = [&] { return " in row " + std::to_string(y); };
    while (p != end) {
        const unsigned code = *p++;
        if (code == 0) break;
        const std::size_t count = code & 0x7F;
        if (count > width - x)
            fail("run of " + std::to_string(count) + " crosses the end of the row" + where());
        if (code & 0x80) {
            if (p == end) fail("run value missing" + where());
            fillRun(out + x, *p++, count);
        } else {
            if (static_cast<std::size_t>(end - p) < count) fail("literal run ends early" + where());
            copyRun(out + x, p, count, end);
            p += count;
        }
        x += count;
    }
    if (x < width)
        fail("row " + std::to_string(y) + " holds " + std::to_string(x) + " of " +
             std::to_string(width) + " pixels");
}

Picture decodeCutWith(Bytes data, const SiblingFiles& siblings) {
    ByteCursor c(data, kFormat);
    if (data.size() < kHeaderSize)
        fail("truncated header: " + std::to_string(data.size()) + " of 6 bytes");
    const std::int64_t width = c.u16le(), height = c.u16le();
    c.skip(2);
    checkDimensions(kFormat, width, height);
    // A row needs at least its 2-byte count, and one 2-byte run gives at most 127 pixels.
    if (static_cast<std::uint64_t>(height) * 2 > c.remaining())
        fail("pixel data truncated: " + std::to_string(height) + " rows need at least " +
             std::to_string(height * 2) + " bytes, " + std::to_string(c.remaining()) + " present");
    checkDataBudget(kFormat, width, height, data.size(), 64);

    // The palette file is looked up before the pixels are decoded: a broken one refuses the
    // picture without the work.
    std::optional<Palette> palette;
    const std::string& stem = siblings.stem();
    for (const std::string& name : {stem + ".pal", stem + ".PAL"}) {
        std::optional<std::vector<std::uint8_t>> file;
        try {
            file = siblings.read(name, kMaxPaletteFile);
        } catch (const DecodeError&) {
            throw;
        } catch (const Error& e) {
            fail(std::string("palette: ") + e.what());
        }
        if (file) {
            palette = readPalette(*file, name);
            break;
        }
    }

    // Where the runs of each row lie. The rows before one whose count cannot be read or does not
    // fit are decoded before that fault is reported.
    std::vector<Bytes> rowRuns;
    rowRuns.reserve(static_cast<std::size_t>(height));
    std::string fault;
    for (std::int64_t y = 0; y < height; ++y) {
        if (c.remaining() < 2) {
            fault =
                "pixel data ends before row " + std::to_string(y) + " of " + std::to_string(height);
            break;
        }
        const std::size_t count = c.u16le();
        if (count > c.remaining()) {
            fault = "row " + std::to_string(y) + " claims " + std::to_string(count) + " bytes, " +
                    std::to_string(c.remaining()) + " left in the file";
            break;
        }
        rowRuns.push_back(c.bytes(count));
    }
    const auto rows = static_cast<std::int64_t>(rowRuns.size());

    // Without a palette the ramp depends on the highest index: the indices are kept until the
    // end.
    const auto w = static_cast<std::size_t>(width);
    PixelBuffer indices;
    if (!palette)
        indices = PixelBuffer(w * static_cast<std::size_t>(rows), PixelBuffer::Fill::Stale);
    Picture pic;
    TBitmap32& img = pic.image;
    ResizeImageForOverwrite(img, static_cast<std::int32_t>(width),
                            static_cast<std::int32_t>(height));
    unsigned highest[2] = {0, 0};  // of the first and the second half
    splitRows(rows, w, [&](std::int64_t begin, std::int64_t end) {
        std::vector<std::uint8_t> row(w + kRunSlack);
        unsigned& most = highest[begin == 0 ? 0 : 1];
        for (std::int64_t y = begin; y < end; ++y) {
            decodeRow(rowRuns[static_cast<std::size_t>(y)], row.data(), w,
                      static_cast<std::size_t>(y));
            if (palette) {
                TColor32* dst = img.scanLine(static_cast<std::int32_t>(y));
                for (std::size_t x = 0; x < w; ++x) dst[x] = (*palette)[row[x]];
            } else {
                std::memcpy(indices.data() + static_cast<std::size_t>(y) * w, row.data(), w);
                most = std::max<unsigned>(most, *std::max_element(row.data(), row.data() + w));
            }
        }
    });
    if (!fault.empty()) fail(fault);
    if (!palette) {
        const Palette ramp = grayRamp(std::max(highest[0], highest[1]));
        const std::uint8_t* k = indices.data();
        TColor32* p = img.bits();
        splitRows(height, w, [&](std::int64_t begin, std::int64_t end) {
            for (std::size_t i = static_cast<std::size_t>(begin) * w,
                             last = static_cast<std::size_t>(end) * w;
                 i < last; ++i)
                p[i] = ramp[k[i]];
        });
    }
    return pic;
}

Picture decodeCut(Bytes data) {
    return decodeCutWith(data, SiblingFiles());
}

}  // namespace

const FormatReader kCutReader{kFormat, decodeCut, nullptr, decodeCutWith};

}  // namespace imgproc
