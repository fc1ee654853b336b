// The playback engine shared by the Windows metafile readers: a device context (pens, brushes,
// fonts, regions, mapping modes, world transform, clipping, paths, saved states) whose drawing
// operations take logical coordinates and are rasterised with cairo. The WMF and EMF readers
// decode their records and call it; the engine knows nothing of either record layout.
//
// Bounds: an object table of at most kMaxObjects entries, at most kMaxSavedContexts nested saved
// states, and a picture of at most kMaxRenderPixels pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/formats/picture.h"

namespace imgproc::metafile {

inline constexpr std::size_t kMaxObjects = 65536;
inline constexpr int kMaxSavedContexts = 1024;
inline constexpr std::int64_t kMaxRenderPixels = std::int64_t{1} << 25;
inline constexpr std::int64_t kMaxRenderSide = 32767;

struct PointD {
    double x = 0, y = 0;
};
struct RectD {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// An affine transform x' = xx x + xy y + x0, y' = yx x + yy y + y0 (cairo's layout).
struct Affine {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

// COLORREF: 0x00BBGGRR, or a palette index when the top byte is 1.
using ColorRef = std::uint32_t;

struct Pen {
    unsigned style = 0;   // PS_* including the end-cap, join and geometric bits
    double width = 0;     // logical units; 0 draws one pixel wide
    ColorRef color = 0;
    bool cosmetic = true;  // one pixel wide whatever the width
    std::vector<double> userDashes;  // PS_USERSTYLE, logical units
};

struct Brush {
    unsigned style = 0;  // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, pattern otherwise
    ColorRef color = 0xFFFFFF;
    unsigned hatch = 0;
    std::shared_ptr<const TBitmap32> pattern;
    bool monochrome = false;  // pattern bits take the text and background colours
};

struct Font {
    double height = -12;  // logical units; negative: character height, positive: cell height
    double width = 0;
    double escapement = 0;  // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false, underline = false, strikeout = false;
    unsigned charset = 0;
    unsigned pitchAndFamily = 0;
    std::string face;  // UTF-8
};

struct Palette {
    std::vector<std::uint32_t> colors;  // 0x00RRGGBB
};

// A region as rectangles in logical units.
struct Region {
    std::vector<RectD> rects;
};

using GdiObject = std::variant<std::monostate, Pen, Brush, Font, Palette, Region>;

// Stock objects of the EMF description (index with the top bit set).
GdiObject StockObject(std::uint32_t index);

enum class ArcKind { Arc, ArcTo, Chord, Pie };
enum class ClipMode { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

// One bitmap transfer: source pixels (may be null for pattern-only operations), source and
// destination rectangles and the ternary raster operation.
struct Blit {
    const TBitmap32* source = nullptr;
    bool sourceAlpha = false;  // per-pixel alpha (premultiplied) of an AlphaBlend
    double constantAlpha = 1;
    std::int64_t sx = 0, sy = 0, sw = 0, sh = 0;
    double dx = 0, dy = 0, dw = 0, dh = 0;  // logical
    std::uint32_t rop = 0x00CC0020;         // SRCCOPY
    bool transparentColor = false;           // TransparentBlt: pixels of this colour are skipped
    std::uint32_t transparent = 0;           // 0x00RRGGBB
};

struct TextRun {
    PointD origin;        // logical reference point
    std::u32string text;  // code points
    std::vector<double> advances;  // logical, one per code point; empty: the font's own
    unsigned options = 0;          // ETO_OPAQUE 2, ETO_CLIPPED 4
    bool hasRect = false;
    RectD rect;
};

struct Vertex {
    double x, y;
    double r, g, b, a;  // 0..1
};

class Engine {
public:
    // Renders onto a width x height picture filled with background (0xAARRGGBB). deviceToOutput
    // maps the device space of the mapping modes onto the picture; pixelsPerMm is the device's
    // resolution for the metric mapping modes.
    Engine(const char* format, std::int32_t width, std::int32_t height, TColor32 background,
           const Affine& deviceToOutput, double pixelsPerMmX, double pixelsPerMmY);
    // An engine that paints nothing and only collects the device extent of what would be drawn,
    // for pictures that do not state their size.
    static std::unique_ptr<Engine> measuring(const char* format, double pixelsPerMmX, double pixelsPerMmY);
    // The extent collected so far (left > right when nothing was drawn).
    RectD measured() const;
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    [[noreturn]] void fail(const std::string& reason) const;

    // Objects.
    void setObjectTableSize(std::size_t n);
    std::size_t objectTableSize() const { return m_objects.size(); }
    // WMF: the object goes into the lowest free slot.
    void addObject(GdiObject object);
    // EMF: the object goes where the record says.
    void putObject(std::uint32_t index, GdiObject object);
    const GdiObject& object(std::uint32_t index) const;
    void selectObject(std::uint32_t index);
    void selectObject(const GdiObject& object);
    void deleteObject(std::uint32_t index);

    // State.
    void saveDc();
    void restoreDc(std::int32_t which);
    void setMapMode(int mode);
    void setWindowOrg(double x, double y);
    void setWindowExt(double x, double y);
    void setViewportOrg(double x, double y);
    void setViewportExt(double x, double y);
    void offsetWindowOrg(double dx, double dy);
    void offsetViewportOrg(double dx, double dy);
    void scaleWindowExt(double xNum, double xDen, double yNum, double yDen);
    void scaleViewportExt(double xNum, double xDen, double yNum, double yDen);
    void setWorldTransform(const Affine& a);
    void modifyWorldTransform(const Affine& a, unsigned mode);
    void setTextColor(ColorRef c);
    void setBkColor(ColorRef c);
    void setBkMode(int mode);
    void setPolyFillMode(int mode);
    void setRop2(int rop2);
    void setTextAlign(unsigned align);
    void setStretchMode(int mode);
    void setArcDirection(int dir);
    void setMiterLimit(double limit);
    void setTextCharExtra(double extra);
    void selectPalette(const Palette& p);
    ColorRef textColor() const;
    ColorRef bkColor() const;
    const Font& currentFont() const;

    // Clipping: rectangles in logical units, regions in logical or device units.
    void intersectClipRect(const RectD& r);
    void excludeClipRect(const RectD& r);
    void offsetClip(double dx, double dy);  // logical
    void selectClipRegion(const Region* region, ClipMode mode, bool deviceUnits);
    void selectClipPath(ClipMode mode);
    void setMetaRegion();

    // Drawing, all in logical coordinates.
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void polyline(const std::vector<PointD>& pts, bool fromCurrent);
    void polygon(const std::vector<PointD>& pts);
    void polyPolygon(const std::vector<std::vector<PointD>>& polys);
    void polyPolyline(const std::vector<std::vector<PointD>>& polys);
    void polyBezier(const std::vector<PointD>& pts, bool fromCurrent);
    void polyDraw(const std::vector<PointD>& pts, const std::vector<std::uint8_t>& types);
    void rectangle(const RectD& r);
    void roundRect(const RectD& r, double cornerW, double cornerH);
    void ellipse(const RectD& r);
    void arc(ArcKind kind, const RectD& box, PointD start, PointD end);
    void angleArc(PointD centre, double radius, double startDeg, double sweepDeg);
    void setPixel(double x, double y, ColorRef c);
    void fillRegion(const Region& region, bool deviceUnits, const Brush* brush);
    void frameRegion(const Region& region, bool deviceUnits, const Brush& brush, double w, double h);
    void invertRegion(const Region& region, bool deviceUnits);
    void text(const TextRun& run);
    void blit(const Blit& b);
    void gradientFill(const std::vector<Vertex>& v, const std::vector<std::uint32_t>& idx, unsigned mode);

    // Paths.
    void beginPath();
    void endPath();
    void abortPath();
    void closeFigure();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void widenPath();

    // The rendered picture, straight from the cairo surface (alpha 255 where painted over an
    // opaque background).
    TBitmap32 finish();

private:
    struct State;
    struct Impl;
    std::unique_ptr<Impl> m;
    std::vector<GdiObject> m_objects;
    std::size_t m_firstFree = 0;
    bool m_measure = false;
};

// Output size for a picture given in physical units: a length in units at unitsPerInch, in
// pixels at 96 per inch, at least 1.
std::int64_t PixelsAt96Dpi(double length, double unitsPerInch);
// Refuses sizes the engine does not render.
void CheckRenderSize(const char* format, std::int64_t width, std::int64_t height);

// Text of a font's character set as code points, one per character, with the number of bytes
// each took (for the spacing arrays of 8-bit text records).
std::u32string DecodeAnsiText(const std::uint8_t* bytes, std::size_t n, unsigned charset,
                              std::vector<int>* bytesPerChar = nullptr);

std::string ToUtf8(const std::u32string& text);

// The WMF reader's decoding, for the metafile previews of EPS files.
Picture DecodeWmf(Bytes data);

// A metafile rendered over opaque white and over opaque red, for the registry's composition.
Picture RenderedTwice(TBitmap32 overWhite, TBitmap32 overRed);

}  // namespace imgproc::metafile
