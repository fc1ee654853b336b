// Paint Shop Pro files written byte by byte from Jasc's published descriptions of the file
// format (versions 3 to 6; later versions keep the block structure): the
// signature and version, then blocks "~BK\0", id, (version 3: first chunk length), length, and
// from version 4 on chunks that start with their own length.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/formats/readers.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/psp_layout.h"
#include "tests/support/test_support.h"

namespace imgproc {
namespace {

using test::ByteWriter;
using test::makeImage;
using test::sameImage;

using Data = std::vector<std::uint8_t>;

using test::psp::block;
using test::psp::chunk;
using test::psp::deflate;
using test::psp::kLz77;
using test::psp::kNone;
using test::psp::kRle;
using test::psp::packed;
using test::psp::rle;

void append(Data& to, const Data& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A channel block; `stored` is what the file holds when it is not `data` compressed.
Data channel(unsigned v, const Data& data, unsigned compression, unsigned bitmapType,
             unsigned channelType, const Data* stored = nullptr) {
    // A given `stored` body replaces the compressed data, so the lengths in the header can
    // disagree with the bytes that follow; the error tests use this to write short or malformed
    // channel data.
    const Data body = stored ? *stored : packed(data, compression);
    ByteWriter f;
    // The header holds the length of the body actually written, then the uncompressed length of
    // `data`, then the bitmap type (0 for image, 1 for a transparency mask, 8 for composite
    // channels in these tests) and the channel type (1 red, 2 green, 3 blue, 0 for index, grey or
    // mask).
    f.u32le(static_cast<std::uint32_t>(body.size())).u32le(static_cast<std::uint32_t>(data.size()));
    f.u16le(bitmapType).u16le(channelType);
    Data all = chunk(v, f.data());
    // `first` counts only the chunked header, so the block sees where the header ends and the
    // pixel body begins; every channel is written as block 5.
    const std::size_t first = all.size();
    append(all, body);
    return block(v, 5, all, first);
}

Data attributes(unsigned v, int w, int h, unsigned compression, unsigned depth, bool grey,
                unsigned layers) {
    ByteWriter f;
    f.u32le(static_cast<std::uint32_t>(w)).u32le(static_cast<std::uint32_t>(h)).zeros(8).u8(1);
    // The colour count is 2 to the depth below 24 bits (8 gives 256, 1 gives 2) and 1 << 24 from
    // 24 bits up, so the 48-bit test never shifts by 48; the grey flag follows as one byte.
    f.u16le(compression).u16le(depth).u16le(1).u32le(depth >= 24 ? 1u << 24 : 1u << depth).u8(grey);
    f.u32le(0).u32le(0).u16le(layers);
    // Only version 4 and later carry this extra field, so version 3 attributes are four bytes
    // shorter.
    if (v >= 4) f.u32le(1);  // graphic contents
    const Data c = chunk(v, f.data());
    // The attributes are block 0, and their single chunk is the whole first chunk.
    return block(v, 0, c, c.size());
}

struct Rgb {
    std::uint8_t r, g, b;
};

Data palette(unsigned v, const std::vector<Rgb>& colours) {
    ByteWriter f;
    // Only the entry count goes into the chunk; the entries follow outside it, and `first` marks
    // that boundary.
    f.u32le(static_cast<std::uint32_t>(colours.size()));
    Data all = chunk(v, f.data());
    const std::size_t first = all.size();
    // Each entry takes four bytes, written blue, green, red and a zero; the composite test expects
    // entry {9, 8, 7} back as Color32(9, 8, 7).
    for (const Rgb& c : colours) append(all, {c.b, c.g, c.r, 0});
    return block(v, 2, all, first);
}

struct Rect {
    int left, top, right, bottom;
};

// `image` places the layer in picture coordinates and `saved` is the part the channels hold,
// relative to `image`: saved (1, 2) inside image (-2, 1) lands at (-1, 3). Type 1 is used for
// raster layers; the vector-layer test writes type 3 with no channels.
struct LayerLayout {
    Rect image, saved;
    unsigned opacity = 255;
    bool visible = true;
    unsigned type = 1;
};

Data layer(unsigned v, const LayerLayout& s, const std::vector<Data>& channels) {
    ByteWriter info;
    // Version 3 keeps the name in a fixed 256-byte field (5 letters and 251 zeros); later versions
    // write its 16-bit length, 5, before the letters.
    if (v == 3)
        info.text("Layer").zeros(251);
    else
        info.u16le(5).text("Layer");
    info.u8(s.type);
    // Both rectangles are written as left, top, right, bottom; negative coordinates wrap to their
    // 32-bit two's complement form.
    for (int x : {s.image.left, s.image.top, s.image.right, s.image.bottom, s.saved.left,
                  s.saved.top, s.saved.right, s.saved.bottom})
        info.u32le(static_cast<std::uint32_t>(x));
    info.u8(s.opacity).u8(0).u8(s.visible).u8(0).u8(0).zeros(32).u8(0).u8(0).u8(0).u16le(5).zeros(
        40);
    ByteWriter counts;
    // A count of 2 or 4 channels means a mask rides along with an index or an RGB bitmap, so two
    // bitmaps are declared; three RGB channels or one index channel give one bitmap.
    counts.u16le(channels.size() == 2 || channels.size() == 4 ? 2 : 1)
        .u16le(static_cast<unsigned>(channels.size()));
    Data all;
    // Version 3 joins the information and the counts into one header, whose size becomes the first
    // chunk length; from version 4 each part is its own chunk and `first` stays 0.
    if (v == 3) {
        append(info.data(), counts.data());
        all = info.data();
    } else {
        all = chunk(v, info.data());
        append(all, chunk(v, counts.data()));
    }
    const std::size_t first = v == 3 ? all.size() : 0;
    // Channel blocks are nested inside the layer block, after the headers, in the order given.
    for (const Data& c : channels) append(all, c);
    return block(v, 4, all, first);
}

Data layerBank(unsigned v, const std::vector<Data>& layers) {
    Data all;
    for (const Data& l : layers) append(all, l);
    // Block 3 holds the layer blocks one after another; it has no header of its own here.
    return block(v, 3, all);
}

// A composite image bank holding one composite of the given kind (0 full, 1 thumbnail), as
// channels or, when jpeg is given, as a JPEG block.
Data compositeBank(unsigned v, int w, int h, unsigned depth, unsigned compression, unsigned type,
                   const std::vector<Data>& channels, const Data* jpeg = nullptr) {
    ByteWriter a;
    a.u32le(static_cast<std::uint32_t>(w))
        .u32le(static_cast<std::uint32_t>(h))
        .u16le(depth)
        .u16le(compression);
    // The colour count is always written as 1 << 24 here, even for the 8-bit paletted composite,
    // and `type` picks full-size (0) or thumbnail (1).
    a.u16le(1).u32le(1u << 24).u16le(type);
    ByteWriter count;
    count.u32le(1);
    // The bank starts with a count chunk saying one composite follows, then its attributes as
    // block 17.
    Data all = chunk(v, count.data());
    append(all, block(v, 17, chunk(v, a.data())));
    if (jpeg) {
        ByteWriter j;
        // The JPEG header gives the JPEG's byte length and w x h x 3 as the uncompressed size; a
        // 16 x 8 picture gives 384.
        j.u32le(static_cast<std::uint32_t>(jpeg->size()))
            .u32le(static_cast<std::uint32_t>(w * h * 3))
            .u16le(0);
        Data body = chunk(v, j.data());
        append(body, *jpeg);
        append(all, block(v, 18, body));
    } else {
        ByteWriter c;
        // Block 9 declares one bitmap and the channel count; the paletted test passes a palette
        // block as one of these entries, so it sits inside block 9 ahead of the channel.
        c.u16le(1).u16le(static_cast<unsigned>(channels.size()));
        Data body = chunk(v, c.data());
        for (const Data& ch : channels) append(body, ch);
        append(all, block(v, 9, body));
    }
    // The whole bank is wrapped as block 16.
    return block(v, 16, all);
}

Data pspFile(unsigned v, const std::vector<Data>& blocks) {
    ByteWriter w;
    // The 27-character signature and 5 zeros fill 32 bytes, so the 16-bit major version sits at
    // offset 32 and the first block starts at 36; the error tests patch exactly those offsets.
    w.text("Paint Shop Pro Image File\n\x1a").zeros(5).u16le(v).u16le(0);
    for (const Data& b : blocks) append(w.data(), b);
    return w.data();
}

// Red, green and blue channels of the pixels (and a transparency mask when given).
std::vector<Data> rgbChannels(unsigned v, const std::vector<TColor32>& px, unsigned compression,
                              const Data* mask = nullptr) {
    Data planes[3];
    // Pixels are split into three planes in row order, one byte per sample.
    for (TColor32 c : px)
        planes[0].push_back(RedOf(c)), planes[1].push_back(GreenOf(c)),
            planes[2].push_back(BlueOf(c));
    std::vector<Data> out;
    // Channel types 1 to 3 follow the plane order red, green, blue, all with bitmap type 0.
    for (unsigned k = 0; k < 3; ++k) out.push_back(channel(v, planes[k], compression, 0, k + 1));
    // The mask uses bitmap type 1 and channel type 0, and is compressed like the colour planes.
    if (mask) out.push_back(channel(v, *mask, compression, 1, 0));
    return out;
}

std::vector<TColor32> pixelsOf(const TBitmap32& img) {
    // This copies the pixels in row order and relies on bits() addressing pixelCount() consecutive
    // pixels.
    return {img.bits(), img.bits() + img.pixelCount()};
}

// One visible raster layer covering the whole image.
Data singleLayerFile(unsigned v, const TBitmap32& img, unsigned compression) {
    const int w = img.width(), h = img.height();
    // The image and saved rectangles both cover the full picture, so every pixel comes from the
    // channels at depth 24.
    return pspFile(v, {attributes(v, w, h, compression, 24, false, 1),
                       layerBank(v, {layer(v, {{0, 0, w, h}, {0, 0, w, h}},
                                           rgbChannels(v, pixelsOf(img), compression))})});
}

TBitmap32 decode(const Data& file) {
    return test::decodeAs(file, "psp");
}

TEST(ReadPsp, EveryVersionAndCompressionGivesTheLayer) {
    TBitmap32 img = test::randomImage(9, 4, 21);
    // The layer carries no mask, so the decoded picture is opaque; the source must be opaque as
    // well for the comparison to hold.
    SetOpaque(img);
    for (int x = 0; x < 9; ++x) img.setPixel(x, 2, Color32(5, 5, 5));  // runs for RLE
    // Versions 7, 8 and 12 reuse the version 4 to 6 layout, since every builder branches only on
    // version 3 or on version 4 and up.
    for (unsigned v : {3u, 4u, 5u, 6u, 7u, 8u, 12u})
        for (unsigned compression : {kNone, kRle, kLz77}) {
            SCOPED_TRACE("version " + std::to_string(v) + ", compression " +
                         std::to_string(compression));
            EXPECT_TRUE(sameImage(img, decode(singleLayerFile(v, img, compression))));
        }
}

TEST(ReadPsp, PaletteAndGrayBitmapsWithPackedOrPaddedRows) {
    const std::vector<Rgb> colours = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {1, 2, 3}};
    // 5 x 2 indices 0..3 at 8, 4 and 2 bits... and 1 bit (indices 0 and 1).
    const std::vector<unsigned> idx = {0, 1, 2, 3, 1,  //
                                       3, 2, 1, 0, 2};
    // This packs the indices most significant bits first, emitting a byte each time 8 bits fill
    // up. For 4 bits, row 0 (0, 1, 2, 3, 1) gives 0x01, 0x23, 0x10; for 2 bits it gives 0x1B,
    // 0x40.
    auto pack = [&](unsigned bits, bool padded) {
        Data out;
        for (int y = 0; y < 2; ++y) {
            Data row;
            unsigned acc = 0, n = 0;
            for (int x = 0; x < 5; ++x) {
                // Masking to the low `bits` bits keeps only 0 or 1 at depth 1, which is why that
                // depth expects indices i & 1.
                acc = acc << bits | (idx[5 * y + x] & ((1u << bits) - 1));
                n += bits;
                if (n == 8) row.push_back(static_cast<std::uint8_t>(acc)), acc = n = 0;
            }
            if (n) row.push_back(static_cast<std::uint8_t>(acc << (8 - n)));
            while (padded && row.size() % 4) row.push_back(0xAA);
            append(out, row);
        }
        return out;
    };
    auto colour = [&](unsigned i) { return Color32(colours[i].r, colours[i].g, colours[i].b); };
    std::vector<TColor32> want4, want1;
    for (unsigned i : idx) want4.push_back(colour(i)), want1.push_back(colour(i & 1));
    const TBitmap32 img4 = makeImage(5, 2,
                                     {want4[0], want4[1], want4[2], want4[3], want4[4], want4[5],
                                      want4[6], want4[7], want4[8], want4[9]});
    const TBitmap32 img1 = makeImage(5, 2,
                                     {want1[0], want1[1], want1[2], want1[3], want1[4], want1[5],
                                      want1[6], want1[7], want1[8], want1[9]});
    for (unsigned v : {3u, 6u})
        for (bool padded : {false, true})
            for (unsigned depth : {8u, 4u, 1u}) {
                SCOPED_TRACE("version " + std::to_string(v) + ", " + std::to_string(depth) +
                             " bits" + (padded ? ", padded" : ""));
                const Data data = pack(depth, padded);
                const Data file =
                    pspFile(v, {attributes(v, 5, 2, kRle, depth, false, 1), palette(v, colours),
                                layerBank(v, {layer(v, {{0, 0, 5, 2}, {0, 0, 5, 2}},
                                                    {channel(v, data, kRle, 0, 0)})})});
                // At 1 bit, row 0 packs as 0b01011000, so only entries 0 and 1 of the palette are
                // used.
                EXPECT_TRUE(sameImage(depth == 1 ? img1 : img4, decode(file)));
            }

    // Greyscale without a palette block: gray levels spread over the depth.
    struct Gray {
        unsigned depth;
        Data data;
        std::vector<std::uint8_t> levels;
    } grays[] = {
        {8, {0, 77, 255}, {0, 77, 255}},
        {4, {0x0F, 0x80}, {0, 255, 136}},
        {1, {0x40}, {0, 255, 0}},
    };
    for (const Gray& g : grays) {
        SCOPED_TRACE("gray " + std::to_string(g.depth));
        // No palette block is written, so the grey flag alone tells the reader to build grey
        // levels.
        const Data file = pspFile(4, {attributes(4, 3, 1, kNone, g.depth, true, 1),
                                      layerBank(4, {layer(4, {{0, 0, 3, 1}, {0, 0, 3, 1}},
                                                          {channel(4, g.data, kNone, 0, 0)})})});
        auto v = [&](int i) { return Color32(g.levels[i], g.levels[i], g.levels[i]); };
        EXPECT_TRUE(sameImage(makeImage(3, 1, {v(0), v(1), v(2)}), decode(file)));
    }
}

TEST(ReadPsp, SixteenBitSamplesAreLittleEndianAndRounded) {
    // 48-bit images: red 0x1234 and 0xFF80; green 0x0080 and 0x0081; blue 0 and 0xFFFF.
    const Data red = {0x34, 0x12, 0x80, 0xFF}, green = {0x80, 0x00, 0x81, 0x00},
               blue = {0, 0, 0xFF, 0xFF};
    const Data file = pspFile(
        6, {attributes(6, 2, 1, kLz77, 48, false, 1),
            layerBank(6, {layer(6, {{0, 0, 2, 1}, {0, 0, 2, 1}},
                                {channel(6, red, kLz77, 0, 1), channel(6, green, kLz77, 0, 2),
                                 channel(6, blue, kLz77, 0, 3)})})});
    // Samples are scaled by 255 / 65535 and rounded: 0x1234 = 4660 gives 18.1, so 18; 0xFF80 gives
    // 254.5, so 255; 0x0080 gives 0.498, so 0; 0x0081 gives 0.502, so 1.
    EXPECT_TRUE(
        sameImage(makeImage(2, 1, {Color32(18, 0, 0), Color32(255, 1, 255)}), decode(file)));
}

TEST(ReadPsp, VisibleLayersMergeBottomFirstByOpacityAndTransparency) {
    const TColor32 bg = Color32(100, 100, 100), red = Color32(255, 0, 0), blue = Color32(0, 0, 200);
    const std::vector<TColor32> background(16, bg);
    for (unsigned v : {3u, 6u}) {
        SCOPED_TRACE("version " + std::to_string(v));
        // 4 x 4 image. Layer 2: red, 2 x 2 saved at (1, 1), opacity 128 over the background.
        // Layer 3: blue, 3 x 1, a transparency mask of 255, 0, 51, saved at (1, 2) of an image
        // rectangle at (-2, 1), so at (-1, 3): its first pixel falls off the left edge. Layer 4:
        // hidden. Layer 5: opacity 0.
        const Data mask = {255, 0, 51};
        // Layer order in the bank is bottom to top; layers 4 and 5 are fully red, so any red
        // outside the 2 x 2 square would show they were drawn.
        const Data file = pspFile(
            v,
            {attributes(v, 4, 4, kRle, 24, false, 5),
             layerBank(v, {layer(v, {{0, 0, 4, 4}, {0, 0, 4, 4}}, rgbChannels(v, background, kRle)),
                           layer(v, {{0, 0, 4, 4}, {1, 1, 3, 3}, 128},
                                 rgbChannels(v, {red, red, red, red}, kRle)),
                           layer(v, {{-2, 1, 5, 6}, {1, 2, 4, 3}},
                                 rgbChannels(v, {blue, blue, blue}, kRle, &mask)),
                           layer(v, {{0, 0, 4, 4}, {0, 0, 4, 4}, 255, false},
                                 rgbChannels(v, std::vector<TColor32>(16, red), kRle)),
                           layer(v, {{0, 0, 4, 4}, {0, 0, 4, 4}, 0},
                                 rgbChannels(v, std::vector<TColor32>(16, red), kRle))})});
        // Red at 128 of 255 over gray 100: (255 x 128 + 100 x 127) / 255 = 177.8, 100 x 127 / 255
        // = 49.8.
        const TColor32 mixed = Color32(178, 50, 50);
        // Blue through 51: 0.2 blue, 0.8 gray: (80, 80, 120).
        const TColor32 faint = Color32(80, 80, 120);
        // Row 3 checks the third layer: x = -1 is clipped, x = 0 has mask 0 and keeps the
        // background, and x = 1 has mask 51.
        EXPECT_TRUE(sameImage(makeImage(4, 4,
                                        {bg, bg, bg, bg,        //
                                         bg, mixed, mixed, bg,  //
                                         bg, mixed, mixed, bg,  //
                                         bg, faint, bg, bg}),
                              decode(file)));
    }
}

TEST(ReadPsp, LayersOverNothingKeepTheirTransparency) {
    // No background: where nothing is drawn the picture is transparent; a half-transparent layer
    // keeps its colour with its alpha; a second one over it adds up.
    const Data half = {128, 128};
    // The first layer covers only the first two pixels, so the third pixel stays fully transparent
    // (0); the second layer puts blue at x = 1 with opacity 128.
    const Data file = pspFile(
        5, {attributes(5, 3, 1, kNone, 24, false, 2),
            layerBank(
                5, {layer(5, {{0, 0, 3, 1}, {0, 0, 2, 1}},
                          rgbChannels(5, {Color32(200, 0, 0), Color32(0, 200, 0)}, kNone, &half)),
                    layer(5, {{0, 0, 3, 1}, {1, 0, 2, 1}, 128},
                          rgbChannels(5, {Color32(0, 0, 250)}, kNone))})});
    // Pixel 1: blue at 128 over green at 128: alpha 128 + 128 x 127 / 255 = 191.7; colour
    // (250 x 128 x 255 + 200 x 128 x 127 ... ) / (192 x 255).
    EXPECT_TRUE(sameImage(makeImage(3, 1, {Color32(200, 0, 0, 128), Color32(0, 66, 167, 192), 0}),
                          decode(file)));
}

TEST(ReadPsp, TheFullSizeCompositeImageIsThePicture) {
    // Black layers against a random composite tell apart which of the two the reader shows.
    const TBitmap32 layers = test::filledImage(3, 2, Color32(0, 0, 0));
    TBitmap32 composite = test::randomImage(3, 2, 4);
    SetOpaque(composite);
    auto file = [&](unsigned type, int w, const std::vector<Data>& extra) {
        std::vector<Data> blocks = {attributes(6, 3, 2, kLz77, 24, false, 1),
                                    layerBank(6, {layer(6, {{0, 0, 3, 2}, {0, 0, 3, 2}},
                                                        rgbChannels(6, pixelsOf(layers), kLz77))})};
        std::vector<Data> channels;
        Data planes[3];
        for (TColor32 c : pixelsOf(composite))
            planes[0].push_back(RedOf(c)), planes[1].push_back(GreenOf(c)),
                planes[2].push_back(BlueOf(c));
        // A 3 x 2 composite carries the real planes; any other width writes a 2 x 1 composite
        // whose two bytes of 9 per channel must not appear in the result.
        if (w == 3)
            for (unsigned k = 0; k < 3; ++k)
                channels.push_back(channel(6, planes[k], kRle, 8, k + 1));
        else
            for (unsigned k = 0; k < 3; ++k)
                channels.push_back(channel(6, Data(2, 9), kRle, 8, k + 1));
        // Composite channels use bitmap type 8, unlike the layer channels.
        blocks.push_back(compositeBank(6, w, w == 3 ? 2 : 1, 24, kRle, type, channels));
        for (const Data& e : extra) blocks.push_back(e);
        return pspFile(6, blocks);
    };
    EXPECT_TRUE(sameImage(composite, decode(file(0, 3, {}))));
    EXPECT_TRUE(sameImage(layers, decode(file(1, 3, {}))));  // a thumbnail: the layers are merged
    // A full-size composite whose size differs from the attributes is passed over like a
    // thumbnail.
    EXPECT_TRUE(sameImage(layers, decode(file(0, 2, {}))));  // another size: the same
    // Unknown blocks (creator data, extended data) are passed over.
    EXPECT_TRUE(sameImage(composite,
                          decode(file(0, 3, {block(6, 1, Data(7, 1)), block(6, 10, Data(3, 2))}))));

    // A paletted composite with its own palette.
    const Data indexed = pspFile(
        5,
        {attributes(5, 2, 1, kNone, 8, false, 1), palette(5, {{1, 1, 1}}),
         layerBank(5, {layer(5, {{0, 0, 2, 1}, {0, 0, 2, 1}}, {channel(5, {0, 0}, kNone, 0, 0)})}),
         [] {
             Data ch = palette(5, {{9, 8, 7}, {6, 5, 4}});
             // The composite's index channel {1, 0} selects entries (6, 5, 4) and then (9, 8, 7)
             // from the composite's own palette, not the main palette's {1, 1, 1}.
             append(ch, channel(5, {1, 0}, kNone, 8, 0));
             return compositeBank(5, 2, 1, 8, kNone, 0, {ch});
         }()});
    EXPECT_TRUE(sameImage(makeImage(2, 1, {Color32(6, 5, 4), Color32(9, 8, 7)}), decode(indexed)));
}


TEST(ReadPsp, AJpegCompositeIsDecodedAsJpeg) {
    TBitmap32 img = test::randomImage(16, 8, 5);
    SetOpaque(img);
    const Data jpeg = test::EncodeJpeg(img, 75);
    // Composite compression 3 marks the JPEG form; with zero layers the JPEG is the only picture
    // in the file.
    const Data file = pspFile(7, {attributes(7, 16, 8, kLz77, 24, false, 0),
                                  compositeBank(7, 16, 8, 24, 3, 0, {}, &jpeg)});
    // The expected image is the JPEG reader's own output for the same bytes, since a lossy JPEG
    // does not return `img` exactly.
    EXPECT_TRUE(sameImage(kJpegReader.decode(jpeg).image, decode(file)));
}

TEST(ReadPsp, LayersWithoutPixelsAreNotDrawn) {
    // A vector layer (no channels) over the background: the background alone.
    const TBitmap32 img = test::filledImage(2, 1, Color32(1, 2, 3));
    const Data withVector = pspFile(
        6,
        {attributes(6, 2, 1, kNone, 24, false, 2),
         layerBank(6, {layer(6, {{0, 0, 2, 1}, {0, 0, 2, 1}}, rgbChannels(6, pixelsOf(img), kNone)),
                       layer(6, {{0, 0, 2, 1}, {0, 0, 2, 1}, 255, true, 3}, {})})});
    EXPECT_TRUE(sameImage(img, decode(withVector)));
    // Only a vector layer: nothing to show.
    const Data vectorOnly =
        pspFile(6, {attributes(6, 2, 1, kNone, 24, false, 1),
                    layerBank(6, {layer(6, {{0, 0, 2, 1}, {0, 0, 2, 1}, 255, true, 3}, {})})});
    EXPECT_NE(
        test::decodeError(vectorOnly, "psp").find("no composite image and no raster layer to show"),
        std::string::npos);
    // All raster layers hidden: a transparent picture.
    const Data hidden = pspFile(6, {attributes(6, 2, 1, kNone, 24, false, 1),
                                    layerBank(6, {layer(6, {{0, 0, 2, 1}, {0, 0, 2, 1}, 255, false},
                                                        rgbChannels(6, pixelsOf(img), kNone))})});
    // A hidden raster layer still counts as a layer to show, giving transparent pixels instead of
    // an error.
    EXPECT_TRUE(sameImage(makeImage(2, 1, {0, 0}), decode(hidden)));
}

TEST(ReadPsp, EveryCutIsRefused) {
    TBitmap32 img = test::randomImage(5, 3, 8);
    SetOpaque(img);
    for (unsigned v : {3u, 6u})
        for (unsigned compression : {kNone, kRle, kLz77}) {
            SCOPED_TRACE("version " + std::to_string(v) + ", compression " +
                         std::to_string(compression));
            // Each combination of version and compression checks every truncation of the file
            // against CutRule::Refused.
            EXPECT_TRUE(test::everyCutFollows(singleLayerFile(v, img, compression), "psp",
                                              test::CutRule::Refused));
        }
    // Zero bytes after the last block, too few for a block, are padding.
    Data padded = singleLayerFile(6, img, kRle);
    padded.resize(padded.size() + 9, 0);
    EXPECT_TRUE(sameImage(img, decode(padded)));
}

TEST(ReadPsp, BrokenFilesAreRefusedWithAReason) {
    const std::vector<TColor32> px = {Color32(1, 2, 3), Color32(4, 5, 6)};
    auto one = [&](unsigned v, unsigned depth, unsigned compression, std::vector<Data> channels,
                   bool withPalette = false) {
        std::vector<Data> blocks = {attributes(v, 2, 1, compression, depth, false, 1)};
        if (withPalette) blocks.push_back(palette(v, {{1, 2, 3}}));
        blocks.push_back(layerBank(v, {layer(v, {{0, 0, 2, 1}, {0, 0, 2, 1}}, channels)}));
        return pspFile(v, blocks);
    };
    const Data good = one(6, 24, kNone, rgbChannels(6, px, kNone));
    auto patched = [&](std::size_t at, std::uint8_t b) {
        Data f = good;
        f[at] = b;
        return f;
    };
    // RLE bytes above 0x80 repeat the next byte (byte minus 0x80) times, and lower values copy
    // that many literal bytes. So 0x83, 5 asks for 3 bytes of a 2-byte channel, 0x81, 5 yields
    // only 1, and 0x02, 7 lacks one literal.
    const Data oneByte = {0x81}, literalShort = {0x02, 7}, valueMissing = {0x81},
               runTooLong = {0x83, 5}, runShort = {0x81, 5};
    // A zlib header followed by bytes that cannot be inflated.
    const Data brokenZ = {0x78, 0x9C, 0xFF, 0xFF};
    const Data twoOfFour = deflate({1, 2});
    const Data v3 = one(3, 24, kNone, rgbChannels(3, px, kNone));
    Data v3BadFirst = v3;
    // After the 4-byte marker and 2-byte id comes the version 3 first chunk length; changing its
    // low byte to 255 is what the expected message quotes.
    v3BadFirst[36 + 6] = 0xFF;  // first chunk length of the image attributes block
    struct Case {
        const char* name;
        Data file;
        const char* reason;
    } cases[] = {
        {"signature", patched(0, 'Q'), "not a Paint Shop Pro image (no signature)"},
        {"version 2", patched(32, 2), "file format version 2 is not supported (3 and later)"},
        {"block marker", patched(36, '#'), "no block marker at offset 36"},
        {"block past the end", Data(good.begin(), good.end() - 1), "claims"},
        {"version 3 first chunk", v3BadFirst, "has a first chunk of 255 bytes in"},
        {"no attributes", pspFile(6, {layerBank(6, {})}), "no general image attributes block"},
        {"bit depth 16", one(6, 16, kNone, {}), "unsupported bit depth 16"},
        {"compression 3", one(6, 24, 3, {}), "unsupported compression 3 for layers"},
        {"no layers", pspFile(6, {attributes(6, 2, 1, kNone, 24, false, 0)}),
         "no composite image and no layers"},
        {"palette without palette block", one(6, 8, kNone, {channel(6, {0, 0}, kNone, 0, 0)}),
         "palette image without a colour palette block"},
        {"blue missing",
         one(6, 24, kNone, {channel(6, {1, 2}, kNone, 0, 1), channel(6, {1, 2}, kNone, 0, 2)}),
         "bitmap without its blue channel"},
        {"wrong length", one(6, 8, kNone, {channel(6, {1, 2, 3}, kNone, 0, 0)}, true),
         "3 bytes do not hold 2 x 1 samples of 8 bits"},
        {"data shorter than its length",
         one(6, 8, kNone, {channel(6, {1, 2}, kNone, 0, 0, &oneByte)}, true),
         "1 bytes of data cannot give 2 bytes"},
        {"RLE literal ends early",
         one(6, 8, kRle, {channel(6, {1, 2}, kRle, 0, 0, &literalShort)}, true),
         "RLE literal run ends early"},
        {"RLE run value missing",
         one(6, 8, kRle, {channel(6, {1, 2}, kRle, 0, 0, &valueMissing)}, true),
         "RLE run value missing"},
        {"RLE run crosses", one(6, 8, kRle, {channel(6, {1, 2}, kRle, 0, 0, &runTooLong)}, true),
         "RLE run crosses the end of the channel"},
        {"RLE ends", one(6, 8, kRle, {channel(6, {1, 2}, kRle, 0, 0, &runShort)}, true),
         "RLE data ends after 1 of 2 bytes"},
        {"LZ77 broken", one(6, 8, kLz77, {channel(6, {1, 2}, kLz77, 0, 0, &brokenZ)}, true),
         "LZ77 data is broken"},
        {"LZ77 short", one(6, 8, kLz77, {channel(6, {1, 2, 0, 0}, kLz77, 0, 0, &twoOfFour)}, true),
         "LZ77 data gives 2 of 4 bytes"},
        {"too many palette entries",
         pspFile(6, {attributes(6, 2, 1, kNone, 8, false, 1),
                     palette(6, std::vector<Rgb>(257, Rgb{0, 0, 0}))}),
         "palette of 257 entries (at most 256)"},
        {"huge and empty", pspFile(6, {attributes(6, 10000, 10000, kNone, 24, false, 0)}),
         "header claims 10000 x 10000 pixels, more than the file's data can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = test::decodeError(c.file, "psp");
        // rfind at position 0 matches only a prefix, so every reason must start with the reader's
        // name.
        EXPECT_EQ(error.rfind("Paint Shop Pro: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A picture large enough to be decoded in two halves at once, its channels two at a time: a
// layer of every compression under a second one at an offset whose mask shows it or not,
// every row and column of both layers told apart.
TEST(ReadPsp, LargeLayersInEveryCompression) {
    // The top layer, at (300, 350) and 700 x 600, ends at (1000, 950), inside the 1100 x 1000
    // picture.
    constexpr int w = 1100, h = 1000, lw = 700, lh = 600, lx = 300, ly = 350;
    // Red and green carry the low 8 bits of x and y, and blue carries their high bits plus 64 per
    // layer. Bottom blue stays at most 4 + 16 x 3 = 52 and top blue at least 64, so no two pixels
    // of either layer share a colour.
    auto colour = [](int x, int y, int k) {
        return Color32(static_cast<std::uint8_t>(x + k), static_cast<std::uint8_t>(y),
                       static_cast<std::uint8_t>((x >> 8) + 16 * (y >> 8) + 64 * k));
    };
    std::vector<TColor32> bottom, top;
    Data mask;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bottom.push_back(colour(x, y, 0));
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x)
            top.push_back(colour(x, y, 1)), mask.push_back((x / 7 + y) % 3 ? 255 : 0);
    for (unsigned compression : {kNone, kRle, kLz77}) {
        SCOPED_TRACE(compression);
        const Data file = pspFile(
            6, {attributes(6, w, h, compression, 24, false, 2),
                layerBank(
                    6, {layer(6, {{0, 0, w, h}, {0, 0, w, h}}, rgbChannels(6, bottom, compression)),
                        layer(6, {{lx, ly, lx + lw, ly + lh}, {0, 0, lw, lh}},
                              rgbChannels(6, top, compression, &mask))})});
        const TBitmap32 img = decode(file);
        ASSERT_EQ(img.width(), w);
        ASSERT_EQ(img.height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int tx = x - lx, ty = y - ly;
                // Outside the top layer the short-circuit stops before the mask is read, so `mask`
                // is only indexed inside 0..lw x lh.
                const bool shown = tx >= 0 && ty >= 0 && tx < lw && ty < lh &&
                                   mask[static_cast<std::size_t>(ty * lw + tx)];
                ASSERT_EQ(img.pixel(x, y), shown ? colour(tx, ty, 1) : colour(x, y, 0))
                    << x << ", " << y;
            }
    }
}

// Channels decoded at the same time still report the fault of the first broken one in the file.
TEST(ReadPsp, TheFirstBrokenChannelIsReported) {
    constexpr int w = 600, h = 600;
    const Data plane(static_cast<std::size_t>(w * h), 7);
    // Runs of 127 that stop 590 bytes short; the same with a run count and no value after it.
    Data endsEarly, valueMissing;
    // Each 255, 1 pair is a run of 127, and 2830 x 127 = 359410 bytes, 590 short of the 360000 a
    // 600 x 600 channel needs.
    for (int i = 0; i < 2830; ++i) endsEarly.push_back(255), endsEarly.push_back(1);
    valueMissing = endsEarly;
    // 0x85 starts a run of 5 with no value byte after it.
    valueMissing.push_back(0x85);
    const Data good = rle(plane);
    // The third case's last channel holds 10 bytes of zeros for a channel declared as 10 bytes,
    // which cannot fill a 600 x 600 picture.
    const Data badLength(10, 0);
    struct Case {
        const char* name;
        std::vector<Data> channels;
        const char* want;
    } cases[] = {
        {"first and last broken",
         {channel(6, plane, kRle, 0, 1, &endsEarly), channel(6, plane, kRle, 0, 2, &good),
          channel(6, plane, kRle, 0, 3, &valueMissing)},
         "RLE data ends after 359410 of 360000 bytes"},
        {"last broken",
         {channel(6, plane, kRle, 0, 1, &good), channel(6, plane, kRle, 0, 2, &good),
          channel(6, plane, kRle, 0, 3, &valueMissing)},
         "RLE run value missing"},
        {"first broken, a later one of a wrong length",
         {channel(6, plane, kRle, 0, 1, &valueMissing), channel(6, plane, kRle, 0, 2, &good),
          channel(6, Data(10, 0), kRle, 0, 3, &badLength)},
         "RLE run value missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Data file =
            pspFile(6, {attributes(6, w, h, kRle, 24, false, 1),
                        layerBank(6, {layer(6, {{0, 0, w, h}, {0, 0, w, h}}, c.channels)})});
        const std::string error = test::decodeError(file, "psp");
        // In each case the reason expected is that of the earliest broken channel in file order,
        // even when a later channel fails too.
        EXPECT_NE(error.find(c.want), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace imgproc
