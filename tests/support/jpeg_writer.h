// JPEG files for tests and benchmarks, written with libjpeg-turbo.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/image.h"

namespace imgproc::test {

struct JpegEncoding {
    int components = 3;   // 1 gray, 3 colour (RGB rows in, YCbCr in the file), 4 CMYK
    int quality = 75;
    int sampling = 0;     // horizontal and vertical factor of every component; 0 keeps libjpeg's 2x2 luma
    bool arithmetic = false;
    int restartRows = 0;  // a restart marker every this many MCU rows; 0 for none
};

// A width x height JPEG whose rows fillRow(y, row) writes, components bytes a pixel.
std::vector<std::uint8_t> EncodeJpeg(int width, int height, const JpegEncoding& encoding,
                                     const std::function<void(int y, std::uint8_t* row)>& fillRow);

// The picture (its colours; alpha is not stored) as a baseline JPEG of the given quality.
std::vector<std::uint8_t> EncodeJpeg(const TBitmap32& image, int quality);

}  // namespace imgproc::test
