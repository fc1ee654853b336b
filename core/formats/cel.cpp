// Autodesk Animator picture and cel reader (.pic, .cel).
//
// Follows the Autodesk Animator file layout: a 32-byte little-endian header (type 0x9119,
// width, height, the cel's screen position, bits per pixel 8, compression 0, the size of the
// pixel data, 16 reserved bytes), a palette of 256 red, green and blue components of 6 bits
// each (0..63, scaled to 0..255; the two high bits of a byte are ignored, as the VGA colour
// registers Animator loaded them into ignore them), then width x height bytes of palette indices,
// top row first. The screen position is not applied: a cel is shown on its own. Refused with a
// reason: other signatures (Animator Pro pictures and KiSS cels, which share the extensions, are
// named), other depths and compressions, a data size other than width x height, and files that end
// before the pixels do.
#include <array>
#include <string>

#include "core/formats/readers.h"
#include "core/formats/samples.h"
#include "core/formats/size_limits.h"
#include "core/formats/split_rows.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "Autodesk CEL/PIC";
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kPaletteSize = 768;
constexpr unsigned kSignature = 0x9119;
constexpr unsigned kAnimatorProSignature = 0x9500;

[[noreturn]] void fail(const std::string& reason) {
    throw DecodeError(kFormat, reason);
}

std::string hex4(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
    return s;
}

Picture decodeCel(Bytes data) {
    ByteCursor c(data, kFormat);
    if (startsWith(data, "KiSS", 4)) fail("a KiSS cel, not an Autodesk Animator picture");
    if (data.size() < 2) fail("not an Autodesk Animator picture (file too short)");
    const unsigned type = c.u16le();
    if (type == kAnimatorProSignature)
        fail("Animator Pro pictures (type 0x9500) are not supported");
    if (type != kSignature)
        fail("not an Autodesk Animator picture (type " + hex4(type) + ", not 0x9119)");
    if (data.size() < kHeaderSize)
        fail("truncated header: " + std::to_string(data.size()) + " of 32 bytes");
    const std::int64_t width = c.u16le(), height = c.u16le();
    c.skip(4);  // position of the cel on the screen
    const unsigned depth = c.u8(), compression = c.u8();
    const std::uint32_t dataSize = c.u32le();
    if (depth != 8)
        fail("unsupported depth of " + std::to_string(depth) + " bits per pixel (8 expected)");
    if (compression != 0)
        fail("unsupported compression " + std::to_string(compression) + " (0 expected)");
    checkDimensions(kFormat, width, height);
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (dataSize != pixels)
        fail("data size " + std::to_string(dataSize) + " does not match " + std::to_string(width) +
             " x " + std::to_string(height) + " pixels");
    const std::uint64_t need = kHeaderSize + kPaletteSize + pixels;
    if (data.size() < need)
        fail("truncated file: " + std::to_string(need) + " bytes needed for the palette and " +
             std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
             std::to_string(data.size()) + " present");

    c.seek(kHeaderSize);
    const Bytes pal = c.bytes(kPaletteSize);
    std::array<TColor32, 256> colors{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint8_t rgb[3];
        for (unsigned k = 0; k < 3; ++k) {
            rgb[k] = scaleSample(pal[3 * i + k] & 63u, 63);
        }
        colors[i] = Color32(rgb[0], rgb[1], rgb[2]);
    }

    Picture pic;
    ResizeImageForOverwrite(pic.image, static_cast<std::int32_t>(width),
                            static_cast<std::int32_t>(height));
    const std::uint8_t* src = c.bytes(static_cast<std::size_t>(pixels)).data();
    TColor32* dst = pic.image.bits();
    const auto w = static_cast<std::size_t>(width);
    splitRows(height, static_cast<std::uint64_t>(width), [&](std::int64_t begin, std::int64_t end) {
        // A table of the thread's own: the pixels written cannot be taken for its entries.
        const std::array<TColor32, 256> table = colors;
        const std::uint8_t* const s = src + static_cast<std::size_t>(begin) * w;
        TColor32* const d = dst + static_cast<std::size_t>(begin) * w;
        const std::size_t n = static_cast<std::size_t>(end - begin) * w;
        for (std::size_t i = 0; i < n; ++i) d[i] = table[s[i]];
    });
    return pic;
}

bool sniffCel(Bytes data) {
    return data.size() >= kHeaderSize && data[0] == (kSignature & 0xFF) &&
           data[1] == (kSignature >> 8) && data[10] == 8 && data[11] == 0;
}

}  // namespace

const FormatReader kCelReader{kFormat, decodeCel, sniffCel};

}  // namespace imgproc
