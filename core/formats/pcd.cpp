// Kodak Photo CD image pack reader (.pcd): the Base image of 768 x 512 pixels.
//
// Follows the Photo CD image pack layout: 2048-byte sectors, "PCD_IPI" at offset 0x800, the
// image's rotation in the low two bits of the byte at 0xE02 (0 none, 1 a quarter turn
// anticlockwise, 2 a half turn, 3 a quarter turn clockwise: the turn that shows the picture
// upright), and the uncompressed Base image from sector 96 (offset 0x30000): for every two rows
// the two rows of luma Y, then one row each of the chroma C1 and C2 at half the width and height,
// sited on the even rows and columns and interpolated linearly between them. PhotoYCC becomes
// RGB by Kodak's conversion:
// L = 1.3584 Y, C1' = 2.2179 (C1 - 156), C2' = 1.8215 (C2 - 137), R = L + C2',
// G = L - 0.194 C1' - 0.509 C2', B = L + C1', each clipped to 0..255. The higher resolutions
// (4Base and up, Huffman-coded) and the smaller Base/16 and Base/4 are not used. Refused with a
// reason: overview packs (PCD_OPA, thumbnails only), files without the image pack signature, and
// files that end before the Base image does.
#include <array>
#include <cmath>
#include <string>

#include "core/formats/readers.h"
#include "core/formats/size_limits.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "Kodak Photo CD";
constexpr std::size_t kSignatureAt = 0x800;
constexpr std::size_t kRotationAt = 0xE02;
constexpr std::size_t kBaseAt = 96 * 2048;
constexpr int kWidth = 768, kHeight = 512;
constexpr std::size_t kBaseSize = std::size_t{kWidth} * kHeight * 3 / 2;

[[noreturn]] void fail(const std::string& reason) {
    throw DecodeError(kFormat, reason);
}

// The conversion as sums of per-component terms in 1/65536 units. Chroma is indexed four times
// over (0..1020), so that the mean of two or four neighbouring samples needs no rounding.
struct YccTables {
    std::array<std::int32_t, 256> luma;
    std::array<std::int32_t, 1021> red, greenC1, greenC2, blue;
    YccTables() {
        auto fixed = [](double v) {
            return static_cast<std::int32_t>(std::floor(v * 65536.0 + 0.5));
        };
        for (int v = 0; v < 256; ++v) luma[v] = fixed(1.3584 * v) + 32768;
        for (int i = 0; i <= 1020; ++i) {
            const double c = i / 4.0;
            const double c1 = 2.2179 * (c - 156.0), c2 = 1.8215 * (c - 137.0);
            red[i] = fixed(c2);
            greenC1[i] = fixed(-0.194 * c1);
            greenC2[i] = fixed(-0.509 * c2);
            blue[i] = fixed(c1);
        }
    }
};

inline std::uint8_t clip(std::int32_t v) {
    v >>= 16;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Where pixel (x, y) of the stored picture goes in the upright one.
struct Turn {
    unsigned quarter;  // anticlockwise quarter turns: 0 to 3
    int outWidth() const { return quarter & 1 ? kHeight : kWidth; }
    std::size_t index(int x, int y) const {
        switch (quarter) {
            case 1:
                return std::size_t(kWidth - 1 - x) * kHeight + y;
            case 2:
                return std::size_t(kHeight - 1 - y) * kWidth + (kWidth - 1 - x);
            case 3:
                return std::size_t(x) * kHeight + (kHeight - 1 - y);
            default:
                return std::size_t(y) * kWidth + x;
        }
    }
};

// Chroma of one row at full width, four times over: each sample sits on the even rows and
// columns, and the odd ones between take the mean of their neighbours (the last row and column
// repeat the one before).
void upsampleChroma(const std::uint8_t* above, const std::uint8_t* below, bool between,
                    std::uint16_t* out) {
    constexpr int half = kWidth / 2;
    std::uint16_t column[half];
    for (int i = 0; i < half; ++i) column[i] = between ? above[i] + below[i] : 2 * above[i];
    for (int i = 0; i < half; ++i) {
        out[2 * i] = static_cast<std::uint16_t>(2 * column[i]);
        out[2 * i + 1] = static_cast<std::uint16_t>(column[i] + column[i + 1 < half ? i + 1 : i]);
    }
}

Picture decodePcd(Bytes data) {
    if (startsWith(data, "PCD_OPA", 7))
        fail("a Photo CD overview pack (thumbnails only), not an image pack");
    if (data.size() < kSignatureAt + 7 || !startsWith(data.subspan(kSignatureAt), "PCD_IPI", 7))
        fail("not a Photo CD image pack (no PCD_IPI signature at offset 2048)");
    if (data.size() < kBaseAt + kBaseSize)
        fail("truncated file: the Base image needs " + std::to_string(kBaseAt + kBaseSize) +
             " bytes, " + std::to_string(data.size()) + " present");
    static const YccTables t;
    const Turn turn{data[kRotationAt] & 3u};

    checkDimensions(kFormat, kWidth, kHeight);  // a user's limit may be lower than the Base image

    Picture pic;
    TBitmap32& img = pic.image;
    ResizeImageForOverwrite(img, turn.outWidth(), turn.quarter & 1 ? kWidth : kHeight);
    TColor32* out = img.bits();
    const std::uint8_t* base = data.data() + kBaseAt;
    constexpr std::size_t pairBytes = kWidth * 3;  // two luma rows, a C1 row and a C2 row
    std::uint16_t c1[kWidth], c2[kWidth];
    std::int32_t red[kWidth], green[kWidth], blue[kWidth];  // the chroma terms of a row
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* pair = base + std::size_t(y / 2) * pairBytes;
        const std::uint8_t* next = y / 2 + 1 < kHeight / 2 ? pair + pairBytes : pair;
        const std::uint8_t* l = pair + (y & 1) * kWidth;
        const bool between = y & 1;
        upsampleChroma(pair + 2 * kWidth, next + 2 * kWidth, between, c1);
        upsampleChroma(pair + 2 * kWidth + kWidth / 2, next + 2 * kWidth + kWidth / 2, between, c2);
        for (int x = 0; x < kWidth; ++x) {
            red[x] = t.red[c2[x]];
            green[x] = t.greenC1[c1[x]] + t.greenC2[c2[x]];
            blue[x] = t.blue[c1[x]];
        }
        auto pixel = [&](int x) {
            const std::int32_t yy = t.luma[l[x]];
            return Color32(clip(yy + red[x]), clip(yy + green[x]), clip(yy + blue[x]));
        };
        if (turn.quarter == 0) {
            TColor32* dst = out + std::size_t(y) * kWidth;
            for (int x = 0; x < kWidth; ++x) dst[x] = pixel(x);
        } else {
            for (int x = 0; x < kWidth; ++x) out[turn.index(x, y)] = pixel(x);
        }
    }
    return pic;
}

bool sniffPcd(Bytes data) {
    return data.size() >= kSignatureAt + 7 && startsWith(data.subspan(kSignatureAt), "PCD_IPI", 7);
}

}  // namespace

const FormatReader kPcdReader{kFormat, decodePcd, sniffPcd};

}  // namespace imgproc
