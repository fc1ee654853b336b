// libFuzzer entry for the PNG reader's row decoding: the input chooses a header (size, colour
// type, bit depth, interlace) and gives the filtered rows, filter bytes included; the harness
// wraps them into a well-formed file (zlib stream and chunk checksums right), so that mutations
// reach the unfiltering and conversion instead of stopping at a checksum.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "core/formats/readers.h"

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    // The colour type and depth pairs the format allows.
    static const std::uint8_t kKinds[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                                             {3, 1}, {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const std::uint32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const auto& kind = kKinds[data[2] % (sizeof kKinds / sizeof kKinds[0])];
    const bool interlaced = data[3] & 1, withTrns = data[3] & 2, withPalette = kind[0] == 3 || (data[3] & 4);
    const std::uint8_t paletteEntries = data[4];
    const std::uint8_t* rows = data + 5;
    const std::size_t rowBytes = size - 5;

    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, width), put32(ihdr, height);
    ihdr.insert(ihdr.end(), {kind[1], kind[0], 0, 0, static_cast<std::uint8_t>(interlaced)});
    chunk(file, "IHDR", ihdr);
    if (withPalette) {
        std::vector<std::uint8_t> plte;
        for (unsigned i = 0; i < 1u + paletteEntries; ++i)
            plte.insert(plte.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7),
                                     static_cast<std::uint8_t>(255 - i)});
        chunk(file, "PLTE", plte);
    }
    if (withTrns) {
        std::vector<std::uint8_t> trns;
        const std::size_t n = kind[0] == 3 ? 1 + paletteEntries / 2 : kind[0] == 2 ? 6 : 2;
        for (std::size_t i = 0; i < n; ++i) trns.push_back(static_cast<std::uint8_t>(i * 37));
        chunk(file, "tRNS", trns);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rowBytes));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, rows, static_cast<uLong>(rowBytes), 1) != Z_OK) return 0;
    packed.resize(packedSize);
    // The image data split in two chunks when there is enough of it, as writers often do.
    const std::size_t half = packed.size() / 2;
    chunk(file, "IDAT", std::vector<std::uint8_t>(packed.begin(), packed.begin() + static_cast<long>(half)));
    chunk(file, "IDAT", std::vector<std::uint8_t>(packed.begin() + static_cast<long>(half), packed.end()));
    chunk(file, "IEND", {});

    try {
        imgproc::Picture p = imgproc::kPngReader.decode({file.data(), file.size()});
        volatile std::uint32_t sum = 0;
        for (std::size_t i = 0, n = p.image.pixelCount(); i < n; ++i) sum = sum + p.image.bits()[i];
    } catch (const imgproc::Error&) {
    }
    return 0;
}
