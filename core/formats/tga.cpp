// Truevision Targa reader (extensions tga, win, vst, vda, icb).
//
// Reads image types 1, 2 and 3 (colour-mapped, true colour, gray) and their run-length forms 9,
// 10 and 11; 8 and 16-bit colour indices, 15, 16, 24 and 32-bit true colour, 8-bit gray (and
// 16-bit gray whose second byte is ignored); colour maps of 15, 16, 24 or 32-bit entries starting
// at any first index; every origin corner. Targa has no magic number, so the header is checked
// strictly: an unknown image or colour-map type, a pixel depth that does not fit the image type,
// a colour-mapped image without a usable map, interleaved rows, an index outside the map, a run
// packet that runs past the last pixel and truncated data are all refused. The image ID, the
// colour map of a true-colour image and the TGA 2.0 extension area and footer are skipped.
// Follows Truevision's published description of the TGA file format, version 2.0.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/formats/endian.h"
#include "core/formats/pixel_rows.h"
#include "core/formats/readers.h"
#include "core/formats/samples.h"
#include "core/formats/size_limits.h"
#include "core/formats/split_rows.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "TGA";

enum ImageType : unsigned {
    kNoImage = 0,
    kMapped = 1,
    kTrueColour = 2,
    kGray = 3,
    kRleMapped = 9,
    kRleTrueColour = 10,
    kRleGray = 11,
};

struct Header {
    unsigned idLength = 0;
    unsigned mapType = 0;
    unsigned imageType = 0;
    unsigned firstEntry = 0;
    unsigned mapLength = 0;
    unsigned mapEntryBits = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned bpp = 0;
    bool rightToLeft = false;
    bool topToBottom = false;

    unsigned baseType() const { return imageType & 7u; }
    bool rle() const { return imageType >= kRleMapped; }
    std::size_t pixelBytes() const { return (bpp + 7) / 8; }
};

std::string num(std::uint64_t v) { return std::to_string(v); }

Header readHeader(ByteCursor& c) {
    if (c.size() < 18) c.fail("not a TGA file: " + num(c.size()) + " bytes are too few for a header");
    Header h;
    h.idLength = c.u8();
    h.mapType = c.u8();
    h.imageType = c.u8();
    h.firstEntry = c.u16le();
    h.mapLength = c.u16le();
    h.mapEntryBits = c.u8();
    c.skip(4);  // x and y origin of the picture on a screen
    h.width = c.u16le();
    h.height = c.u16le();
    h.bpp = c.u8();
    const unsigned descriptor = c.u8();
    h.rightToLeft = descriptor & 0x10;
    h.topToBottom = descriptor & 0x20;

    switch (h.imageType) {
        case kMapped: case kTrueColour: case kGray:
        case kRleMapped: case kRleTrueColour: case kRleGray:
            break;
        case kNoImage:
            c.fail("the file holds no image (image type 0)");
        default:
            c.fail("not a TGA file: unknown image type " + num(h.imageType));
    }
    if (h.mapType > 1) c.fail("not a TGA file: unknown colour map type " + num(h.mapType));
    if (h.mapType == 1) {
        switch (h.mapEntryBits) {
            case 15: case 16: case 24: case 32:
                break;
            default:
                c.fail("unsupported colour map entry size of " + num(h.mapEntryBits) + " bits");
        }
    }
    switch (h.baseType()) {
        case kMapped:
            if (h.mapType != 1) c.fail("colour-mapped image without a colour map");
            if (h.mapLength == 0) c.fail("colour map has no entries");
            if (h.bpp != 8 && h.bpp != 16)
                c.fail("a colour-mapped image needs 8 or 16 bits per pixel, not " + num(h.bpp));
            break;
        case kTrueColour:
            if (h.bpp != 15 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
                c.fail("a true-colour image needs 15, 16, 24 or 32 bits per pixel, not " + num(h.bpp));
            break;
        case kGray:
            if (h.bpp != 8 && h.bpp != 16)
                c.fail("a gray image needs 8 or 16 bits per pixel, not " + num(h.bpp));
            break;
    }
    // Bits 6 and 7 were the interleaving flags of the first Targa version.
    if (descriptor & 0xC0) c.fail("interleaved rows are not supported");
    checkDimensions(kFormat, h.width, h.height);
    return h;
}

// 5-5-5 colour, low byte first; the top bit (an attribute bit, if any) is not alpha.
TColor32 colour555(const std::uint8_t* p) {
    const unsigned v = load16le(p);
    auto scale = [](unsigned x) { return scaleSample(x, 31); };
    return Color32(scale(v >> 10 & 31), scale(v >> 5 & 31), scale(v & 31));
}

// A colour-map entry or true-colour pixel of the given depth; only a 32-bit one carries alpha.
TColor32 colourOf(const std::uint8_t* p, unsigned bits) {
    switch (bits) {
        case 15: case 16: return colour555(p);
        case 24: return Color32(p[2], p[1], p[0]);
        default: return Color32(p[2], p[1], p[0], p[3]);
    }
}

struct ColourMap {
    std::vector<TColor32> entries;
    unsigned first = 0;
};

ColourMap readColourMap(ByteCursor& c, const Header& h) {
    ColourMap map;
    if (h.mapType != 1) return map;
    const std::size_t entryBytes = (h.mapEntryBits + 7) / 8;
    Bytes raw = c.bytes(entryBytes * h.mapLength);
    if (h.baseType() != kMapped) return map;  // a true-colour or gray image may carry an unused map
    map.first = h.firstEntry;
    map.entries.resize(h.mapLength);
    for (std::size_t i = 0; i < h.mapLength; ++i)
        map.entries[i] = colourOf(raw.data() + i * entryBytes, h.mapEntryBits);
    return map;
}

// ---- One row of file pixels to image pixels, in file order ------------------------------------

void rowMapped(const std::uint8_t* src, TColor32* dst, std::int64_t w, unsigned bpp,
               const ColourMap& map) {
    const std::size_t n = map.entries.size();
    for (std::int64_t x = 0; x < w; ++x) {
        const unsigned index = bpp == 8 ? src[x] : load16le(src + 2 * x);
        const std::size_t at = static_cast<std::size_t>(index) - map.first;
        if (index < map.first || at >= n)
            throw DecodeError(kFormat, "colour index " + num(index) + " lies outside the colour map (entries " +
                                           num(map.first) + " to " + num(map.first + n - 1) + ")");
        dst[x] = map.entries[at];
    }
}

void rowGray(const std::uint8_t* src, TColor32* dst, std::int64_t w, std::size_t step) {
    if (step == 1) return grayRowToPixels(src, dst, static_cast<std::size_t>(w));
    for (std::int64_t x = 0; x < w; ++x, src += step) dst[x] = Color32(*src, *src, *src);
}

void row555(const std::uint8_t* src, TColor32* dst, std::int64_t w) {
    for (std::int64_t x = 0; x < w; ++x, src += 2) dst[x] = colour555(src);
}

void convertRow(const std::uint8_t* src, TColor32* dst, const Header& h, const ColourMap& map) {
    const std::int64_t w = h.width;
    switch (h.baseType()) {
        case kMapped: rowMapped(src, dst, w, h.bpp, map); break;
        case kGray: rowGray(src, dst, w, h.pixelBytes()); break;
        default:
            if (h.bpp == 32) bgraRowToPixels(src, dst, static_cast<std::size_t>(w));
            else if (h.bpp == 24) bgrRowToPixels(src, dst, static_cast<std::size_t>(w));
            else row555(src, dst, w);
    }
    if (h.rightToLeft) std::reverse(dst, dst + w);
}

// ---- Run-length packets ------------------------------------------------------------------------

// Unpacks run-length data one row at a time. A packet may continue on the next row, so the
// packet in progress is kept between rows.
class RleRows {
public:
    RleRows(ByteCursor& c, std::size_t pixelBytes, std::uint64_t totalPixels)
        : m_c(c), m_pixelBytes(pixelBytes), m_pixelsLeft(totalPixels) {}

    void fill(std::uint8_t* dst, std::size_t pixels) {
        while (pixels > 0) {
            if (m_packetLeft == 0) startPacket();
            const std::size_t n = std::min<std::size_t>(pixels, m_packetLeft);
            if (m_run) {
                for (std::size_t i = 0; i < n; ++i, dst += m_pixelBytes)
                    std::memcpy(dst, m_value, m_pixelBytes);
            } else {
                Bytes raw = m_c.bytes(n * m_pixelBytes);
                std::memcpy(dst, raw.data(), raw.size());
                dst += raw.size();
            }
            m_packetLeft -= n;
            pixels -= n;
        }
    }

private:
    void startPacket() {
        const unsigned head = m_c.u8();
        m_run = head & 0x80;
        m_packetLeft = (head & 0x7F) + 1;
        if (m_packetLeft > m_pixelsLeft)
            m_c.fail("RLE packet of " + num(m_packetLeft) + " pixels crosses the end of the image (" +
                     num(m_pixelsLeft) + " pixels left)");
        m_pixelsLeft -= m_packetLeft;
        if (m_run) std::memcpy(m_value, m_c.bytes(m_pixelBytes).data(), m_pixelBytes);
    }

    ByteCursor& m_c;
    std::size_t m_pixelBytes;
    std::uint64_t m_pixelsLeft;
    std::size_t m_packetLeft = 0;
    bool m_run = false;
    std::uint8_t m_value[4] = {};
};

Picture decodeTga(Bytes data) {
    ByteCursor c(data, kFormat);
    const Header h = readHeader(c);
    c.skip(h.idLength);
    const ColourMap map = readColourMap(c, h);

    const std::int64_t w = h.width, rows = h.height;
    const std::size_t pb = h.pixelBytes();
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(w) * pb;
    if (h.rle()) {
        // The densest packet: one header byte and one pixel for 128 pixels.
        checkDataBudget(kFormat, w, rows, c.remaining(), static_cast<std::int64_t>(128 / (1 + pb)));
    } else if (rowBytes * static_cast<std::uint64_t>(rows) > c.remaining()) {
        c.fail("pixel data truncated: " + num(w) + " x " + num(rows) + " pixels need " +
               num(rowBytes * rows) + " bytes, " + num(c.remaining()) + " present");
    }

    TBitmap32 img;
    ResizeImageForOverwrite(img, static_cast<std::int32_t>(w), static_cast<std::int32_t>(rows));  // every row is written
    // Without the top-to-bottom flag the first row in the file is the bottom row.
    auto rowOf = [&](std::int64_t r) { return img.scanLine(static_cast<std::int32_t>(h.topToBottom ? r : rows - 1 - r)); };
    if (!h.rle()) {
        const std::uint8_t* pixels = c.bytes(rowBytes * static_cast<std::uint64_t>(rows)).data();
        splitRows(rows, static_cast<std::uint64_t>(w), [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t r = begin; r < end; ++r) convertRow(pixels + r * rowBytes, rowOf(r), h, map);
        });
    } else {
        std::vector<std::uint8_t> rowBuffer(rowBytes);
        RleRows rle(c, pb, static_cast<std::uint64_t>(w) * rows);
        for (std::int64_t r = 0; r < rows; ++r) {
            rle.fill(rowBuffer.data(), static_cast<std::size_t>(w));
            convertRow(rowBuffer.data(), rowOf(r), h, map);
        }
    }
    return {std::move(img), PictureKind::Raster};
}

PictureSize probeTga(Bytes data) {
    ByteCursor c(data, kFormat);
    const Header h = readHeader(c);
    return {h.width, h.height};
}

}  // namespace

const FormatReader kTgaReader{.name = "TGA", .decode = decodeTga, .sniff = nullptr, .probe = probeTga};

}  // namespace imgproc
