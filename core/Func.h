// The channel routines and tone tables: histogram equalisation of a channel, remapping a
// channel through a table, and the logarithmic and power (gamma) tables.
//
// Arithmetic faults surface as Error with the texts kInvalidFloatOp, kFloatDivByZero and
// kFloatOverflow, raised before the table or image has been changed unless said otherwise.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/histogram.h"
#include "core/image.h"

namespace imgproc {

// The table of the log and power transforms: input level -> output level, unbounded.
extern TLevelTable ToneTable;

// Byte `offset` of every pixel := table[v] x 255 / M truncated, M the largest entry (at least 0).
// A negative quotient, which only a wrapped-around entry can produce, becomes 0. When M is 0 the
// routine fails at the first pixel, before any byte changes: kInvalidFloatOp if that pixel's
// entry is 0, kFloatDivByZero if it is negative. Returns true.
bool EqualizeChannel(TBitmap32& image, const TLevelTable& table, int offset);
// Byte `offset` of every pixel := table[v], saturated to 0..255. Returns true.
bool RemapChannel(TBitmap32& image, const TLevelTable& table, int offset);

// The same as calling the routine once per offset, in the order given, done in one pass.
void EqualizeChannels(TBitmap32& image, const TLevelTable& table, std::initializer_list<int> offsets);
void RemapChannels(TBitmap32& image, const TLevelTable& table, std::initializer_list<int> offsets);

// ToneTable[i] := round(ln(i + 1) x 46 x C), halves to even, low 32 bits kept. An entry whose
// product leaves the signed 64-bit range fails with kInvalidFloatOp; the entries before it keep
// their new values.
void BuildLogTable(float c);
// ToneTable[i] := round(pow(i, gamma) x k), k = 255 / pow(255, gamma) rounded to single
// precision. Fails before changing an entry when pow(255, gamma) overflows (kFloatOverflow), is 0
// (kFloatDivByZero) or k leaves the single range (kFloatOverflow), and for pow(0, negative whole
// gamma) (kFloatDivByZero).
void BuildPowerTable(float gamma);

// The power function of the power table, in extended precision: g = 0 gives 1; a whole g within
// the signed 32-bit range uses repeated squaring (and the reciprocal for negative g); otherwise a
// base of 0 gives 0 and any other base 2^(g log2 base).
long double TonePower(long double base, long double g);

// The three image commands built from the routines above.
// Equalisation: the red channel's running sums applied to red, blue and green. HistogramCounts
// and CumulativeCounts end as CountChannelLevels (red) and BuildCumulativeCounts leave them; the
// red bytes are counted without filling ChannelMap, which a large picture would need a quarter of
// its own memory for.
void EqualizeImage(TBitmap32& image);
// ToneTable through RemapChannel on blue, green, red.
void ApplyLogTable(TBitmap32& image);
// ToneTable through EqualizeChannel on blue, green, red.
void ApplyPowerTable(TBitmap32& image);

}  // namespace imgproc
