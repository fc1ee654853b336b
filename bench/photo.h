// Photo-like test content for the benchmarks: smooth shading, edges and fine grain, so that
// histograms, tables and codecs see the spread of levels a real photograph has.
#pragma once

#include <cstdint>
#include <vector>

#include "core/image.h"

namespace imgproc::bench {

TBitmap32 makePhoto(int width, int height);

}  // namespace imgproc::bench
