#include "bench/photo.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace imgproc::bench {

TBitmap32 makePhoto(int width, int height) {
    TBitmap32 img;
    ResizeImage(img, width, height);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        TColor32* row = img.scanLine(y);
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>((seed >> 24) & 15) - 8;
            // Large soft shapes plus a few hard edges.
            const double shade = 0.5 + 0.3 * std::sin(u * 5.1 + v * 2.3) * std::cos(v * 3.7 - u);
            const bool edge = std::sin(u * 23.0) * std::cos(v * 17.0) > 0.6;
            auto level = [&](double c) {
                int val = static_cast<int>(255 * c) + grain;
                return static_cast<std::uint8_t>(val < 0 ? 0 : val > 255 ? 255 : val);
            };
            const double r = edge ? 0.85 * shade + 0.1 : shade * (0.8 + 0.2 * u);
            const double g = edge ? 0.4 * shade : shade * (0.7 + 0.25 * v);
            const double b = edge ? 0.2 : shade * (0.6 + 0.3 * (1 - u));
            row[x] = Color32(level(r), level(g), level(b));
        }
    }
    return img;
}

}  // namespace imgproc::bench
