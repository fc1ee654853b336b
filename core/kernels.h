// The inner loops over pixel runs, in scalar, AVX2 and AVX-512 forms. The fastest form the
// processor supports is chosen once at first use; every form gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imgproc::kernels {

// out[i] := byte `offset` of pixel i.
void extractChannel(const std::uint32_t* pixels, std::uint8_t* out, std::size_t n, int offset);
// out[i] := WeightedGray(pixel i).
void extractGray(const std::uint32_t* pixels, std::uint8_t* out, std::size_t n);
// pixel i := 0xFF000000 + plane[i] * 0x010101.
void writeGray(const std::uint8_t* plane, std::uint32_t* pixels, std::size_t n);
// extractGray and writeGray in one pass over the same pixels.
void convertGray(std::uint32_t* pixels, std::uint8_t* plane, std::size_t n);
// counts[v] += 1 for byte `offset` of every pixel: extractAndCount without keeping the bytes.
void countChannel(const std::uint32_t* pixels, std::size_t n, int offset, std::int32_t counts[256]);
// extractChannel, and counts[v] += 1 for every extracted byte v.
void extractAndCount(const std::uint32_t* pixels, std::uint8_t* out, std::size_t n, int offset,
                     std::int32_t counts[256]);
// Every byte of every pixel whose offset bit is set in byteMask (bit 0 blue .. bit 3 alpha)
// becomes lut[byte]; the other bytes keep their values.
void applyLut(std::uint32_t* pixels, std::size_t n, const std::uint8_t lut[256],
              unsigned byteMask);
// Alpha 255 in every pixel.
void setOpaque(std::uint32_t* pixels, std::size_t n);

// Which form is in use ("avx512vbmi", "avx2" or "scalar"), and a way for tests and benchmarks
// to force one. Forcing a form the processor lacks falls back to the best one it has.
const char* activeForm();
void forceForm(const char* name);

}  // namespace imgproc::kernels
