// Paint Shop Pro image reader (.psp), file format versions 3 and later.
//
// Follows Jasc's published descriptions of the Paint Shop Pro file format (file format versions
// 3, 4, 5 and 6, the later versions keeping their block structure): a 32-byte signature and the
// major and minor version, then blocks, each "~BK\0", a 16-bit id, (version 3 only) the length
// of its first chunk, and its length, all little-endian; version 4 and later start every chunk
// with its own length, so fields added by later versions are passed over. Read: the general
// image attributes (size, compression, bit depth, greyscale flag), the colour palette, the layer
// bank with its layers and their channels, and the composite image bank. Channels are
// uncompressed, RLE (a count byte above 128: the next byte count - 128 times; else count literal
// bytes) or LZ77 (a zlib stream); rows are packed, or padded to four bytes when the channel's
// uncompressed length says so. Bit depths 1, 4 and 8 are palette indices (gray levels for a
// greyscale image without a palette), 24 is red, green and blue channels, 48 the same with
// 16-bit little-endian samples. The picture is the full-size composite image when the file has
// one (channels, or JPEG data), otherwise the visible layers that carry pixels, merged bottom
// layer first, each over the ones below by its opacity and its transparency mask within its
// saved rectangle (which counts from the corner of its image rectangle), blend modes taken as
// Normal; vector, adjustment and group layers are not
// drawn, and layer masks are not applied. Refused with a reason: a wrong signature, versions
// below 3, blocks that run past their container, an image without raster data, channels whose
// data or lengths do not fit their bitmap, and compressed data that does not give the pixels.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/endian.h"
#include "core/formats/pixel_rows.h"
#include "core/formats/readers.h"
#include "core/formats/runs.h"
#include "core/formats/samples.h"
#include "core/formats/size_limits.h"
#include "core/formats/split_rows.h"
#include "core/pixel_buffer.h"

namespace imgproc {

namespace {

constexpr const char* kFormat = "Paint Shop Pro";
constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a";  // then zeros up to 32 bytes
constexpr std::size_t kSignatureSize = 32;

enum BlockId : unsigned {
    kImageBlock = 0,
    kColorBlock = 2,
    kLayerStartBlock = 3,
    kLayerBlock = 4,
    kChannelBlock = 5,
    kCompositeImageBlock = 9,  // inside a composite image bank (version 4 on)
    kCompositeBankBlock = 16,
    kCompositeAttributesBlock = 17,
    kJpegBlock = 18,
};

enum Compression : unsigned { kNone = 0, kRle = 1, kLz77 = 2, kJpeg = 3 };

enum BitmapType : unsigned {
    kDibImage = 0,
    kDibTransparency = 1,
    kDibComposite = 8,
    kDibCompositeTransparency = 9,
};

enum ChannelType : unsigned {
    kChannelIndex = 0,
    kChannelRed = 1,
    kChannelGreen = 2,
    kChannelBlue = 3
};

// zlib streams expand by at most about 1032 to 1; RLE runs by 127 to 2.
constexpr std::uint64_t kLz77Expansion = 1032;
constexpr std::uint64_t kRleExpansion = 64;

[[noreturn]] void fail(const std::string& reason) {
    throw DecodeError(kFormat, reason);
}

struct Block {
    unsigned id = 0;
    std::size_t offset = 0;  // of the block header in the file
    Bytes body;
    Bytes first;  // version 3: the block's first chunk, whose length the header gives
};

// The blocks in one area of the file (the whole file after the header, or a block's sub-blocks).
class Blocks {
  public:
    Blocks(Bytes file, Bytes area, unsigned major) : m_file(file), m_area(area), m_v3(major == 3) {}

    bool next(Block& b) {
        const std::size_t headerSize = m_v3 ? 14 : 10;
        // Zero bytes too few for a block header close an area, as padding; other bytes are a
        // block cut short.
        const std::size_t left = m_area.size() - m_pos;
        if (left < headerSize) {
            const std::uint8_t* tail = m_area.data() + m_pos;
            if (std::any_of(tail, tail + left, [](std::uint8_t b) { return b != 0; }))
                fail("truncated block header at offset " +
                     std::to_string(static_cast<std::size_t>(m_area.data() - m_file.data()) +
                                    m_pos));
            return false;
        }
        ByteCursor c(m_area, kFormat);
        c.seek(m_pos);
        b.offset = static_cast<std::size_t>(m_area.data() - m_file.data()) + m_pos;
        if (std::memcmp(m_area.data() + m_pos, "~BK\0", 4) != 0)
            fail("no block marker at offset " + std::to_string(b.offset));
        c.skip(4);
        b.id = c.u16le();
        const std::uint32_t firstLength = m_v3 ? c.u32le() : 0;
        const std::uint32_t length = c.u32le();
        if (length > c.remaining())
            fail("block " + std::to_string(b.id) + " at offset " + std::to_string(b.offset) +
                 " claims " + std::to_string(length) + " bytes, " + std::to_string(c.remaining()) +
                 " left around it");
        b.body = c.bytes(length);
        if (m_v3 && firstLength > length)
            fail("block " + std::to_string(b.id) + " at offset " + std::to_string(b.offset) +
                 " has a first chunk of " + std::to_string(firstLength) + " bytes in " +
                 std::to_string(length));
        b.first = m_v3 ? b.body.first(firstLength) : Bytes{};
        m_pos = c.pos();
        return true;
    }

  private:
    Bytes m_file;
    Bytes m_area;
    bool m_v3;
    std::size_t m_pos = 0;
};

struct Context {
    Bytes file;
    unsigned major = 0;
    bool v3() const { return major == 3; }
    Blocks blocks(Bytes area) const { return Blocks(file, area, major); }

    // Version 4 on: the chunk at the start of area (its length first); version 3: the block's
    // first chunk.
    Bytes chunk(const Block& b, Bytes area, const char* what) const {
        if (v3()) return b.first;
        ByteCursor c(area, kFormat);
        if (area.size() < 4) fail(std::string(what) + " is missing");
        const std::uint32_t size = c.u32le();
        if (size < 4 || size > area.size())
            fail(std::string(what) + " claims " + std::to_string(size) + " bytes, " +
                 std::to_string(area.size()) + " present");
        return area.first(size);
    }
    // The fields of a chunk after its length.
    ByteCursor fields(Bytes chunk) const {
        ByteCursor c(chunk, kFormat);
        if (!v3()) c.skip(4);
        return c;
    }
};

struct Rect {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }
};

Rect readRect(ByteCursor& c) {
    Rect r;
    r.left = static_cast<std::int32_t>(c.u32le());
    r.top = static_cast<std::int32_t>(c.u32le());
    r.right = static_cast<std::int32_t>(c.u32le());
    r.bottom = static_cast<std::int32_t>(c.u32le());
    return r;
}

// How the pixels of an image (the layers, or one composite) are stored.
struct Storage {
    std::int64_t width = 0, height = 0;
    unsigned depth = 0;
    unsigned compression = kNone;
};

using Palette = std::vector<TColor32>;

Palette readPalette(const Context& ctx, const Block& b) {
    // Version 3: the entry count, then the entries; later: a chunk holding the count, then the
    // entries.
    std::uint32_t count = 0;
    std::size_t at = 4;
    if (ctx.v3()) {
        count = ByteCursor(b.body, kFormat).u32le();
    } else {
        const Bytes chunk = ctx.chunk(b, b.body, "palette chunk");
        count = ctx.fields(chunk).u32le();
        at = chunk.size();
    }
    if (count > 256) fail("palette of " + std::to_string(count) + " entries (at most 256)");
    ByteCursor e(b.body, kFormat);
    e.seek(at);
    if (e.remaining() < std::size_t{count} * 4)
        fail("palette of " + std::to_string(count) + " entries ends after " +
             std::to_string(e.remaining() / 4));
    Palette pal(count);
    for (TColor32& p : pal) {
        const Bytes q = e.bytes(4);  // blue, green, red, reserved
        p = Color32(q[2], q[1], q[0]);
    }
    return pal;
}

// Samples per pixel of a channel of this depth, and the bits each takes.
unsigned sampleBits(unsigned depth) {
    return depth == 24 ? 8 : depth == 48 ? 16 : depth;
}

// The zlib stream in, which must give at least `size` bytes, inflated into the first `size`
// bytes at out, step by step through zlib. Too short, or broken before the size is reached:
// DecodeError.
void inflateStepwise(Bytes in, std::uint8_t* out, std::size_t size, const std::string& what) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) fail("cannot start the LZ77 decoder");
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&z};
    std::size_t done = 0;
    const std::uint8_t* src = in.data();
    std::size_t left = in.size();
    int rc = Z_OK;
    // zlib counts in 32-bit units: feed and fill in pieces.
    while (done < size && rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            if (left == 0) break;
            const auto n = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
            z.next_in = const_cast<Bytef*>(src);
            z.avail_in = n;
            src += n;
            left -= n;
        }
        const auto room = static_cast<uInt>(std::min<std::size_t>(size - done, 1u << 30));
        z.next_out = out + done;
        z.avail_out = room;
        rc = inflate(&z, Z_NO_FLUSH);
        done += room - z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            fail(what + ": LZ77 data is broken (" +
                 (z.msg ? z.msg : "zlib error " + std::to_string(rc)) + ")");
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) break;
    }
    if (done < size)
        fail(what + ": LZ77 data gives " + std::to_string(done) + " of " + std::to_string(size) +
             " bytes");
}

struct Inflater {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Inflater() { libdeflate_free_decompressor(d); }
};

// Decompresses a channel's data into exactly `size` bytes at out, which has room for
// kRunSlack more.
void decompress(Bytes in, unsigned compression, std::size_t size, const std::string& what,
                std::uint8_t* out) {
    switch (compression) {
        case kNone:
            if (in.size() < size)
                fail(what + ": " + std::to_string(in.size()) + " bytes of data, " +
                     std::to_string(size) + " needed");
            std::memcpy(out, in.data(), size);
            break;
        case kRle: {
            const std::uint8_t* p = in.data();
            const std::uint8_t* const end = p + in.size();
            std::size_t i = 0;
            while (i < size) {
                if (p == end)
                    fail(what + ": RLE data ends after " + std::to_string(i) + " of " +
                         std::to_string(size) + " bytes");
                const unsigned n = *p++;
                if (n > 128) {
                    const std::size_t count = n - 128;
                    if (p == end) fail(what + ": RLE run value missing");
                    if (count > size - i) fail(what + ": RLE run crosses the end of the channel");
                    fillRun(out + i, *p++, count);
                    i += count;
                } else {
                    if (n > size - i) fail(what + ": RLE run crosses the end of the channel");
                    if (static_cast<std::size_t>(end - p) < n)
                        fail(what + ": RLE literal run ends early");
                    copyRun(out + i, p, n, end);
                    p += n;
                    i += n;
                }
            }
            break;
        }
        case kLz77: {
            // The whole stream in one call when it is sound and gives exactly the channel;
            // anything else (a broken stream, one that gives more) is left to zlib, step by
            // step, which keeps the first `size` bytes or names the fault.
            const Inflater z;
            std::size_t got = 0;
            if (z.d &&
                libdeflate_zlib_decompress(z.d, in.data(), in.size(), out, size, &got) ==
                    LIBDEFLATE_SUCCESS &&
                got == size)
                break;
            inflateStepwise(in, out, size, what);
            break;
        }
        default:
            fail(what + ": unsupported compression " + std::to_string(compression));
    }
}

// One channel of a bitmap, as one 8-bit sample per pixel (indices, colour levels or alpha).
struct ChannelRef {
    unsigned bitmapType = 0, channelType = 0;
    std::uint32_t uncompressedLength = 0;
    Bytes data;
    std::size_t offset = 0;
};

ChannelRef readChannel(const Context& ctx, const Block& b) {
    const Bytes chunk = ctx.chunk(b, b.body, "channel chunk");
    ByteCursor c = ctx.fields(chunk);
    ChannelRef ch;
    const std::uint32_t compressedLength = c.u32le();
    ch.uncompressedLength = c.u32le();
    ch.bitmapType = c.u16le();
    ch.channelType = c.u16le();
    ch.offset = b.offset;
    const Bytes rest = b.body.subspan(chunk.size());
    if (compressedLength > rest.size())
        fail("channel at offset " + std::to_string(b.offset) + " claims " +
             std::to_string(compressedLength) + " bytes of data, " + std::to_string(rest.size()) +
             " present");
    ch.data = rest.first(compressedLength);
    return ch;
}

// The row stride of a channel's samples of `bits` bits in a width x height bitmap, packed or
// padded to four bytes as its uncompressed length says, once the length and the data can be
// right.
std::uint64_t channelStride(const ChannelRef& ch, unsigned compression, std::int64_t width,
                            std::int64_t height, unsigned bits) {
    const std::string what = "channel at offset " + std::to_string(ch.offset);
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
    const std::uint64_t padded = (rowBytes + 3) / 4 * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(height);
    std::uint64_t stride = rowBytes;
    if (ch.uncompressedLength == padded * rows)
        stride = padded;
    else if (ch.uncompressedLength != rowBytes * rows)
        fail(what + ": " + std::to_string(ch.uncompressedLength) + " bytes do not hold " +
             std::to_string(width) + " x " + std::to_string(height) + " samples of " +
             std::to_string(bits) + " bits");
    const std::uint64_t limit = compression == kNone  ? ch.data.size()
                                : compression == kRle ? ch.data.size() * kRleExpansion
                                                      : ch.data.size() * kLz77Expansion + 64;
    if (ch.uncompressedLength > limit)
        fail(what + ": " + std::to_string(ch.data.size()) + " bytes of data cannot give " +
             std::to_string(ch.uncompressedLength) + " bytes");
    return stride;
}

// One channel to decode: where it goes in its bitmap, and its samples once decoded.
struct ChannelJob {
    ChannelRef ch;
    int target = 0;  // plane 0 to 2, or 3 for the transparency
    std::uint64_t stride = 0;
    const std::uint8_t* samples = nullptr;
    PixelBuffer storage;  // what samples point into when not the file's bytes
};

// The samples of a channel of a width x height bitmap whose samples take `bits` bits, one byte
// each: the file's own bytes when they are that already, else unpacked into job.storage.
void decodeChannel(ChannelJob& job, unsigned compression, std::int64_t width, std::int64_t height,
                   unsigned bits) {
    const ChannelRef& ch = job.ch;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
    const std::uint64_t rows = static_cast<std::uint64_t>(height);
    const std::uint64_t stride = job.stride;
    if (compression == kNone && bits == 8 && stride == rowBytes) {
        job.samples = ch.data.data();
        return;
    }
    const std::string what = "channel at offset " + std::to_string(ch.offset);
    PixelBuffer raw(ch.uncompressedLength + kRunSlack, PixelBuffer::Fill::Stale);
    decompress(ch.data, compression, ch.uncompressedLength, what, raw.data());
    if (bits == 8 && stride == rowBytes) {
        job.storage = std::move(raw);
        job.samples = job.storage.data();
        return;
    }
    job.storage = PixelBuffer(static_cast<std::size_t>(width * height), PixelBuffer::Fill::Stale);
    for (std::uint64_t y = 0; y < rows; ++y) {
        const std::uint8_t* src = raw.data() + y * stride;
        std::uint8_t* dst = job.storage.data() + y * static_cast<std::uint64_t>(width);
        switch (bits) {
            case 1:
                for (std::int64_t x = 0; x < width; ++x)
                    dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
                break;
            case 4:
                for (std::int64_t x = 0; x < width; ++x)
                    dst[x] = (src[x >> 1] >> (x & 1 ? 0 : 4)) & 15;
                break;
            case 8:
                std::memcpy(dst, src, static_cast<std::size_t>(width));
                break;
            default:
                for (std::int64_t x = 0; x < width; ++x)
                    dst[x] = reduce16to8(load16le(src + 2 * x));
                break;
        }
    }
    job.samples = job.storage.data();
}

// A bitmap made of channels: its colours and its transparency, before it is placed.
struct Bitmap {
    std::int64_t width = 0, height = 0;
    const std::uint8_t* planes[3] = {};   // red, green, blue; or the index in planes[0]
    const std::uint8_t* alpha = nullptr;  // null: opaque
    bool indexed = false;
    std::vector<ChannelJob> channels;  // what the planes point into when not the file's bytes
};

// Gathers the channels of one bitmap from the sub-blocks of a layer or composite image. The
// channels are decoded two at a time, and a fault is reported as when they are decoded in file
// order: the first channel's that fails, or, when a later block cannot be read, that.
Bitmap readBitmap(const Context& ctx, Bytes area, const Storage& s, bool composite) {
    Bitmap bm;
    bm.width = s.width;
    bm.height = s.height;
    bm.indexed = s.depth <= 8;
    const unsigned bits = sampleBits(s.depth);
    std::vector<ChannelJob>& jobs = bm.channels;
    std::exception_ptr later;  // what stopped the walk through the blocks
    try {
        bool alpha = false;
        Blocks blocks = ctx.blocks(area);
        for (Block b; blocks.next(b);) {
            if (b.id != kChannelBlock) continue;
            ChannelJob job;
            job.ch = readChannel(ctx, b);
            const ChannelRef& ch = job.ch;
            const bool image =
                ch.bitmapType == kDibImage || (composite && ch.bitmapType == kDibComposite);
            const bool transparency = ch.bitmapType == kDibTransparency ||
                                      (composite && ch.bitmapType == kDibCompositeTransparency);
            if (image) {
                if (!bm.indexed) {
                    if (ch.channelType < kChannelRed || ch.channelType > kChannelBlue) continue;
                    job.target = static_cast<int>(ch.channelType - kChannelRed);
                }
                job.stride = channelStride(ch, s.compression, s.width, s.height, bits);
            } else if (transparency && !alpha) {
                job.target = 3;
                job.stride = channelStride(ch, s.compression, s.width, s.height, 8);
                alpha = true;
            } else {
                continue;
            }
            jobs.push_back(std::move(job));
        }
    } catch (...) {
        later = std::current_exception();
    }
    splitRows(static_cast<std::int64_t>(jobs.size()),
              static_cast<std::uint64_t>(s.width) * static_cast<std::uint64_t>(s.height),
              [&](std::int64_t begin, std::int64_t end) {
                  for (std::int64_t j = begin; j < end; ++j) {
                      ChannelJob& job = jobs[static_cast<std::size_t>(j)];
                      decodeChannel(job, s.compression, s.width, s.height,
                                    job.target == 3 ? 8 : bits);
                  }
              });
    if (later) std::rethrow_exception(later);
    for (const ChannelJob& job : jobs) {
        if (job.target == 3)
            bm.alpha = job.samples;
        else
            bm.planes[job.target] = job.samples;
    }
    const int needed = bm.indexed ? 1 : 3;
    for (int p = 0; p < needed; ++p)
        if (!bm.planes[p]) {
            static const char* names[] = {"red", "green", "blue"};
            fail(std::string("bitmap without its ") + (bm.indexed ? "index" : names[p]) +
                 " channel");
        }
    return bm;
}

struct ImageInfo {
    Storage storage;
    bool greyscale = false;
};

ImageInfo readImageAttributes(const Context& ctx, const Block& b) {
    const Bytes chunk = ctx.v3() ? b.body : ctx.chunk(b, b.body, "image attributes chunk");
    ByteCursor c = ctx.fields(chunk);
    ImageInfo info;
    info.storage.width = static_cast<std::int32_t>(c.u32le());
    info.storage.height = static_cast<std::int32_t>(c.u32le());
    c.skip(8 + 1);  // resolution and its unit
    info.storage.compression = c.u16le();
    info.storage.depth = c.u16le();
    const unsigned planes = c.u16le();
    c.skip(4);  // colour count
    info.greyscale = c.u8() != 0;
    const unsigned depth = info.storage.depth;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 48)
        fail("unsupported bit depth " + std::to_string(depth));
    if (planes != 1) fail("unsupported plane count " + std::to_string(planes) + " (1 expected)");
    if (info.storage.compression > kLz77)
        fail("unsupported compression " + std::to_string(info.storage.compression) + " for layers");
    checkDimensions(kFormat, info.storage.width, info.storage.height);
    return info;
}

Palette colours(const ImageInfo& info, const std::optional<Palette>& palette) {
    if (info.storage.depth > 8) return {};
    if (palette) return *palette;
    if (!info.greyscale) fail("palette image without a colour palette block");
    const unsigned levels = 1u << info.storage.depth;
    Palette ramp(levels);
    for (unsigned i = 0; i < levels; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / (levels - 1));
        ramp[i] = Color32(v, v, v);
    }
    return ramp;
}

using IndexColours = std::array<TColor32, 256>;

// Every index's colour: the palette's, black past its end.
IndexColours indexColours(const Palette& pal) {
    IndexColours c;
    c.fill(Color32(0, 0, 0));
    std::copy_n(pal.begin(), std::min<std::size_t>(pal.size(), 256), c.begin());
    return c;
}

// The opaque colours of the n pixels of a bitmap from pixel i on.
void bitmapColours(const Bitmap& bm, const IndexColours& colours, std::size_t i, std::size_t n,
                   TColor32* dst) {
    if (bm.indexed) {
        const std::uint8_t* k = bm.planes[0] + i;
        for (std::size_t x = 0; x < n; ++x) dst[x] = colours[k[x]];
    } else {
        planesToPixels(bm.planes[0] + i, bm.planes[1] + i, bm.planes[2] + i, nullptr, dst, n);
    }
}

// A bitmap of the image's own size, as it stands.
void copyBitmap(const Bitmap& bm, const Palette& pal, TBitmap32& img) {
    const IndexColours colours = indexColours(pal);
    const auto w = static_cast<std::size_t>(img.width());
    splitRows(img.height(), w, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) {
            const std::size_t i = static_cast<std::size_t>(y) * w;
            TColor32* dst = img.scanLine(static_cast<std::int32_t>(y));
            if (!bm.indexed && bm.alpha) {
                planesToPixels(bm.planes[0] + i, bm.planes[1] + i, bm.planes[2] + i, bm.alpha + i,
                               dst, w);
                continue;
            }
            bitmapColours(bm, colours, i, w, dst);
            if (bm.alpha)
                for (std::size_t x = 0; x < w; ++x)
                    dst[x] = (dst[x] & 0x00FFFFFFu) | TColor32{bm.alpha[i + x]} << 24;
        }
    });
}

// Source over destination, straight alpha.
inline TColor32 over(TColor32 src, unsigned sa, TColor32 dst) {
    if (sa == 255) return (src & 0x00FFFFFFu) | 0xFF000000u;
    const unsigned da = AlphaOf(dst);
    if (da == 255) {
        // The weights add up to 255 x 255 whatever sa is: a division by a constant.
        constexpr unsigned total = 255 * 255;
        const unsigned ws = sa * 255, wd = 255 * (255 - sa);
        auto mix = [&](unsigned s, unsigned d) {
            return static_cast<std::uint8_t>((s * ws + d * wd + total / 2) / total);
        };
        return Color32(mix(RedOf(src), RedOf(dst)), mix(GreenOf(src), GreenOf(dst)),
                       mix(BlueOf(src), BlueOf(dst)), 255);
    }
    const unsigned ws = sa * 255, wd = da * (255 - sa), total = ws + wd;
    if (total == 0) return 0;
    auto mix = [&](unsigned s, unsigned d) {
        return static_cast<std::uint8_t>((s * ws + d * wd + total / 2) / total);
    };
    return Color32(mix(RedOf(src), RedOf(dst)), mix(GreenOf(src), GreenOf(dst)),
                   mix(BlueOf(src), BlueOf(dst)), static_cast<std::uint8_t>((total + 127) / 255));
}

void mergeLayer(const Bitmap& bm, const Palette& pal, const Rect& at, unsigned opacity,
                TBitmap32& canvas) {
    const std::int64_t x0 = std::max<std::int64_t>(0, at.left),
                       y0 = std::max<std::int64_t>(0, at.top);
    const std::int64_t x1 = std::min<std::int64_t>(canvas.width(), at.left + bm.width);
    const std::int64_t y1 = std::min<std::int64_t>(canvas.height(), at.top + bm.height);
    if (x1 <= x0 || y1 <= y0) return;
    const IndexColours colours = indexColours(pal);
    const auto n = static_cast<std::size_t>(x1 - x0);
    splitRows(y1 - y0, n, [&](std::int64_t begin, std::int64_t end) {
        std::vector<TColor32> src(n);
        for (std::int64_t y = y0 + begin; y < y0 + end; ++y) {
            TColor32* dst = canvas.scanLine(static_cast<std::int32_t>(y)) + x0;
            const std::size_t first =
                static_cast<std::size_t>((y - at.top) * bm.width + (x0 - at.left));
            if (!bm.alpha && opacity == 255) {  // opaque: the layer's colours as they are
                bitmapColours(bm, colours, first, n, dst);
                continue;
            }
            bitmapColours(bm, colours, first, n, src.data());
            const std::uint8_t* mask = bm.alpha ? bm.alpha + first : nullptr;
            for (std::size_t x = 0; x < n; ++x) {
                const unsigned sa = ((mask ? mask[x] : 255u) * opacity + 127) / 255;
                if (sa == 0) continue;
                dst[x] = over(src[x], sa, dst[x]);
            }
        }
    });
}

struct Layer {
    bool visible = false;
    unsigned opacity = 255;
    Rect saved;  // in the image's coordinates
};

// The saved rectangle counts from the corner of the image rectangle.
Rect placed(const Rect& image, const Rect& saved) {
    return {image.left + saved.left, image.top + saved.top, image.left + saved.right,
            image.top + saved.bottom};
}

Layer readLayerInfo(const Context& ctx, const Block& b, Bytes& subBlocks) {
    Layer layer;
    if (ctx.v3()) {
        ByteCursor c(b.first, kFormat);
        c.skip(256 + 1);  // name, layer type
        const Rect image = readRect(c);
        layer.saved = placed(image, readRect(c));
        layer.opacity = c.u8();
        c.skip(1);  // blend mode
        layer.visible = c.u8() != 0;
        subBlocks = b.body.subspan(b.first.size());
        return layer;
    }
    const Bytes info = ctx.chunk(b, b.body, "layer information chunk");
    ByteCursor c = ctx.fields(info);
    const unsigned nameLength = c.u16le();
    c.skip(nameLength + 1);  // name, layer type
    const Rect image = readRect(c);
    layer.saved = placed(image, readRect(c));
    layer.opacity = c.u8();
    c.skip(1);  // blend mode
    layer.visible = (c.u8() & 1) != 0;
    const Bytes after = b.body.subspan(info.size());
    const Bytes bitmapInfo = ctx.chunk(b, after, "layer bitmap chunk");
    subBlocks = after.subspan(bitmapInfo.size());
    return layer;
}

bool hasImageChannel(const Context& ctx, Bytes area) {
    Blocks blocks = ctx.blocks(area);
    for (Block b; blocks.next(b);)
        if (b.id == kChannelBlock && readChannel(ctx, b).bitmapType == kDibImage) return true;
    return false;
}

void mergeLayers(const Context& ctx, const Block& bank, const ImageInfo& info, const Palette& pal,
                 TBitmap32& canvas) {
    Blocks layers = ctx.blocks(bank.body.subspan(bank.first.size()));
    bool anyRaster = false;
    for (Block b; layers.next(b);) {
        if (b.id != kLayerBlock) continue;
        Bytes sub;
        const Layer layer = readLayerInfo(ctx, b, sub);
        if (!hasImageChannel(ctx, sub)) continue;  // vector, adjustment, group and mask layers
        anyRaster = true;
        if (!layer.visible || layer.opacity == 0) continue;
        const Rect& r = layer.saved;
        if (r.width() <= 0 || r.height() <= 0) continue;
        checkDimensions(kFormat, r.width(), r.height());
        Storage s = info.storage;
        s.width = r.width();
        s.height = r.height();
        const Bitmap bm = readBitmap(ctx, sub, s, false);
        mergeLayer(bm, pal, r, layer.opacity, canvas);
    }
    if (!anyRaster) fail("no composite image and no raster layer to show");
}

// The full-size composite image of a composite image bank, if there is one.
bool readComposite(const Context& ctx, const Block& bank, const ImageInfo& info,
                   const std::optional<Palette>& palette, TBitmap32& out) {
    Blocks blocks =
        ctx.blocks(bank.body.subspan(ctx.chunk(bank, bank.body, "composite bank chunk").size()));
    std::optional<Storage> pending;  // the attributes of the composite that comes next
    for (Block b; blocks.next(b);) {
        if (b.id == kCompositeAttributesBlock) {
            ByteCursor c = ctx.fields(ctx.chunk(b, b.body, "composite attributes chunk"));
            Storage s;
            s.width = static_cast<std::int32_t>(c.u32le());
            s.height = static_cast<std::int32_t>(c.u32le());
            s.depth = c.u16le();
            s.compression = c.u16le();
            c.skip(2 + 4);  // plane count, colour count
            const unsigned type = c.u16le();
            const bool full =
                type == 0 && s.width == info.storage.width && s.height == info.storage.height;
            pending = full ? std::optional<Storage>(s) : std::nullopt;
            continue;
        }
        if (!pending) continue;
        const Storage s = *pending;
        pending.reset();
        if (b.id == kJpegBlock) {
            const Bytes chunk = ctx.chunk(b, b.body, "JPEG chunk");
            Picture jpeg = kJpegReader.decode(b.body.subspan(chunk.size()));
            if (jpeg.image.width() != s.width || jpeg.image.height() != s.height)
                fail("JPEG composite image of " + std::to_string(jpeg.image.width()) + " x " +
                     std::to_string(jpeg.image.height()) + " pixels, the image is " +
                     std::to_string(s.width) + " x " + std::to_string(s.height));
            out.swap(jpeg.image);
            return true;
        }
        if (b.id != kCompositeImageBlock) continue;
        if (s.depth != 1 && s.depth != 4 && s.depth != 8 && s.depth != 24 && s.depth != 48)
            fail("unsupported composite bit depth " + std::to_string(s.depth));
        const Bytes sub = b.body.subspan(ctx.chunk(b, b.body, "composite image chunk").size());
        std::optional<Palette> own;
        Blocks inner = ctx.blocks(sub);
        for (Block p; inner.next(p);)
            if (p.id == kColorBlock) own = readPalette(ctx, p);
        ImageInfo compositeInfo = info;
        compositeInfo.storage = s;
        const Palette pal = colours(compositeInfo, own ? own : palette);
        const Bitmap bm = readBitmap(ctx, sub, s, true);
        ResizeImageForOverwrite(out, static_cast<std::int32_t>(s.width),
                                static_cast<std::int32_t>(s.height));
        copyBitmap(bm, pal, out);
        return true;
    }
    return false;
}

Picture decodePsp(Bytes data) {
    if (data.size() < kSignatureSize ||
        std::memcmp(data.data(), kSignature, sizeof kSignature - 1) != 0)
        fail("not a Paint Shop Pro image (no signature)");
    ByteCursor c(data, kFormat);
    c.seek(kSignatureSize);
    Context ctx;
    ctx.file = data;
    ctx.major = c.u16le();
    c.skip(2);  // minor version
    if (ctx.major < 3)
        fail("file format version " + std::to_string(ctx.major) +
             " is not supported (3 and later)");

    std::optional<ImageInfo> info;
    std::optional<Palette> palette;
    std::optional<Block> layerBank, compositeBank;
    Blocks top = ctx.blocks(data.subspan(c.pos()));
    for (Block b; top.next(b);) {
        switch (b.id) {
            case kImageBlock:
                if (!info) info = readImageAttributes(ctx, b);
                break;
            case kColorBlock:
                if (!palette) palette = readPalette(ctx, b);
                break;
            case kLayerStartBlock:
                if (!layerBank) layerBank = b;
                break;
            case kCompositeBankBlock:
                if (!compositeBank && !ctx.v3()) compositeBank = b;
                break;
            default:
                break;
        }
    }
    if (!info) fail("no general image attributes block");
    checkDataBudget(kFormat, info->storage.width, info->storage.height, data.size(),
                    kLz77Expansion);

    Picture pic;
    if (compositeBank && readComposite(ctx, *compositeBank, *info, palette, pic.image)) return pic;
    if (!layerBank) fail("no composite image and no layers");
    const Palette pal = colours(*info, palette);
    ResizeImage(pic.image, static_cast<std::int32_t>(info->storage.width),
                static_cast<std::int32_t>(info->storage.height));
    mergeLayers(ctx, *layerBank, *info, pal, pic.image);
    return pic;
}

bool sniffPsp(Bytes data) {
    return data.size() >= kSignatureSize &&
           std::memcmp(data.data(), kSignature, sizeof kSignature - 1) == 0;
}

}  // namespace

const FormatReader kPspReader{kFormat, decodePsp, sniffPsp};

}  // namespace imgproc
