// The metafile playback engine on cairo. Logical coordinates go through the world transform, the
// window-to-viewport mapping of the mapping mode and the device-to-picture transform the reader
// gives; cairo builds every path under that combined transform, so pens, arcs and text follow
// rotations and flips. Clipping regions are kept as sets of device rectangles (pixman regions),
// which is what the region operations of both metafile formats combine. Raster operations other
// than plain copies are applied pixel by pixel on the opaque picture.
#include "core/formats/metafile.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>

#include "core/error.h"
#include "core/formats/size_limits.h"

namespace imgproc::metafile {

namespace {

constexpr double kPi = std::numbers::pi;
// Past this much painting (pixels touched, summed over all operations) a picture is refused:
// a file of a few kilobytes can otherwise ask for hours of filling.
constexpr double kMaxPaintedPixels = 4.0e9;

// Composes two transforms so that the result maps a point through b first and then through a. For
// example, with a scaling by 2 and b translating by (3, 0), the result's x0 is 2 * 3 = 6.
Affine multiply(const Affine& a, const Affine& b) {  // a after b
    return {a.xx * b.xx + a.xy * b.yx,         a.yx * b.xx + a.yy * b.yx,
            a.xx * b.xy + a.xy * b.yy,         a.yx * b.xy + a.yy * b.yy,
            a.xx * b.x0 + a.xy * b.y0 + a.x0, a.yx * b.x0 + a.yy * b.y0 + a.y0};
}

// Refuses non-finite entries, a determinant so small or so large that inverting or rasterising
// would misbehave, and translations past 1e12. Callers treat false as "draw nothing" or "keep the
// previous transform".
bool usable(const Affine& a) {
    const double det = a.xx * a.yy - a.xy * a.yx;
    return std::isfinite(a.xx) && std::isfinite(a.yx) && std::isfinite(a.xy) && std::isfinite(a.yy) &&
           std::isfinite(a.x0) && std::isfinite(a.y0) && std::fabs(det) > 1e-18 && std::fabs(det) < 1e24 &&
           std::fabs(a.x0) < 1e12 && std::fabs(a.y0) < 1e12;
}

// The brace order matches cairo_matrix_t's field order (xx, yx, xy, yy, x0, y0), which is also the
// order Affine is built in by multiply.
cairo_matrix_t toCairo(const Affine& a) { return {a.xx, a.yx, a.xy, a.yy, a.x0, a.y0}; }

PointD apply(const Affine& a, double x, double y) {
    return {a.xx * x + a.xy * y + a.x0, a.yx * x + a.yy * y + a.y0};
}

// A set of device rectangles.
class DeviceRegion {
public:
    // Starts as the empty region, which pixman must have initialised before any copy or combine.
    DeviceRegion() { pixman_region32_init(&m_r); }
    // Negative sizes are clamped to zero, which gives an empty region rather than an inverted box.
    DeviceRegion(int x, int y, int w, int h) { pixman_region32_init_rect(&m_r, x, y, std::max(w, 0), std::max(h, 0)); }
    // The destination is initialised before copying because pixman_region32_copy expects a live
    // region.
    DeviceRegion(const DeviceRegion& o) {
        pixman_region32_init(&m_r);
        pixman_region32_copy(&m_r, &o.m_r);
    }
    DeviceRegion& operator=(const DeviceRegion& o) {
        if (this != &o) pixman_region32_copy(&m_r, &o.m_r);
        return *this;
    }
    ~DeviceRegion() { pixman_region32_fini(&m_r); }
    pixman_region32_t* get() { return &m_r; }
    const pixman_region32_t* get() const { return &m_r; }

    // Works in place on this region. The const_cast is only there because pixman's API takes
    // non-const pointers; other is not changed.
    void combine(const DeviceRegion& other, ClipMode mode) {
        pixman_region32_t* a = &m_r;
        pixman_region32_t* b = const_cast<pixman_region32_t*>(&other.m_r);
        switch (mode) {
        case ClipMode::And: pixman_region32_intersect(a, a, b); break;
        case ClipMode::Or: pixman_region32_union(a, a, b); break;
        case ClipMode::Diff: pixman_region32_subtract(a, a, b); break;
        case ClipMode::Copy: pixman_region32_copy(a, b); break;
        // Xor is (A ∪ B) − (A ∩ B). The intersection is taken on a copy first, because the union
        // below overwrites this region.
        case ClipMode::Xor: {
            DeviceRegion both(*this);
            pixman_region32_intersect(both.get(), both.get(), b);
            pixman_region32_union(a, a, b);
            pixman_region32_subtract(a, a, both.get());
            break;
        }
        }
    }

private:
    pixman_region32_t m_r;
};

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Encodes one code point as UTF-8 without checking it. For example, U+00E9 gives 0xC0 | 3 = 0xC3,
// then 0x80 | 0x29 = 0xA9.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The code page of a font's character set (the LOGFONT charset byte); nullptr: Windows-1252.
const char* codePage(unsigned charset) {
    switch (charset) {
    case 128: return "CP932";   // SHIFTJIS_CHARSET
    case 129: return "CP949";   // HANGUL_CHARSET
    case 134: return "GBK";     // GB2312_CHARSET
    case 136: return "BIG5";    // CHINESEBIG5_CHARSET
    case 161: return "CP1253";  // GREEK_CHARSET
    case 162: return "CP1254";  // TURKISH_CHARSET
    case 163: return "CP1258";  // VIETNAMESE_CHARSET
    case 177: return "CP1255";  // HEBREW_CHARSET
    case 178: return "CP1256";  // ARABIC_CHARSET
    case 186: return "CP1257";  // BALTIC_CHARSET
    case 204: return "CP1251";  // RUSSIAN_CHARSET
    case 222: return "CP874";   // THAI_CHARSET
    case 238: return "CP1250";  // EASTEUROPE_CHARSET
    default: return nullptr;
    }
}

// These four character sets use lead bytes, so DecodeAnsiText reads two bytes for a lead byte in
// 0x81..0xFE.
bool doubleByte(unsigned charset) { return charset == 128 || charset == 129 || charset == 134 || charset == 136; }

// Windows-1252 positions 0x80..0x9F.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Converts one character (one or two bytes here) to a code point. A converter is opened and closed
// on each call. U+FFFD comes back when the code page can't be opened, the bytes don't convert, or
// less than one UTF-32 unit comes out.
char32_t viaIconv(const char* page, const std::uint8_t* b, std::size_t n) {
    iconv_t cd = iconv_open("UTF-32LE", page);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
    // The bytes are copied into a local buffer because iconv takes a non-const input pointer and
    // advances it.
    char in[4] = {};
    std::memcpy(in, b, std::min<std::size_t>(n, 4));
    char out[8] = {};
    char* ip = in;
    char* op = out;
    std::size_t il = n, ol = sizeof out;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || op - out < 4) return 0xFFFD;
    // UTF-32LE puts the lowest byte first, so the four output bytes are assembled little-endian.
    return static_cast<char32_t>(static_cast<std::uint8_t>(out[0]) | static_cast<std::uint8_t>(out[1]) << 8 |
                                 static_cast<std::uint8_t>(out[2]) << 16 |
                                 static_cast<std::uint32_t>(static_cast<std::uint8_t>(out[3])) << 24);
}

}  // namespace

// Decodes one byte string character by character. Bytes below 0x80 are kept as they are. A
// double-byte lead byte with a byte after it takes two bytes. Single-byte code pages go through
// iconv. Without a code page, 0x80..0x9F come from the Windows-1252 table and 0xA0..0xFF keep
// their own value, so charset 0 maps byte 0x80 to U+20AC. A lead byte at the very end falls
// through to the last two cases.
std::u32string DecodeAnsiText(const std::uint8_t* bytes, std::size_t n, unsigned charset,
                              std::vector<int>* bytesPerChar) {
    std::u32string out;
    const char* page = codePage(charset);
    const bool dbcs = doubleByte(charset);
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t b = bytes[i];
        int len = 1;
        char32_t c;
        if (b < 0x80) {
            c = b;
        } else if (dbcs && b >= 0x81 && b <= 0xFE && i + 1 < n) {
            len = 2;
            c = viaIconv(page, bytes + i, 2);
        } else if (page && !dbcs) {
            c = viaIconv(page, bytes + i, 1);
        } else if (b < 0xA0) {
            c = kCp1252High[b - 0x80];
        } else {
            c = b;
        }
        out += c;
        // One entry per decoded character, giving the bytes it used, so a caller can match
        // per-byte data to characters.
        if (bytesPerChar) bytesPerChar->push_back(len);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

std::string ToUtf8(const std::u32string& text) {
    std::string s;
    for (char32_t c : text) s += utf8(c);
    return s;
}

// Builds the object for a stock index. The top bit is masked off, so an index with 0x80000000 set
// and the same index without it give the same object. Brush style 1 is the hollow brush
// fillWithBrush skips, and pen style 5 is the pen strokeWithPen skips. Indices not listed give
// monostate, which selectObject ignores.
GdiObject StockObject(std::uint32_t index) {
    auto brush = [](unsigned style, ColorRef c) {
        Brush b;
        b.style = style;
        b.color = c;
        return GdiObject{b};
    };
    auto pen = [](unsigned style, ColorRef c) {
        Pen p;
        p.style = style;
        p.color = c;
        return GdiObject{p};
    };
    auto font = [](const char* face, unsigned pitch) {
        Font f;
        f.height = 16;
        f.face = face;
        f.pitchAndFamily = pitch;
        return GdiObject{f};
    };
    switch (index & 0x7FFFFFFF) {
    case 0: return brush(0, 0xFFFFFF);
    case 1: return brush(0, 0xC0C0C0);
    case 2: return brush(0, 0x808080);
    case 3: return brush(0, 0x404040);
    case 4: return brush(0, 0x000000);
    case 5: return brush(1, 0);
    case 6: return pen(0, 0xFFFFFF);
    case 7: return pen(0, 0x000000);
    case 8: return pen(5, 0);
    // Pitch and family 0x31 has family nibble 0x30, which faceFor maps to monospace. Pitch and
    // family 0x22 in the next case has nibble 0x20, which is not listed there, and pitch bits 2,
    // so it becomes sans-serif.
    case 10: case 11: case 16: return font("", 0x31);
    case 12: case 13: case 14: case 17: return font("", 0x22);
    case 15: return Palette{};
    case 18: return brush(0, 0xFFFFFF);
    case 19: return pen(0, 0x000000);
    default: return std::monostate{};
    }
}

// Converts a length in some unit to pixels at 96 dpi. For example, 2540 units at 2540 units per
// inch give 96. A non-positive or NaN unit count gives 0. A result above 1e12 is returned as 2^40,
// so CheckRenderSize rejects it. Any other result is at least 1 pixel.
std::int64_t PixelsAt96Dpi(double length, double unitsPerInch) {
    if (!(unitsPerInch > 0) || !std::isfinite(length)) return 0;
    const double px = std::fabs(length) * 96.0 / unitsPerInch;
    if (px > 1e12) return std::int64_t{1} << 40;
    return std::max<std::int64_t>(1, std::llround(px));
}

// Throws a DecodeError for empty or negative sizes, for either side above kMaxRenderSide, and for
// areas above kMaxRenderPixels. The 64-bit product cannot overflow once both sides are capped.
void CheckRenderSize(const char* format, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        throw DecodeError(format, "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    if (width > kMaxRenderSide || height > kMaxRenderSide || width * height > kMaxRenderPixels)
        throw DecodeError(format, "picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                      " pixels is larger than the " + std::to_string(kMaxRenderPixels) +
                                      " pixels a metafile is rendered at");
    checkDimensions(format, width, height);  // and the user's own limit, when it is lower
}

// Bundles the two renderings, one over white and one over red, that the antialiasing note in the
// constructor refers to.
Picture RenderedTwice(TBitmap32 overWhite, TBitmap32 overRed) {
    Picture p;
    p.image = std::move(overWhite);
    p.overRed = std::move(overRed);
    p.kind = PictureKind::RenderedOverWhiteAndRed;
    return p;
}

// All drawing attributes, copied whole by saveDc and restoreDc. Regions are shared through
// pointers to const and are replaced rather than changed, so a saved copy never sees later
// clipping. The defaults are: bkMode 2 (opaque, background painted), fillMode 1 (even-odd), rop2
// 13 (plain painting in withRop2), and mapMode 1 (page() keeps a scale of 1).
struct Engine::State {
    Pen pen;
    Brush brush;
    Font font;
    Palette palette;
    ColorRef textColor = 0, bkColor = 0xFFFFFF;
    int bkMode = 2, fillMode = 1, rop2 = 13, stretchMode = 1, arcDir = 1, mapMode = 1;
    unsigned textAlign = 0;
    double miterLimit = 10, charExtra = 0;
    PointD winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
    Affine world;
    PointD cur;
    // clip is set by the clip calls, and meta is what setMetaRegion froze. effectiveClip
    // intersects the two.
    std::shared_ptr<const DeviceRegion> clip, meta;  // null: no clipping
    // Kept in device coordinates, copied under the identity matrix, so later mapping changes do
    // not move it.
    std::shared_ptr<cairo_path_t> path;              // device coordinates
};

// out maps device units to picture pixels. inPath is true between beginPath and endPath. clipDirty
// asks applyClip to rebuild cairo's clip. painted is the budget counter. In measure mode account
// records extent instead of charging the budget.
struct Engine::Impl {
    const char* format;
    std::int32_t width, height;
    Affine out;
    double ppmmX, ppmmY;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    State st;
    std::vector<State> saved;
    bool inPath = false;
    bool clipDirty = true;
    double painted = 0;
    bool measure = false;
    // extent starts inverted so the first recorded box replaces it whole.
    RectD extent{1e300, 1e300, -1e300, -1e300};

    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    [[noreturn]] void fail(const std::string& reason) const { throw DecodeError(format, reason); }

    // ---- mapping

    Affine page() const {
        // Mapping modes 2..6 use a fixed size per logical unit, converted to pixels through ppmm,
        // with y turned upwards (negative sy). Modes 7 and 8 take the viewport-to-window extent
        // ratio, and mode 7 forces equal magnitudes while keeping signs. For example, window
        // extent (100, 100) with viewport extent (200, -50) gives (2, -0.5) in mode 8 and (0.5,
        // -0.5) in mode 7.
        double sx = 1, sy = 1;
        auto metric = [&](double mm) { sx = mm * ppmmX, sy = -mm * ppmmY; };
        switch (st.mapMode) {
        case 2: metric(0.1); break;
        case 3: metric(0.01); break;
        case 4: metric(0.254); break;
        case 5: metric(0.0254); break;
        case 6: metric(25.4 / 1440); break;
        case 7:
        case 8: {
            sx = st.winExt.x != 0 ? st.vpExt.x / st.winExt.x : 1;
            sy = st.winExt.y != 0 ? st.vpExt.y / st.winExt.y : 1;
            if (st.mapMode == 7) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx), sy = std::copysign(m, sy);
            }
            break;
        }
        default: break;
        }
        // The window origin lands on the viewport origin: vpOrg − winOrg · scale.
        return {sx, 0, 0, sy, st.vpOrg.x - st.winOrg.x * sx, st.vpOrg.y - st.winOrg.y * sy};
    }
    // Logical to picture pixels.
    Affine full() const { return multiply(out, multiply(page(), st.world)); }
    // Device to picture pixels.
    const Affine& device() const { return out; }

    // Sets cairo's matrix; false (and nothing to draw) when the mapping collapses.
    bool useMatrix(const Affine& a) {
        if (!usable(a)) return false;
        const cairo_matrix_t m = toCairo(a);
        cairo_set_matrix(cr, &m);
        return true;
    }
    void identity() { cairo_identity_matrix(cr); }

    // ---- colours

    void rgbOf(ColorRef c, double& r, double& g, double& b) const {
        // A ColorRef is 0x00BBGGRR. A high byte of 1 selects a palette entry by its low 16 bits,
        // and entries are read as 0xRRGGBB. An index past the palette gives black.
        if (c >> 24 == 1) {
            const std::size_t i = c & 0xFFFF;
            const std::uint32_t p = i < st.palette.colors.size() ? st.palette.colors[i] : 0;
            r = (p >> 16 & 0xFF) / 255.0, g = (p >> 8 & 0xFF) / 255.0, b = (p & 0xFF) / 255.0;
            return;
        }
        r = (c & 0xFF) / 255.0, g = (c >> 8 & 0xFF) / 255.0, b = (c >> 16 & 0xFF) / 255.0;
    }
    void source(ColorRef c) {
        double r, g, b;
        rgbOf(c, r, g, b);
        cairo_set_source_rgb(cr, r, g, b);
    }
    // Packs as 0xRRGGBB, the layout surfaceOf places under an alpha byte.
    std::uint32_t rgb24(ColorRef c) const {
        double r, g, b;
        rgbOf(c, r, g, b);
        return static_cast<std::uint32_t>(std::lround(r * 255)) << 16 |
               static_cast<std::uint32_t>(std::lround(g * 255)) << 8 | static_cast<std::uint32_t>(std::lround(b * 255));
    }

    // ---- clipping

    std::shared_ptr<const DeviceRegion> effectiveClip() const {
        // The intersection goes into a new region so that neither shared region changes. A null
        // result means no clipping at all.
        if (st.clip && st.meta) {
            auto r = std::make_shared<DeviceRegion>(*st.clip);
            r->combine(*st.meta, ClipMode::And);
            return r;
        }
        return st.clip ? st.clip : st.meta;
    }
    // Rebuilds cairo's clip from the state only after something marked it dirty. It works under
    // the identity matrix because region boxes are picture pixels. cairo_clip consumes the path,
    // so callers build their shape afterwards.
    void applyClip() {
        if (!clipDirty) return;
        clipDirty = false;
        identity();
        cairo_reset_clip(cr);
        const auto clip = effectiveClip();
        if (!clip) return;
        int n = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(clip->get()), &n);
        cairo_new_path(cr);
        for (int i = 0; i < n; ++i)
            cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
        // An empty region becomes a zero-sized rectangle, which clips everything away. Without it,
        // an empty path after reset would leave nothing clipped.
        if (n == 0) cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
    }
    // The whole picture, used as the starting clip when a combine happens while no clip is set.
    DeviceRegion whole() const { return DeviceRegion(0, 0, width, height); }

    // The pixels inside cairo's current path (device coordinates), as a region.
    DeviceRegion rasterise(cairo_fill_rule_t rule) {
        // Charges the budget for a full-picture pass. The path is copied, so cairo's current path
        // stays in place for the caller to clear.
        account(0, 0, width, height);
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* m = cairo_create(mask);
        cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
        cairo_append_path(m, path);
        cairo_set_fill_rule(m, rule);
        cairo_fill(m);
        cairo_destroy(m);
        cairo_path_destroy(path);
        cairo_surface_flush(mask);
        std::vector<pixman_box32_t> boxes;
        const unsigned char* data = cairo_image_surface_get_data(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        // Each row is scanned for runs of covered mask bytes, and each run becomes a
        // one-pixel-tall box. For example, a row 0, 255, 255, 0 gives the box {1, y, 3, y + 1}.
        // Pixels outside the picture are never in the mask.
        for (int y = 0; data && y < height; ++y) {
            const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width;) {
                if (!row[x]) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < width && row[x]) ++x;
                boxes.push_back({start, y, x, y + 1});
            }
        }
        cairo_surface_destroy(mask);
        DeviceRegion r;
        if (!boxes.empty()) pixman_region32_init_rects(r.get(), boxes.data(), static_cast<int>(boxes.size()));
        return r;
    }

    // Rectangles under a transform, as device pixels: exact boxes while the transform keeps
    // them upright, else the pixels inside the turned shapes.
    DeviceRegion rectsUnder(const std::vector<RectD>& rects, const Affine& m) {
        DeviceRegion r;
        if (rects.empty() || !usable(m)) return r;
        // Without shear or rotation, corners map straight to boxes. min and max absorb flips, and
        // rounding snaps edges to pixel boundaries. Rectangles that shrink to nothing are dropped.
        if (std::fabs(m.xy) < 1e-12 && std::fabs(m.yx) < 1e-12) {
            // The clamp keeps the conversion to int in range for far-off coordinates.
            auto px = [](double v) { return static_cast<int>(std::clamp(std::round(v), -1e9, 1e9)); };
            std::vector<pixman_box32_t> boxes;
            boxes.reserve(rects.size());
            for (const RectD& rc : rects) {
                const PointD a = apply(m, rc.left, rc.top), b = apply(m, rc.right, rc.bottom);
                const int x0 = px(std::min(a.x, b.x)), x1 = px(std::max(a.x, b.x));
                const int y0 = px(std::min(a.y, b.y)), y1 = px(std::max(a.y, b.y));
                if (x1 > x0 && y1 > y0) boxes.push_back({x0, y0, x1, y1});
            }
            if (!boxes.empty()) pixman_region32_init_rects(r.get(), boxes.data(), static_cast<int>(boxes.size()));
            return r;
        }
        // Turned or sheared rectangles are traced under the transform and rasterised. Clearing the
        // path before and after keeps any shape being built out of it.
        cairo_new_path(cr);
        useMatrix(m);
        for (const RectD& rc : rects) cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
        identity();
        r = rasterise(CAIRO_FILL_RULE_WINDING);
        cairo_new_path(cr);
        return r;
    }
    DeviceRegion logicalRect(const RectD& rc) { return rectsUnder({rc}, full()); }
    DeviceRegion regionOf(const Region& rg, bool deviceUnits) { return rectsUnder(rg.rects, deviceUnits ? out : full()); }
    // Copy replaces the clip, and a null region clears it. Any other mode with a null region
    // leaves the clip unchanged. With no clip yet, combining starts from the whole picture, so
    // Diff with a rectangle gives the picture minus that rectangle.
    void combineClip(const DeviceRegion* region, ClipMode mode) {
        if (mode == ClipMode::Copy) {
            st.clip = region ? std::make_shared<DeviceRegion>(*region) : nullptr;
        } else if (region) {
            auto r = std::make_shared<DeviceRegion>(st.clip ? *st.clip : whole());
            r->combine(*region, mode);
            st.clip = r;
        }
        clipDirty = true;
    }

    // ---- painting budget

    void account(double x0, double y0, double x1, double y1) {
        // While measuring, only finite boxes widen the extent, and nothing is charged.
        if (measure) {
            if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)) {
                extent.left = std::min(extent.left, x0), extent.top = std::min(extent.top, y0);
                extent.right = std::max(extent.right, x1), extent.bottom = std::max(extent.bottom, y1);
            }
            return;
        }
        x0 = std::clamp(x0, 0.0, static_cast<double>(width));
        x1 = std::clamp(x1, 0.0, static_cast<double>(width));
        y0 = std::clamp(y0, 0.0, static_cast<double>(height));
        y1 = std::clamp(y1, 0.0, static_cast<double>(height));
        // The box is clamped to the picture and grown by 2 in each dimension. A 10 x 10 box costs
        // 144, and a box wholly off the picture still costs 4, so a flood of invisible operations
        // also uses up the budget.
        painted += (x1 - x0 + 2) * (y1 - y0 + 2);
        if (painted > kMaxPaintedPixels) fail("drawing needs too much painting to be rendered");
    }
    void accountPath(double margin) {
        double x0, y0, x1, y1;
        // The extents are read under the identity matrix, so they are picture pixels. The margin
        // covers half a stroke width.
        identity();
        cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        account(x0 - margin, y0 - margin, x1 + margin, y1 + margin);
    }

    // ---- pens and brushes

    double lineScale(const Affine& m) const { return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx)); }

    // Strokes cairo's current path (built under full()) with the pen; the path is consumed.
    void strokeWithPen(const Pen& pen) {
        // Style 5 paints nothing, and styles above 8 are treated the same way. The path is
        // discarded so it does not leak into the next shape.
        const unsigned style = pen.style & 0xF;
        if (style == 5 || (pen.style & 0xF) > 8) {
            cairo_new_path(cr);
            return;
        }
        const Affine m = full();
        // One-pixel lines sit on pixel centres, as a pen on an integer coordinate lights that pixel.
        identity();
        // The path is copied in device coordinates, cleared, and appended again shifted by half a
        // pixel. The result is still built under the logical transform, but now lies on pixel
        // centres.
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_new_path(cr);
        identity();
        cairo_translate(cr, 0.5, 0.5);
        cairo_append_path(cr, path);
        cairo_path_destroy(path);
        identity();
        const bool geometric = !pen.cosmetic && pen.width > 0;
        // Geometric pens scale their logical width with the mapping. Cosmetic and zero-width pens
        // are 1 pixel wide. The result is at least 1 and at most about four times the larger
        // picture side.
        double w = geometric ? pen.width * lineScale(m) : 1;
        if (!std::isfinite(w) || w < 1) w = 1;
        w = std::min(w, 4.0 * std::max(width, height) + 16);
        cairo_set_line_width(cr, w);
        const unsigned cap = pen.style & 0xF00, join = pen.style & 0xF000;
        // Cosmetic pens always get square caps and miter joins. Geometric pens read cap bits 0x100
        // as square and 0x200 as butt, and join bits 0x1000 as bevel and 0x2000 as miter. Anything
        // else is round.
        cairo_set_line_cap(cr, !geometric          ? CAIRO_LINE_CAP_SQUARE
                               : cap == 0x100 ? CAIRO_LINE_CAP_SQUARE
                               : cap == 0x200 ? CAIRO_LINE_CAP_BUTT
                                              : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, !geometric          ? CAIRO_LINE_JOIN_MITER
                                : join == 0x1000 ? CAIRO_LINE_JOIN_BEVEL
                                : join == 0x2000 ? CAIRO_LINE_JOIN_MITER
                                                 : CAIRO_LINE_JOIN_ROUND);
        cairo_set_miter_limit(cr, std::clamp(st.miterLimit, 1.0, 100.0));
        std::vector<double> dashes;
        const bool styled = style >= 1 && style <= 4;
        const double unit = (pen.style & 0x10000) ? w : 1;
        // Styles 1..4 use the fixed dash tables when the line is thin or flag 0x10000 is set. With
        // the flag, the unit is the line width, so style 2 at width 4 dashes {4, 4}. A thick line
        // without the flag keeps dashes empty and is drawn solid.
        if (styled && (w <= 1.5 || (pen.style & 0x10000))) {
            static const std::vector<double> kStyles[5] = {{}, {18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
            static const std::vector<double> kGeometric[5] = {{}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
            for (double d : (pen.style & 0x10000) ? kGeometric[style] : kStyles[style]) dashes.push_back(d * unit);
        } else if (style == 7 && !pen.userDashes.empty()) {
            const double s = geometric ? lineScale(m) : 1;
            double total = 0;
            for (double d : pen.userDashes) dashes.push_back(std::max(d * s, 0.0)), total += d * s;
            if (!(total > 0.5) || !std::isfinite(total)) dashes.clear();
        } else if (style == 8) {
            dashes = {1, 1};
        }
        accountPath(w / 2);
        // In opaque background mode the gaps are painted first, as a solid stroke in the
        // background colour, and the dashes go on top. Lists longer than 64 entries are drawn
        // solid with no background pass.
        if (!dashes.empty() && dashes.size() <= 64 && st.bkMode == 2) {
            source(st.bkColor);
            cairo_set_dash(cr, nullptr, 0, 0);
            cairo_stroke_preserve(cr);
        }
        cairo_set_dash(cr, dashes.size() <= 64 ? dashes.data() : nullptr,
                       dashes.size() <= 64 ? static_cast<int>(dashes.size()) : 0, 0);
        source(pen.color);
        // Only the pen stroke goes through the binary raster operation. The background pass above
        // is painted plainly.
        withRop2([&] { cairo_stroke(cr); });
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_new_path(cr);
    }

    // Builds an 8 x 8 repeating tile with the hatch lines in colour c and the rest transparent, so
    // an opaque background painted earlier shows through. Hatch values above 4 draw the diagonal
    // cross. Nearest filtering keeps the one-pixel lines sharp.
    cairo_pattern_t* hatchPattern(ColorRef c) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
        cairo_t* h = cairo_create(s);
        cairo_set_antialias(h, CAIRO_ANTIALIAS_NONE);
        double r, g, b;
        rgbOf(c, r, g, b);
        cairo_set_source_rgb(h, r, g, b);
        for (int i = 0; i < 8; ++i) {
            auto dot = [&](int x, int y) { cairo_rectangle(h, x, y, 1, 1); };
            switch (st.brush.hatch) {
            case 0: dot(i, 4); break;                   // HS_HORIZONTAL
            case 1: dot(4, i); break;                   // HS_VERTICAL
            case 2: dot(i, i); break;                   // HS_FDIAGONAL
            case 3: dot(i, 7 - i); break;               // HS_BDIAGONAL
            case 4: dot(i, 4), dot(4, i); break;        // HS_CROSS
            default: dot(i, i), dot(i, 7 - i); break;   // HS_DIAGCROSS
            }
        }
        cairo_fill(h);
        cairo_destroy(h);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
        cairo_surface_destroy(s);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
        return p;
    }

    // Turns a bitmap into a premultiplied ARGB32 surface. Pixels are copied as whole 32-bit words,
    // so TColor32 shares cairo's 0xAARRGGBB packing. Returns nullptr when cairo can't create the
    // surface, for example when it is too large, and every caller then skips the drawing.
    cairo_surface_t* surfaceOf(const TBitmap32& img, bool keepAlpha, bool monochrome) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width(), img.height());
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return nullptr;
        }
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const std::uint32_t fg = rgb24(st.textColor), bg = rgb24(st.bkColor);
        for (std::int32_t y = 0; y < img.height(); ++y) {
            std::uint32_t* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            const TColor32* src = img.scanLine(y);
            for (std::int32_t x = 0; x < img.width(); ++x) {
                TColor32 c = src[x];
                if (monochrome) {
                    // Monochrome bitmaps take colours from the text and background colours. Dark
                    // pixels (weighted grey below 128) get the text colour and light pixels get
                    // the background colour.
                    c = 0xFF000000 | (WeightedGray(c) < 128 ? fg : bg);
                } else if (keepAlpha) {
                    // Premultiplied already; keep the colours within the alpha.
                    const std::uint32_t a = AlphaOf(c);
                    c = a << 24 | std::min<std::uint32_t>(RedOf(c), a) << 16 |
                        std::min<std::uint32_t>(GreenOf(c), a) << 8 | std::min<std::uint32_t>(BlueOf(c), a);
                } else {
                    // Without alpha the bitmap's own alpha byte is ignored and every pixel is
                    // opaque.
                    c |= 0xFF000000;
                }
                row[x] = c;
            }
        }
        cairo_surface_mark_dirty(s);
        return s;
    }

    // Fills cairo's current path (device coordinates) with the brush; the path is kept.
    void fillWithBrush(const Brush& brush) {
        // The hollow brush paints nothing and leaves the path for a stroke that may follow.
        if (brush.style == 1) return;
        identity();
        // Fill mode 2 is winding. Every other value fills even-odd.
        cairo_set_fill_rule(cr, st.fillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        accountPath(0);
        if (brush.style == 2) {
            // In opaque background mode a hatched fill first covers the shape with the background
            // colour, then lays the hatch tile over it.
            if (st.bkMode == 2) {
                source(st.bkColor);
                withRop2([&] { cairo_fill_preserve(cr); });
            }
            cairo_pattern_t* p = hatchPattern(brush.color);
            cairo_set_source(cr, p);
            cairo_pattern_destroy(p);
        } else if (brush.pattern && !brush.pattern->empty()) {
            cairo_surface_t* s = surfaceOf(*brush.pattern, false, brush.monochrome);
            if (!s) return;
            cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
            cairo_surface_destroy(s);
            cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
            cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
            cairo_set_source(cr, p);
            cairo_pattern_destroy(p);
        } else {
            source(brush.color);
        }
        // The path is preserved so that finish can stroke the same outline after filling.
        withRop2([&] { cairo_fill_preserve(cr); });
    }

    // ---- raster operations

    static std::uint32_t rop3(unsigned code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
        std::uint32_t r = 0;
        for (unsigned i = 0; i < 8; ++i)
            if (code >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        return r;
    }

    // Runs draw into a group and combines what it painted with the picture by combine(src, dst).
    void rasterOp(const std::function<void()>& draw, const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& combine) {
        // The drawing goes to a temporary group with alpha. The current clip still applies, so
        // only clipped pixels end up in the group.
        cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
        draw();
        cairo_pattern_t* group = cairo_pop_group(cr);
        cairo_surface_t* gs = nullptr;
        if (cairo_pattern_get_surface(group, &gs) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_get_type(gs) == CAIRO_SURFACE_TYPE_IMAGE) {
            double ox = 0, oy = 0;
            cairo_surface_get_device_offset(gs, &ox, &oy);
            // Both surfaces are flushed before their memory is read or written directly, and the
            // picture is marked dirty afterwards so cairo rereads it. A group that is not an image
            // surface applies nothing.
            cairo_surface_flush(gs);
            cairo_surface_flush(surface);
            const unsigned char* gd = cairo_image_surface_get_data(gs);
            const int gw = cairo_image_surface_get_width(gs), gh = cairo_image_surface_get_height(gs);
            const int gstride = cairo_image_surface_get_stride(gs);
            unsigned char* td = cairo_image_surface_get_data(surface);
            const int tstride = cairo_image_surface_get_stride(surface);
            // The group's pixel (0, 0) lies at target pixel (-ox, -oy).
            const int bx = static_cast<int>(-ox), by = static_cast<int>(-oy);
            for (int y = 0; gd && td && y < gh; ++y) {
                const int ty = y + by;
                if (ty < 0 || ty >= height) continue;
                const std::uint32_t* g = reinterpret_cast<const std::uint32_t*>(gd + static_cast<std::ptrdiff_t>(y) * gstride);
                std::uint32_t* t = reinterpret_cast<std::uint32_t*>(td + static_cast<std::ptrdiff_t>(ty) * tstride);
                for (int x = 0; x < gw; ++x) {
                    const int tx = x + bx;
                    // Only group pixels at least half opaque count as painted. The picture keeps
                    // its own alpha, and only its RGB comes from combine.
                    if (tx < 0 || tx >= width || (g[x] >> 24) < 128) continue;
                    t[tx] = (t[tx] & 0xFF000000) | (combine(g[x], t[tx]) & 0xFFFFFF);
                }
            }
            cairo_surface_mark_dirty(surface);
        }
        cairo_pattern_destroy(group);
    }

    // Raster codes 1..16 become a 4-bit table: bit i is the result for pen bit (i & 2) and
    // destination bit (i & 1). For example, code 7 gives table 6, which is pen XOR destination,
    // and code 13 gives table 12, which is the pen alone, so it is drawn directly. Code 11 gives
    // table 10, the destination unchanged, so nothing is drawn.
    void withRop2(const std::function<void()>& draw) {
        const int r = st.rop2;
        if (r == 13 || r < 1 || r > 16) return draw();
        if (r == 11) return;  // R2_NOP
        const unsigned table = static_cast<unsigned>(r - 1);
        rasterOp(draw, [table](std::uint32_t p, std::uint32_t d) {
            std::uint32_t out = 0;
            for (unsigned i = 0; i < 4; ++i)
                if (table >> i & 1) out |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
            return out;
        });
    }

    // ---- shapes

    // Starts a shape under the logical transform; false when nothing can be drawn.
    bool begin() {
        // The clip is applied before the matrix changes, because applyClip resets the matrix to
        // the identity. Inside a path bracket the path is kept, so shapes add up.
        applyClip();
        if (!inPath) cairo_new_path(cr);
        return useMatrix(full());
    }
    // Fills and strokes the shape just built (or leaves it in the path bracket).
    void finish(bool fill, bool stroke) {
        // Inside a path bracket the shape stays in cairo's path for endPath to copy. Filling comes
        // before stroking so the pen lies on top.
        if (inPath) return;
        if (fill) fillWithBrush(st.brush);
        if (stroke) strokeWithPen(st.pen);
        cairo_new_path(cr);
    }

    void ellipsePath(double cx, double cy, double rx, double ry, double a0, double a1, bool negative, bool moveFirst) {
        // A zero radius would make the scaled matrix singular, so the arc becomes a straight
        // segment between its two end points.
        if (rx == 0 || ry == 0) {
            const double x0 = cx + rx * std::cos(a0), y0 = cy + ry * std::sin(a0);
            const double x1 = cx + rx * std::cos(a1), y1 = cy + ry * std::sin(a1);
            if (moveFirst) cairo_move_to(cr, x0, y0);
            else cairo_line_to(cr, x0, y0);
            cairo_line_to(cr, x1, y1);
            return;
        }
        // cairo stores path points in device space as they are added, so restoring the matrix
        // after the scaled unit arc leaves the arc in place. When moveFirst is false, cairo_arc
        // joins the current point to the arc's start with a line.
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        if (moveFirst) cairo_new_sub_path(cr);
        if (negative) cairo_arc_negative(cr, 0, 0, 1, a0, a1);
        else cairo_arc(cr, 0, 0, 1, a0, a1);
        cairo_restore(cr);
    }

    // Whether counter-clockwise on screen means decreasing logical angles.
    bool screenCcwIsNegative() const {
        // Under an unflipped mapping with y pointing down, cairo's increasing angles turn
        // clockwise on screen, so counter-clockwise means decreasing angles. A flipped mapping
        // (negative determinant, as in the metric modes) turns that round.
        const Affine m = full();
        const bool flipped = m.xx * m.yy - m.xy * m.yx < 0;
        return !flipped;
    }

    static RectD normalised(RectD r) {
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        return r;
    }
    // Style 6 with a geometric width above 1 shrinks the rectangle by half the width, so the
    // stroke stays inside it. Width 4 turns 0..20 into 2..18. A rectangle too small to shrink is
    // left as it is.
    RectD insideFrame(RectD r) const {
        r = normalised(r);
        if ((st.pen.style & 0xF) == 6 && !st.pen.cosmetic && st.pen.width > 1) {
            const double h = st.pen.width / 2;
            if (r.right - r.left > 2 * h && r.bottom - r.top > 2 * h) r.left += h, r.top += h, r.right -= h, r.bottom -= h;
        }
        return r;
    }

    void text(const TextRun& run);
    cairo_font_face_t* faceFor(const Font& f);
};

Engine::Engine(const char* format, std::int32_t width, std::int32_t height, TColor32 background,
               const Affine& deviceToOutput, double pixelsPerMmX, double pixelsPerMmY)
    : m(std::make_unique<Impl>()) {
    // The size is checked before any memory is allocated, and it throws like every other failure
    // here.
    CheckRenderSize(format, width, height);
    m->format = format;
    m->width = width, m->height = height;
    m->out = deviceToOutput;
    // Non-positive or non-finite resolutions fall back to 96 dpi, that is 96 / 25.4 pixels per
    // millimetre.
    m->ppmmX = pixelsPerMmX > 0 && std::isfinite(pixelsPerMmX) ? pixelsPerMmX : 96 / 25.4;
    m->ppmmY = pixelsPerMmY > 0 && std::isfinite(pixelsPerMmY) ? pixelsPerMmY : 96 / 25.4;
    m->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(m->surface) != CAIRO_STATUS_SUCCESS)
        fail("out of memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    m->cr = cairo_create(m->surface);
    cairo_set_source_rgba(m->cr, RedOf(background) / 255.0, GreenOf(background) / 255.0, BlueOf(background) / 255.0,
                          AlphaOf(background) / 255.0);
    // The SOURCE operator stores the background's alpha as it is instead of blending it over
    // transparent black. OVER is restored for all later drawing.
    cairo_set_operator(m->cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(m->cr);
    cairo_set_operator(m->cr, CAIRO_OPERATOR_OVER);
    // A tolerance of a quarter pixel keeps flattened curves within a quarter pixel of the true
    // curve.
    cairo_set_tolerance(m->cr, 0.25);
    // Pixels are either covered or not, as GDI draws them: a partly covered edge pixel would
    // differ between the renderings over white and over red and so lose its opacity.
    cairo_set_antialias(m->cr, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(m->cr, fo);
    cairo_font_options_destroy(fo);
    // The defaults are a solid pen and a white solid brush.
    m->st.pen.style = 0;
    m->st.brush.style = 0;
    m->st.brush.color = 0xFFFFFF;
}

Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::measuring(const char* format, double pixelsPerMmX, double pixelsPerMmY) {
    // A 1 x 1 picture still runs every drawing call, but in measure mode account only grows the
    // extent and never charges the budget.
    auto e = std::make_unique<Engine>(format, 1, 1, 0xFFFFFFFF, Affine{}, pixelsPerMmX, pixelsPerMmY);
    e->m->measure = true;
    e->m_measure = true;
    return e;
}

RectD Engine::measured() const { return m->extent; }

void Engine::fail(const std::string& reason) const { m->fail(reason); }

// ---- objects

void Engine::setObjectTableSize(std::size_t n) {
    if (n > kMaxObjects) fail("object table of " + std::to_string(n) + " entries (at most " + std::to_string(kMaxObjects) + ")");
    m_objects.resize(n);
    m_firstFree = 0;
}

void Engine::addObject(GdiObject object) {
    // Slots below m_firstFree are all taken.
    for (std::size_t i = m_firstFree; i < m_objects.size(); ++i)
        if (std::holds_alternative<std::monostate>(m_objects[i])) {
            m_objects[i] = std::move(object);
            m_firstFree = i + 1;
            return;
        }
    // Once the push_back below is done this equals the new size, so the next search starts past
    // the full slots.
    m_firstFree = m_objects.size() + 1;
    if (m_objects.size() >= kMaxObjects) fail("more than " + std::to_string(kMaxObjects) + " objects");
    m_objects.push_back(std::move(object));
}

void Engine::putObject(std::uint32_t index, GdiObject object) {
    // Slot 0 cannot be written by index.
    if (index >= m_objects.size() || index == 0)
        fail("object index " + std::to_string(index) + " out of range (table of " + std::to_string(m_objects.size()) + ")");
    m_objects[index] = std::move(object);
}

// Throws for an index past the table. An empty slot comes back as monostate.
const GdiObject& Engine::object(std::uint32_t index) const {
    if (index >= m_objects.size())
        fail("object index " + std::to_string(index) + " out of range (table of " + std::to_string(m_objects.size()) + ")");
    return m_objects[index];
}

void Engine::selectObject(std::uint32_t index) { selectObject(object(index)); }

void Engine::selectObject(const GdiObject& o) {
    State& s = m->st;
    // A region selected as an object replaces the clip in logical units. An empty slot or an
    // unknown kind changes nothing.
    if (const Pen* p = std::get_if<Pen>(&o)) s.pen = *p;
    else if (const Brush* b = std::get_if<Brush>(&o)) s.brush = *b;
    else if (const Font* f = std::get_if<Font>(&o)) s.font = *f;
    else if (const Palette* pal = std::get_if<Palette>(&o)) s.palette = *pal;
    else if (const Region* r = std::get_if<Region>(&o)) selectClipRegion(r, ClipMode::Copy, false);
}

void Engine::deleteObject(std::uint32_t index) {
    // Validates the index (throwing if it is out of range) before clearing the slot. Lowering
    // m_firstFree lets addObject reuse the slot.
    object(index);
    m_objects[index] = std::monostate{};
    m_firstFree = std::min<std::size_t>(m_firstFree, index);
}

// ---- state

void Engine::saveDc() {
    // Each save copies the whole state, region pointers included, and the depth is capped at
    // kMaxSavedContexts.
    if (m->saved.size() >= static_cast<std::size_t>(kMaxSavedContexts))
        fail("device contexts saved more than " + std::to_string(kMaxSavedContexts) + " deep");
    m->saved.push_back(m->st);
}

void Engine::restoreDc(std::int32_t which) {
    // Negative: relative to the current one; positive: the n-th saved state.
    const std::int64_t n = static_cast<std::int64_t>(m->saved.size());
    // With three saved states, -1 picks the last one (index 2) and drops only it, and 1 picks the
    // first one and empties the stack. A target outside the stack is ignored.
    const std::int64_t target = which < 0 ? n + which : static_cast<std::int64_t>(which) - 1;
    if (target < 0 || target >= n) return;
    m->st = m->saved[static_cast<std::size_t>(target)];
    m->saved.resize(static_cast<std::size_t>(target));
    // The restored state may carry a different clip, so cairo's clip must be rebuilt.
    m->clipDirty = true;
}

void Engine::setMapMode(int mode) {
    if (mode >= 1 && mode <= 8) m->st.mapMode = mode;
}
void Engine::setWindowOrg(double x, double y) { m->st.winOrg = {x, y}; }
void Engine::setWindowExt(double x, double y) {
    // Zero extents are ignored, so page() never divides by a zero window extent taken from here.
    if (x != 0 && y != 0) m->st.winExt = {x, y};
}
void Engine::setViewportOrg(double x, double y) { m->st.vpOrg = {x, y}; }
void Engine::setViewportExt(double x, double y) {
    if (x != 0 && y != 0) m->st.vpExt = {x, y};
}
void Engine::offsetWindowOrg(double dx, double dy) { m->st.winOrg.x += dx, m->st.winOrg.y += dy; }
void Engine::offsetViewportOrg(double dx, double dy) { m->st.vpOrg.x += dx, m->st.vpOrg.y += dy; }
void Engine::scaleWindowExt(double xn, double xd, double yn, double yd) {
    // Zero numerators or denominators are ignored, so an extent never becomes zero or infinite
    // this way.
    if (xd != 0 && yd != 0 && xn != 0 && yn != 0) m->st.winExt.x = m->st.winExt.x * xn / xd, m->st.winExt.y = m->st.winExt.y * yn / yd;
}
void Engine::scaleViewportExt(double xn, double xd, double yn, double yd) {
    if (xd != 0 && yd != 0 && xn != 0 && yn != 0) m->st.vpExt.x = m->st.vpExt.x * xn / xd, m->st.vpExt.y = m->st.vpExt.y * yn / yd;
}
void Engine::setWorldTransform(const Affine& a) {
    // A transform that fails usable() is ignored and the previous world transform stays.
    if (usable(a)) m->st.world = a;
}
void Engine::modifyWorldTransform(const Affine& a, unsigned mode) {
    Affine w = m->st.world;
    switch (mode) {
    case 1: w = Affine{}; break;
    // multiply(w, a) maps through a first, and multiply(a, w) in the next case maps through w
    // first. Unknown modes change nothing.
    case 2: w = multiply(w, a); break;  // the new transform first, then the old one
    case 3: w = multiply(a, w); break;
    case 4: w = a; break;
    default: return;
    }
    if (usable(w)) m->st.world = w;
}
void Engine::setTextColor(ColorRef c) { m->st.textColor = c; }
void Engine::setBkColor(ColorRef c) { m->st.bkColor = c; }
void Engine::setBkMode(int mode) {
    if (mode == 1 || mode == 2) m->st.bkMode = mode;
}
void Engine::setPolyFillMode(int mode) {
    if (mode == 1 || mode == 2) m->st.fillMode = mode;
}
void Engine::setRop2(int rop2) {
    if (rop2 >= 1 && rop2 <= 16) m->st.rop2 = rop2;
}
void Engine::setTextAlign(unsigned align) { m->st.textAlign = align; }
// Stored as given. blit only checks it for the value 4, which smooths shrinking copies with
// cairo's good filter.
void Engine::setStretchMode(int mode) { m->st.stretchMode = mode; }
void Engine::setArcDirection(int dir) {
    if (dir == 1 || dir == 2) m->st.arcDir = dir;
}
void Engine::setMiterLimit(double limit) {
    if (std::isfinite(limit) && limit >= 1) m->st.miterLimit = limit;
}
void Engine::setTextCharExtra(double extra) {
    if (std::isfinite(extra)) m->st.charExtra = extra;
}
void Engine::selectPalette(const Palette& p) { m->st.palette = p; }
ColorRef Engine::textColor() const { return m->st.textColor; }
ColorRef Engine::bkColor() const { return m->st.bkColor; }
const Font& Engine::currentFont() const { return m->st.font; }

// ---- clipping

void Engine::intersectClipRect(const RectD& r) {
    // The rectangle is converted to picture pixels under the current mapping when the call is
    // made, so later mapping changes do not move it.
    const DeviceRegion rg = m->logicalRect(r);
    m->combineClip(&rg, ClipMode::And);
}
void Engine::excludeClipRect(const RectD& r) {
    const DeviceRegion rg = m->logicalRect(r);
    m->combineClip(&rg, ClipMode::Diff);
}
void Engine::offsetClip(double dx, double dy) {
    if (!m->st.clip) return;
    // Only the linear part of the logical mapping turns the offset into picture pixels, because it
    // is a displacement, not a point. The shift is then rounded to whole pixels, and offsets past
    // 1e8 pixels are ignored.
    const Affine f = m->full();
    const double ddx = f.xx * dx + f.xy * dy, ddy = f.yx * dx + f.yy * dy;
    if (!std::isfinite(ddx) || !std::isfinite(ddy) || std::fabs(ddx) > 1e8 || std::fabs(ddy) > 1e8) return;
    auto r = std::make_shared<DeviceRegion>(*m->st.clip);
    pixman_region32_translate(r->get(), static_cast<int>(std::lround(ddx)), static_cast<int>(std::lround(ddy)));
    m->st.clip = r;
    m->clipDirty = true;
}
void Engine::selectClipRegion(const Region* region, ClipMode mode, bool deviceUnits) {
    // A null region with Copy removes clipping. With any other mode it changes nothing.
    if (!region) return m->combineClip(nullptr, mode);
    const DeviceRegion rg = m->regionOf(*region, deviceUnits);
    m->combineClip(&rg, mode);
}
void Engine::selectClipPath(ClipMode mode) {
    // The stored path, in device coordinates, is rasterised with the current fill mode and then
    // consumed. Without a stored path nothing happens.
    if (!m->st.path) return;
    cairo_new_path(m->cr);
    m->identity();
    cairo_append_path(m->cr, m->st.path.get());
    const DeviceRegion rg = m->rasterise(m->st.fillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_new_path(m->cr);
    m->st.path.reset();
    m->combineClip(&rg, mode);
}
void Engine::setMetaRegion() {
    // The current clip is folded into the meta region (intersected with any earlier one) and then
    // cleared. Later clips are still intersected with it. With no current clip, nothing changes.
    if (!m->st.clip) return;
    m->st.meta = m->effectiveClip();
    m->st.clip.reset();
    m->clipDirty = true;
}

// ---- drawing

void Engine::moveTo(double x, double y) {
    m->st.cur = {x, y};
    // Outside a path only the current position moves. Inside one, a new subpath starts under the
    // logical matrix.
    if (m->inPath && m->useMatrix(m->full())) cairo_move_to(m->cr, x, y);
}

void Engine::lineTo(double x, double y) {
    const PointD from = m->st.cur;
    m->st.cur = {x, y};
    if (!m->begin()) return;
    // Inside a path bracket, the line continues from cairo's own current point when there is one.
    if (!m->inPath || !cairo_has_current_point(m->cr)) cairo_move_to(m->cr, from.x, from.y);
    cairo_line_to(m->cr, x, y);
    m->finish(false, true);
}

void Engine::polyline(const std::vector<PointD>& pts, bool fromCurrent) {
    if (pts.empty()) return;
    const PointD from = m->st.cur;
    // Drawn from the current position, every point is a line end and the last one becomes the new
    // position. Otherwise the first point is a move and the position stays.
    if (fromCurrent) m->st.cur = pts.back();
    if (!m->begin()) return;
    if (fromCurrent) {
        if (!m->inPath || !cairo_has_current_point(m->cr)) cairo_move_to(m->cr, from.x, from.y);
    } else {
        cairo_move_to(m->cr, pts[0].x, pts[0].y);
    }
    for (std::size_t i = fromCurrent ? 0 : 1; i < pts.size(); ++i) cairo_line_to(m->cr, pts[i].x, pts[i].y);
    m->finish(false, true);
}

void Engine::polygon(const std::vector<PointD>& pts) {
    if (pts.size() < 2) return;
    // Fewer than two points draws nothing.
    polyPolygon({pts});
}

// All polygons go into one path, so the fill mode decides whether overlaps become holes. Polygons
// with fewer than two points are skipped.
void Engine::polyPolygon(const std::vector<std::vector<PointD>>& polys) {
    if (!m->begin()) return;
    for (const auto& p : polys) {
        if (p.size() < 2) continue;
        cairo_move_to(m->cr, p[0].x, p[0].y);
        for (std::size_t i = 1; i < p.size(); ++i) cairo_line_to(m->cr, p[i].x, p[i].y);
        cairo_close_path(m->cr);
    }
    m->finish(true, true);
}

void Engine::polyPolyline(const std::vector<std::vector<PointD>>& polys) {
    if (!m->begin()) return;
    for (const auto& p : polys) {
        if (p.empty()) continue;
        cairo_move_to(m->cr, p[0].x, p[0].y);
        for (std::size_t i = 1; i < p.size(); ++i) cairo_line_to(m->cr, p[i].x, p[i].y);
    }
    m->finish(false, true);
}

void Engine::polyBezier(const std::vector<PointD>& pts, bool fromCurrent) {
    const std::size_t first = fromCurrent ? 0 : 1;
    // Each curve takes three points, after an initial move point when not drawing from the current
    // position. Points left over are ignored, so seven points draw curves ending at the fourth and
    // seventh points.
    if (pts.size() < first + 3) return;
    const PointD from = m->st.cur;
    if (!m->begin()) return;
    if (fromCurrent) {
        if (!m->inPath || !cairo_has_current_point(m->cr)) cairo_move_to(m->cr, from.x, from.y);
    } else {
        cairo_move_to(m->cr, pts[0].x, pts[0].y);
    }
    std::size_t i = first;
    for (; i + 2 < pts.size(); i += 3)
        cairo_curve_to(m->cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
    // i has passed the last curve, so i - 1 is the last curve's end point, which becomes the new
    // position.
    if (fromCurrent) m->st.cur = pts[i - 1];
    m->finish(false, true);
}

void Engine::polyDraw(const std::vector<PointD>& pts, const std::vector<std::uint8_t>& types) {
    if (!m->begin()) return;
    PointD start = m->st.cur;
    if (!m->inPath || !cairo_has_current_point(m->cr)) cairo_move_to(m->cr, start.x, start.y);
    for (std::size_t i = 0; i < pts.size() && i < types.size(); ++i) {
        // Bits 0x06 mark a move, 0x02 a line and 0x04 a Bézier curve that uses this point and the
        // next two. A curve with too few points left is skipped. Bit 0x01 closes the figure at the
        // point just used.
        const unsigned t = types[i] & 0x06;
        if (t == 0x06) {
            cairo_move_to(m->cr, pts[i].x, pts[i].y);
            start = pts[i];
        } else if (t == 0x02) {
            cairo_line_to(m->cr, pts[i].x, pts[i].y);
        } else if (t == 0x04 && i + 2 < pts.size()) {
            cairo_curve_to(m->cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
            i += 2;
        }
        if (types[std::min(i, types.size() - 1)] & 0x01) cairo_close_path(m->cr);
        m->st.cur = pts[std::min(i, pts.size() - 1)];
    }
    m->finish(false, true);
}

void Engine::rectangle(const RectD& rc) {
    if (!m->begin()) return;
    const RectD r = m->insideFrame(rc);
    cairo_rectangle(m->cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    m->finish(true, true);
}

void Engine::roundRect(const RectD& rc, double cw, double ch) {
    if (!m->begin()) return;
    const RectD r = m->insideFrame(rc);
    // Each corner radius is half the corner ellipse size, limited to half the rectangle side. A
    // corner width of 10 on a 100-wide rectangle gives rx = 5.
    const double rx = std::min(std::fabs(cw) / 2, (r.right - r.left) / 2);
    const double ry = std::min(std::fabs(ch) / 2, (r.bottom - r.top) / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(m->cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    } else {
        // Four quarter arcs in cairo's increasing angle order, each joined to the previous one by
        // cairo_arc's line, form a single closed outline.
        cairo_new_sub_path(m->cr);
        m->ellipsePath(r.right - rx, r.top + ry, rx, ry, -kPi / 2, 0, false, false);
        m->ellipsePath(r.right - rx, r.bottom - ry, rx, ry, 0, kPi / 2, false, false);
        m->ellipsePath(r.left + rx, r.bottom - ry, rx, ry, kPi / 2, kPi, false, false);
        m->ellipsePath(r.left + rx, r.top + ry, rx, ry, kPi, 3 * kPi / 2, false, false);
        cairo_close_path(m->cr);
    }
    m->finish(true, true);
}

void Engine::ellipse(const RectD& rc) {
    if (!m->begin()) return;
    const RectD r = m->insideFrame(rc);
    const double rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
    m->ellipsePath(r.left + rx, r.top + ry, rx, ry, 0, 2 * kPi, false, true);
    cairo_close_path(m->cr);
    m->finish(true, true);
}

void Engine::arc(ArcKind kind, const RectD& box, PointD start, PointD end) {
    const RectD r = Impl::normalised(box);
    const double rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
    const double cx = r.left + rx, cy = r.top + ry;
    // Angles are taken on the ellipse scaled to a unit circle, so a point on a stretched ellipse
    // gets its true parametric angle. A point at the centre gives 0.
    auto angleOf = [&](PointD p) {
        const double dx = rx != 0 ? (p.x - cx) / rx : 0, dy = ry != 0 ? (p.y - cy) / ry : 0;
        return dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx);
    };
    const double a0 = angleOf(start);
    double a1 = angleOf(end);
    // Equal start and end points mean a full turn in the chosen direction instead of an empty arc.
    const bool fullCircle = start.x == end.x && start.y == end.y;
    bool negative = m->screenCcwIsNegative();
    if (m->st.arcDir == 2) negative = !negative;
    if (fullCircle) a1 = negative ? a0 - 2 * kPi : a0 + 2 * kPi;
    if (!m->begin()) return;
    const PointD from = m->st.cur;
    // The arc-to kind draws a line from the current position to the arc's start and moves the
    // position to the arc's end. Pies close through the centre, chords close straight, and plain
    // arcs start their own subpath. Only chords and pies are filled.
    if (kind == ArcKind::ArcTo) {
        if (!m->inPath || !cairo_has_current_point(m->cr)) cairo_move_to(m->cr, from.x, from.y);
        m->ellipsePath(cx, cy, rx, ry, a0, a1, negative, false);
        m->st.cur = {cx + rx * std::cos(a1), cy + ry * std::sin(a1)};
    } else if (kind == ArcKind::Pie) {
        cairo_move_to(m->cr, cx, cy);
        m->ellipsePath(cx, cy, rx, ry, a0, a1, negative, false);
        cairo_close_path(m->cr);
    } else {
        m->ellipsePath(cx, cy, rx, ry, a0, a1, negative, true);
        if (kind == ArcKind::Chord) cairo_close_path(m->cr);
    }
    m->finish(kind == ArcKind::Chord || kind == ArcKind::Pie, true);
}

void Engine::angleArc(PointD c, double radius, double startDeg, double sweepDeg) {
    // Sweeps beyond a million degrees would trace thousands of turns, so they draw nothing.
    if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg) || std::fabs(sweepDeg) > 1e6) return;
    const bool negative = m->screenCcwIsNegative();
    // Degrees count counter-clockwise on screen, so under an unflipped mapping the sign turns
    // round. A start of 90 degrees becomes -π/2, the top of the circle with y pointing down.
    const double s = (negative ? -1 : 1) * startDeg * kPi / 180;
    const double e = s + (negative ? -1 : 1) * sweepDeg * kPi / 180;
    if (!m->begin()) return;
    const PointD from = m->st.cur;
    if (!m->inPath || !cairo_has_current_point(m->cr)) cairo_move_to(m->cr, from.x, from.y);
    // The turning direction follows the sign of the sweep after conversion.
    const bool neg = (e < s);
    m->ellipsePath(c.x, c.y, radius, radius, s, e, neg, false);
    m->st.cur = {c.x + radius * std::cos(e), c.y + radius * std::sin(e)};
    m->finish(false, true);
}

void Engine::setPixel(double x, double y, ColorRef c) {
    m->applyClip();
    const PointD p = apply(m->full(), x, y);
    // Points outside the picture (with one pixel of slack) draw nothing. The pixel at the floor of
    // the point is filled with a plain fill, without a raster operation.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < -1 || p.y < -1 || p.x > m->width || p.y > m->height) return;
    m->identity();
    cairo_new_path(m->cr);
    cairo_rectangle(m->cr, std::floor(p.x), std::floor(p.y), 1, 1);
    m->source(c);
    m->account(p.x, p.y, p.x + 1, p.y + 1);
    cairo_fill(m->cr);
}

void Engine::fillRegion(const Region& region, bool deviceUnits, const Brush* brush) {
    m->applyClip();
    // The region goes to picture pixels and is filled box by box with the given brush, or with the
    // current one when none is given.
    DeviceRegion rg = m->regionOf(region, deviceUnits);
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(rg.get(), &n);
    m->identity();
    cairo_new_path(m->cr);
    for (int i = 0; i < n; ++i) cairo_rectangle(m->cr, b[i].x1, b[i].y1, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1);
    m->fillWithBrush(brush ? *brush : m->st.brush);
    cairo_new_path(m->cr);
}

void Engine::frameRegion(const Region& region, bool deviceUnits, const Brush& brush, double w, double h) {
    m->applyClip();
    DeviceRegion rg = m->regionOf(region, deviceUnits);
    const Affine f = m->full();
    // The frame sizes are the logical width and height scaled by the mapping's diagonal, rounded
    // and kept within 1..1000 pixels.
    const int fw = std::clamp(static_cast<int>(std::lround(std::fabs(w * f.xx))), 1, 1000);
    const int fh = std::clamp(static_cast<int>(std::lround(std::fabs(h * f.yy))), 1, 1000);
    DeviceRegion inner(rg);
    DeviceRegion shrunk;
    // Inner part: the region shifted in all four directions and intersected.
    for (int k = 0; k < 4; ++k) {
        DeviceRegion moved(rg);
        pixman_region32_translate(moved.get(), k == 0 ? fw : k == 1 ? -fw : 0, k == 2 ? fh : k == 3 ? -fh : 0);
        inner.combine(moved, ClipMode::And);
    }
    rg.combine(inner, ClipMode::Diff);
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(rg.get(), &n);
    m->identity();
    cairo_new_path(m->cr);
    for (int i = 0; i < n; ++i) cairo_rectangle(m->cr, b[i].x1, b[i].y1, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1);
    m->fillWithBrush(brush);
    cairo_new_path(m->cr);
}

void Engine::invertRegion(const Region& region, bool deviceUnits) {
    m->applyClip();
    DeviceRegion rg = m->regionOf(region, deviceUnits);
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(rg.get(), &n);
    m->identity();
    cairo_new_path(m->cr);
    for (int i = 0; i < n; ++i) cairo_rectangle(m->cr, b[i].x1, b[i].y1, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1);
    m->accountPath(0);
    // Filling with opaque white marks every covered pixel, and the combine inverts the picture's
    // RGB there.
    m->rasterOp([&] {
        cairo_set_source_rgb(m->cr, 1, 1, 1);
        cairo_fill(m->cr);
    }, [](std::uint32_t, std::uint32_t d) { return ~d; });
    cairo_new_path(m->cr);
}

void Engine::blit(const Blit& b) {
    if (b.dw == 0 || b.dh == 0 || !std::isfinite(b.dw) || !std::isfinite(b.dh)) return;
    if (!m->begin()) return;
    cairo_t* cr = m->cr;
    // The ternary code is bits 16..23 of the raster operation.
    const unsigned code = b.rop >> 16 & 0xFF;
    // The operation needs the source when flipping the source bit changes some result, and the
    // pattern likewise. For 0xCC, ((0xCC >> 2) ^ 0xCC) & 0x33 is non-zero, so the source is used,
    // and ((0xCC >> 4) ^ 0xCC) & 0x0F is zero, so the pattern is not.
    const bool usesSource = ((code >> 2) ^ code) & 0x33;
    const bool usesPattern = ((code >> 4) ^ code) & 0x0F;
    cairo_rectangle(cr, b.dx, b.dy, b.dw, b.dh);
    // begin set the logical matrix, so this copy is in logical coordinates. drawRect appends it
    // again under that matrix later.
    cairo_path_t* rect = cairo_copy_path(cr);  // logical coordinates
    const Affine full = m->full();
    m->identity();
    m->accountPath(0);
    cairo_new_path(cr);

    cairo_surface_t* src = nullptr;
    cairo_pattern_t* srcPattern = nullptr;
    if (usesSource) {
        // An operation that needs a source draws nothing without a non-empty bitmap and a non-zero
        // source size.
        if (!b.source || b.source->empty() || b.sw == 0 || b.sh == 0) {
            cairo_path_destroy(rect);
            return;
        }
        TBitmap32 keyed;
        const TBitmap32* img = b.source;
        // Pixels whose RGB equals the key colour become fully transparent. All other pixels become
        // opaque, whatever their alpha was.
        if (b.transparentColor) {
            keyed = *b.source;
            for (std::size_t i = 0, n = keyed.pixelCount(); i < n; ++i)
                keyed.bits()[i] = (keyed.bits()[i] & 0xFFFFFF) == b.transparent ? 0 : keyed.bits()[i] | 0xFF000000;
            img = &keyed;
        }
        src = m->surfaceOf(*img, b.sourceAlpha || b.transparentColor, false);
        if (!src) {
            cairo_path_destroy(rect);
            return;
        }
        srcPattern = cairo_pattern_create_for_surface(src);
        // Source pixel (sx, sy) lands on the destination's corner (dx, dy).
        Affine place = multiply(full, Affine{b.dw / static_cast<double>(b.sw), 0, 0, b.dh / static_cast<double>(b.sh), b.dx, b.dy});
        place = multiply(place, Affine{1, 0, 0, 1, -static_cast<double>(b.sx), -static_cast<double>(b.sy)});
        cairo_matrix_t pm = toCairo(place);
        if (!usable(place) || cairo_matrix_invert(&pm) != CAIRO_STATUS_SUCCESS) {
            cairo_pattern_destroy(srcPattern);
            cairo_surface_destroy(src);
            cairo_path_destroy(rect);
            return;
        }
        cairo_pattern_set_matrix(srcPattern, &pm);
        // Only the horizontal scale decides the filter. Shrinking below 0.9 is smoothed, with the
        // good filter in stretch mode 4, and everything else uses nearest pixels.
        const double scale = std::fabs(full.xx * b.dw / static_cast<double>(b.sw));
        cairo_pattern_set_filter(srcPattern, scale < 0.9 && m->st.stretchMode == 4 ? CAIRO_FILTER_GOOD
                                             : scale < 0.9                          ? CAIRO_FILTER_BILINEAR
                                                                                    : CAIRO_FILTER_NEAREST);
    }
    auto drawRect = [&] {
        m->useMatrix(full);
        cairo_new_path(cr);
        cairo_append_path(cr, rect);
        m->identity();
    };
    if (code == 0xCC || (!usesPattern && usesSource && code == 0xCC)) {
        drawRect();
        cairo_set_source(cr, srcPattern);
        // A constant alpha is painted through a temporary clip. cairo_reset_clip also drops the
        // clip applyClip built, so it is marked to be rebuilt.
        if (b.constantAlpha < 1) {
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, clamp01(b.constantAlpha));
            cairo_reset_clip(cr);
            m->clipDirty = true;
        } else {
            cairo_fill(cr);
        }
    } else if (code == 0xF0 || code == 0x00 || code == 0xFF) {
        drawRect();
        if (code == 0xF0) {
            m->fillWithBrush(m->st.brush);
        } else {
            cairo_set_source_rgb(cr, code ? 1 : 0, code ? 1 : 0, code ? 1 : 0);
            cairo_fill_preserve(cr);
        }
        cairo_new_path(cr);
    } else {
        // Everything else, pixel by pixel: the pattern and the source are painted into groups
        // first and then combined with the picture.
        const std::uint32_t brushColor = m->st.brush.style == 1 ? 0 : m->rgb24(m->st.brush.color);
        std::vector<std::uint32_t> srcPixels;
        if (usesSource) {
            m->rasterOp([&] {
                drawRect();
                cairo_set_source(cr, srcPattern);
                cairo_fill(cr);
            }, [&](std::uint32_t s, std::uint32_t d) { return Impl::rop3(code, brushColor, s, d); });
        } else {
            // Without a source, opaque white only marks which pixels the rectangle covers, and the
            // source bits are taken as zero.
            m->rasterOp([&] {
                drawRect();
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_fill(cr);
            }, [&](std::uint32_t, std::uint32_t d) { return Impl::rop3(code, brushColor, 0, d); });
        }
    }
    if (srcPattern) cairo_pattern_destroy(srcPattern);
    if (src) cairo_surface_destroy(src);
    cairo_path_destroy(rect);
    cairo_new_path(cr);
}

void Engine::gradientFill(const std::vector<Vertex>& v, const std::vector<std::uint32_t>& idx, unsigned mode) {
    if (!m->begin()) return;
    cairo_t* cr = m->cr;
    const Affine full = m->full();
    // Mode 2 draws triangles, one mesh patch each, with a colour at each corner. Index triples
    // pointing past the vertices are skipped.
    if (mode == 2) {
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
            const std::uint32_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
            if (a >= v.size() || b >= v.size() || c >= v.size()) continue;
            cairo_pattern_t* mesh = cairo_pattern_create_mesh();
            cairo_mesh_pattern_begin_patch(mesh);
            const std::uint32_t corners[3] = {a, b, c};
            for (int k = 0; k < 3; ++k) {
                const Vertex& p = v[corners[k]];
                if (k == 0) cairo_mesh_pattern_move_to(mesh, p.x, p.y);
                else cairo_mesh_pattern_line_to(mesh, p.x, p.y);
            }
            for (int k = 0; k < 3; ++k) {
                const Vertex& p = v[corners[k]];
                cairo_mesh_pattern_set_corner_color_rgb(mesh, static_cast<unsigned>(k), p.r, p.g, p.b);
            }
            cairo_mesh_pattern_end_patch(mesh);
            m->useMatrix(full);
            cairo_new_path(cr);
            cairo_move_to(cr, v[a].x, v[a].y);
            cairo_line_to(cr, v[b].x, v[b].y);
            cairo_line_to(cr, v[c].x, v[c].y);
            cairo_close_path(cr);
            // cairo locks a pattern to the user space in effect when it becomes the source, so the
            // mesh is set while the logical matrix is current and the matrix is reset only
            // afterwards.
            cairo_set_source(cr, mesh);
            m->identity();
            m->accountPath(1);
            cairo_fill(cr);
            cairo_pattern_destroy(mesh);
        }
        return;
    }
    // Modes 0 and 1 fill the rectangle between each pair of vertices with a horizontal or a
    // vertical gradient.
    for (std::size_t i = 0; i + 1 < idx.size(); i += 2) {
        if (idx[i] >= v.size() || idx[i + 1] >= v.size()) continue;
        const Vertex& p = v[idx[i]];
        const Vertex& q = v[idx[i + 1]];
        m->useMatrix(full);
        cairo_pattern_t* lin = mode == 0 ? cairo_pattern_create_linear(p.x, 0, q.x, 0) : cairo_pattern_create_linear(0, p.y, 0, q.y);
        cairo_pattern_add_color_stop_rgb(lin, 0, p.r, p.g, p.b);
        cairo_pattern_add_color_stop_rgb(lin, 1, q.r, q.g, q.b);
        cairo_new_path(cr);
        cairo_rectangle(cr, std::min(p.x, q.x), std::min(p.y, q.y), std::fabs(q.x - p.x), std::fabs(q.y - p.y));
        cairo_set_source(cr, lin);
        m->identity();
        m->accountPath(1);
        cairo_fill(cr);
        cairo_pattern_destroy(lin);
    }
}

// ---- paths

void Engine::beginPath() {
    // Starting a path discards any stored path. Shapes then build up in cairo's path until
    // endPath.
    m->inPath = true;
    m->st.path.reset();
    cairo_new_path(m->cr);
}
void Engine::endPath() {
    if (!m->inPath) return;
    m->inPath = false;
    m->identity();
    // The path is copied under the identity matrix, so it is stored in device pixels whatever the
    // mapping does later.
    cairo_path_t* p = cairo_copy_path(m->cr);
    m->st.path.reset(p, cairo_path_destroy);
    cairo_new_path(m->cr);
}
void Engine::abortPath() {
    m->inPath = false;
    m->st.path.reset();
    cairo_new_path(m->cr);
}
void Engine::closeFigure() {
    if (m->inPath) cairo_close_path(m->cr);
}
void Engine::fillPath() {
    // cairo closes open subpaths implicitly when filling, so open figures fill as closed ones.
    if (!m->st.path) return;
    m->applyClip();
    m->identity();
    cairo_new_path(m->cr);
    cairo_append_path(m->cr, m->st.path.get());
    // Open figures are closed for filling.
    m->fillWithBrush(m->st.brush);
    cairo_new_path(m->cr);
    m->st.path.reset();
}
void Engine::strokePath() {
    if (!m->st.path) return;
    m->applyClip();
    m->identity();
    cairo_new_path(m->cr);
    cairo_append_path(m->cr, m->st.path.get());
    m->strokeWithPen(m->st.pen);
    m->st.path.reset();
}
void Engine::strokeAndFillPath() {
    if (!m->st.path) return;
    // fillPath consumes the stored path, so it is kept here and put back for the stroke.
    auto keep = m->st.path;
    fillPath();
    m->st.path = keep;
    strokePath();
}
void Engine::widenPath() {}

// ---- text

cairo_font_face_t* Engine::Impl::faceFor(const Font& f) {
    // A leading '@' is dropped before matching.
    std::string face = f.face;
    if (!face.empty() && face[0] == '@') face.erase(0, 1);  // vertical-writing variant of a face
    const unsigned family = f.pitchAndFamily & 0xF0;
    // The family nibble picks the generic family: 0x10 serif, 0x30 monospace, 0x40 cursive, 0x50
    // fantasy. Otherwise pitch bits 1 give monospace and anything else gives sans-serif.
    const char* generic = family == 0x10   ? "serif"
                          : family == 0x30 ? "monospace"
                          : family == 0x40 ? "cursive"
                          : family == 0x50 ? "fantasy"
                          : (f.pitchAndFamily & 3) == 1 ? "monospace"
                                                        : "sans-serif";
    // Weight 0 means 400, and other values are limited to 1..1000.
    const int weight = std::clamp(f.weight <= 0 ? 400 : f.weight, 1, 1000);
    const std::string key = face + '\n' + generic + '\n' + std::to_string(weight) + (f.italic ? "i" : "r");

    // Matching a face is slow next to drawing with it, so matches are kept for the process;
    // a picture holds its own reference to each face it uses.
    static std::mutex lock;
    static std::map<std::string, cairo_font_face_t*> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // Past 128 faces every cached reference is released at once and the cache starts over.
    // Pictures still drawing keep the references cairo_set_font_face took.
    if (cache.size() >= 128) {
        for (auto& e : cache) cairo_font_face_destroy(e.second);
        cache.clear();
    }
    // The named face first, then the generic family its pitch and family byte asks for.
    FcPattern* pat = FcPatternCreate();
    if (!face.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pat, FC_SLANT, f.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    // Fontconfig substitutions run first, so the generic family added after the named face acts as
    // a fallback. With no match at all, a toy face of the generic family is used, bold from weight
    // 600.
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    cairo_font_face_t* ff = nullptr;
    if (match) {
        ff = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);
    } else {
        ff = cairo_toy_font_face_create(generic, f.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                        weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
    cache[key] = ff;
    return ff;
}

void Engine::Impl::text(const TextRun& run) {
    if (!begin()) return;
    const Affine mm = full();
    const Font& f = st.font;
    // Scale of logical lengths along the text's axes.
    const double sx = std::hypot(mm.xx, mm.yx), sy = std::hypot(mm.xy, mm.yy);
    const bool rotatedMapping = std::fabs(mm.yx) > 1e-9 || std::fabs(mm.xy) > 1e-9;
    const double base = rotatedMapping ? std::atan2(mm.yx, mm.xx) : 0;
    // Escapement is in tenths of a degree and is subtracted because of y-down screen angles. 900
    // with an unrotated mapping gives -π/2, so the text runs upwards.
    const double angle = base - f.escapement * kPi / 1800;

    cairo_font_face_t* face = faceFor(f);
    identity();
    cairo_set_font_face(cr, face);
    double em = std::fabs(f.height) * sy;
    // Height 0 stands for 16 logical units. Sizes below 0.05 pixel draw nothing, and the size is
    // capped near four times the larger picture side.
    if (f.height == 0) em = 16 * sy;
    if (!std::isfinite(em) || em < 0.05) return;
    em = std::min(em, 4.0 * std::max(width, height) + 64);
    cairo_set_font_size(cr, em);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    if (f.height > 0 && fe.ascent + fe.descent > 0) {
        // A positive height is the cell height: ascent plus descent.
        em = em * em / (fe.ascent + fe.descent);
        cairo_set_font_size(cr, em);
        cairo_font_extents(cr, &fe);
    }
    double xscale = 1;
    if (f.width > 0) {
        cairo_text_extents_t te;
        cairo_text_extents(cr, "x", &te);
        // A width is matched against the advance of "x", so the scale is font width · sx /
        // advance, limited to 0.05..20.
        if (te.x_advance > 0.01) xscale = std::clamp(f.width * sx / te.x_advance, 0.05, 20.0);
    }
    cairo_matrix_t fm;
    cairo_matrix_init_scale(&fm, em * xscale, em);
    cairo_set_font_matrix(cr, &fm);

    // Advances along the baseline, in picture pixels.
    std::vector<double> adv(run.text.size());
    std::vector<std::string> chars(run.text.size());
    double total = 0;
    for (std::size_t i = 0; i < run.text.size(); ++i) {
        // NUL characters are measured as spaces.
        chars[i] = utf8(run.text[i] == 0 ? U' ' : run.text[i]);
        if (i < run.advances.size()) {
            // Given advances are logical and replace the font's. The others use the font advance
            // plus the character extra spacing.
            adv[i] = run.advances[i] * sx;
        } else {
            cairo_text_extents_t te;
            cairo_text_extents(cr, chars[i].c_str(), &te);
            adv[i] = te.x_advance + st.charExtra * sx;
        }
        // A non-finite or huge advance counts as zero, so it cannot push later glyphs off into the
        // distance.
        if (!std::isfinite(adv[i]) || std::fabs(adv[i]) > 1e7) adv[i] = 0;
        total += adv[i];
    }

    // Align bit 1 draws from the current position and updates it afterwards.
    PointD ref = (st.textAlign & 1) ? st.cur : run.origin;
    PointD o = apply(mm, ref.x, ref.y);
    const unsigned h = st.textAlign & 6, v = st.textAlign & 24;
    // Horizontal bits 6 centre the run and 2 end it at the reference. Vertical bits 24 put the
    // baseline there, 8 put the descent line there, and 0 put the top there, ascent above the
    // baseline.
    const double hoff = h == 6 ? -total / 2 : h == 2 ? -total : 0;
    const double voff = v == 24 ? 0 : v == 8 ? -fe.descent : fe.ascent;
    const double ca = std::cos(angle), sa = std::sin(angle);
    // Converts a distance along the baseline and a distance down from it into picture pixels,
    // turned by the text angle.
    auto at = [&](double along, double down) { return PointD{o.x + along * ca - down * sa, o.y + along * sa + down * ca}; };

    // Option 0x02 fills the given rectangle in the background colour, under the logical mapping.
    if (run.hasRect && (run.options & 0x02)) {
        useMatrix(mm);
        cairo_new_path(cr);
        cairo_rectangle(cr, run.rect.left, run.rect.top, run.rect.right - run.rect.left, run.rect.bottom - run.rect.top);
        identity();
        accountPath(1);
        source(st.bkColor);
        cairo_fill(cr);
    }
    bool clipped = false;
    // Option 0x04 clips to the rectangle inside a cairo save, which the restore below undoes.
    if (run.hasRect && (run.options & 0x04)) {
        cairo_save(cr);
        useMatrix(mm);
        cairo_new_path(cr);
        cairo_rectangle(cr, run.rect.left, run.rect.top, run.rect.right - run.rect.left, run.rect.bottom - run.rect.top);
        identity();
        cairo_clip(cr);
        clipped = true;
    }
    // In opaque background mode without an opaque rectangle, the cell box from ascent to descent
    // along the whole run is filled in the background colour.
    if (st.bkMode == 2 && !(run.options & 0x02) && total != 0) {
        const PointD a = at(hoff, voff - fe.ascent), b = at(hoff + total, voff - fe.ascent),
                     c = at(hoff + total, voff + fe.descent), d = at(hoff, voff + fe.descent);
        cairo_new_path(cr);
        cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, b.x, b.y);
        cairo_line_to(cr, c.x, c.y);
        cairo_line_to(cr, d.x, d.y);
        cairo_close_path(cr);
        accountPath(1);
        source(st.bkColor);
        cairo_fill(cr);
    }
    cairo_matrix_init_scale(&fm, em * xscale, em);
    cairo_matrix_rotate(&fm, 0);
    cairo_matrix_t rot;
    cairo_matrix_init_rotate(&rot, angle);
    // The result scales the glyphs first, then turns them by the text angle, all in picture
    // pixels, since the user matrix is the identity.
    cairo_matrix_multiply(&fm, &fm, &rot);
    cairo_set_font_matrix(cr, &fm);
    source(st.textColor);
    // Large glyphs go through paths; the glyph cache is meant for text sizes.
    const bool asPath = inPath || em > 256;
    if (!inPath) cairo_new_path(cr);
    // The charge is a rough box around the reference point, not the exact glyph area.
    account(o.x - total - em, o.y - em * 2, o.x + total + em, o.y + em * 2);
    double along = hoff;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = run.text[i];
        // Spaces and control characters draw nothing but still move the pen position.
        if (c > 0x20 && !(c >= 0x7F && c < 0xA0)) {
            const PointD p = at(along, voff);
            cairo_move_to(cr, p.x, p.y);
            if (asPath) cairo_text_path(cr, chars[i].c_str());
            else cairo_show_text(cr, chars[i].c_str());
        }
        along += adv[i];
    }
    // Only glyphs drawn as paths go through the raster operation. Glyphs shown directly are
    // painted plainly.
    if (asPath && !inPath) withRop2([&] { cairo_fill(cr); });
    if ((f.underline || f.strikeout) && !inPath && total != 0) {
        // Line thickness is em / 14, at least 1 pixel. The underline sits half the descent (at
        // least 1 pixel) below the baseline, and the strikeout 30 % of the ascent above it.
        const double thick = std::max(1.0, em / 14);
        auto line = [&](double down) {
            const PointD a = at(hoff, voff + down), b = at(hoff + total, voff + down);
            cairo_new_path(cr);
            cairo_move_to(cr, a.x, a.y);
            cairo_line_to(cr, b.x, b.y);
            cairo_set_line_width(cr, thick);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            cairo_stroke(cr);
        };
        if (f.underline) line(std::max(1.0, fe.descent / 2));
        if (f.strikeout) line(-fe.ascent * 0.3);
    }
    if (clipped) {
        // The restore brings back the clip from before the rectangle clip, and marking it dirty
        // makes sure the next shape rebuilds it from the state.
        cairo_restore(cr);
        clipDirty = true;
    }
    // The run's end on the baseline goes back to logical units through the inverse mapping. Only
    // left alignment moves the position there.
    if (st.textAlign & 1) {
        const PointD end = at(hoff + total, 0);
        cairo_matrix_t inv = toCairo(mm);
        if (cairo_matrix_invert(&inv) == CAIRO_STATUS_SUCCESS) {
            double x = end.x, y = end.y;
            cairo_matrix_transform_point(&inv, &x, &y);
            if (h == 0) st.cur = {x, y};
        }
    }
}

void Engine::text(const TextRun& run) {
    // An empty run is skipped unless it has an opaque rectangle to fill.
    if (run.text.empty() && !(run.hasRect && (run.options & 0x02))) return;
    m->text(run);
}

TBitmap32 Engine::finish() {
    // Any cairo error during drawing fails the whole picture here, since cairo's drawing calls
    // record errors instead of reporting them.
    if (cairo_status(m->cr) != CAIRO_STATUS_SUCCESS)
        fail(std::string("rendering failed: ") + cairo_status_to_string(cairo_status(m->cr)));
    cairo_surface_flush(m->surface);
    TBitmap32 img;
    ResizeImageForOverwrite(img, m->width, m->height);
    const unsigned char* data = cairo_image_surface_get_data(m->surface);
    const int stride = cairo_image_surface_get_stride(m->surface);
    // Rows are copied one by one because the cairo stride may be wider than width · 4. Pixels come
    // out premultiplied as cairo stored them.
    for (std::int32_t y = 0; y < m->height; ++y)
        std::memcpy(img.scanLine(y), data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(m->width) * 4);
    return img;
}

}  // namespace imgproc::metafile
