#include "core/Func.h"

#include <cfloat>
#include <cmath>

#include "core/error.h"
#include "core/kernels.h"

namespace imgproc {

TLevelTable ToneTable{};

namespace {

unsigned maskOf(std::initializer_list<int> offsets) {
    unsigned mask = 0;
    for (int o : offsets) mask |= 1u << (o & 3);
    return mask;
}

// The 8-bit result of every level under equalisation by `table`; throws as EqualizeChannel does.
void equalizeLut(const TBitmap32& image, const TLevelTable& table, int firstOffset,
                 std::uint8_t lut[256]) {
    std::int32_t max = 0;
    for (std::int32_t t : table)
        if (t > max) max = t;
    if (max == 0) {
        // 0 / 0 or negative / 0 at the first pixel; nothing has been written yet.
        const std::int32_t t = table[image.bytes()[firstOffset & 3]];
        throw Error(t == 0 ? kInvalidFloatOp : kFloatDivByZero);
    }
    for (int v = 0; v < 256; ++v) {
        // 64-bit product: entries above 8421504 times 255 exceed 32 bits. The quotient of an
        // entry in 0..max lies in 0..255.
        const std::int64_t q = static_cast<std::int64_t>(table[v]) * 255 / max;
        lut[v] = static_cast<std::uint8_t>(q < 0 ? 0 : q);
    }
}

void remapLut(const TLevelTable& table, std::uint8_t lut[256]) {
    for (int v = 0; v < 256; ++v)
        lut[v] = static_cast<std::uint8_t>(table[v] < 0 ? 0 : table[v] > 255 ? 255 : table[v]);
}

// Round to nearest, halves to even, into the signed 64-bit range, keeping the low 32 bits.
std::int32_t roundEntry(long double x) {
    const long double r = std::nearbyintl(x);
    constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
    if (!(r >= -kLimit && r < kLimit)) throw Error(kInvalidFloatOp);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(r)));
}

}  // namespace

bool EqualizeChannel(TBitmap32& image, const TLevelTable& table, int offset) {
    EqualizeChannels(image, table, {offset});
    return true;
}

bool RemapChannel(TBitmap32& image, const TLevelTable& table, int offset) {
    RemapChannels(image, table, {offset});
    return true;
}

void EqualizeChannels(TBitmap32& image, const TLevelTable& table,
                      std::initializer_list<int> offsets) {
    if (image.empty() || offsets.size() == 0) return;
    std::uint8_t lut[256];
    equalizeLut(image, table, *offsets.begin(), lut);
    kernels::applyLut(image.bits(), image.pixelCount(), lut, maskOf(offsets));
}

void RemapChannels(TBitmap32& image, const TLevelTable& table,
                   std::initializer_list<int> offsets) {
    if (image.empty() || offsets.size() == 0) return;
    std::uint8_t lut[256];
    remapLut(table, lut);
    kernels::applyLut(image.bits(), image.pixelCount(), lut, maskOf(offsets));
}

void BuildLogTable(float c) {
    const long double cx = c;
    for (int i = 0; i < 256; ++i)
        ToneTable[i] = roundEntry(std::log(static_cast<long double>(i + 1)) * 46.0L * cx);
}

long double TonePower(long double base, long double g) {
    if (g == 0) return 1.0L;
    if (g == std::trunc(g) && std::fabs(g) <= 2147483647.0L) {
        auto n = static_cast<std::uint64_t>(std::fabs(g));
        long double result = 1.0L;
        long double x = base;
        while (n) {
            if (n & 1) result *= x;
            n >>= 1;
            if (n) x *= x;
        }
        if (std::isinf(result)) throw Error(kFloatOverflow);
        if (g < 0) {
            if (result == 0) throw Error(kFloatDivByZero);
            result = 1.0L / result;
        }
        return result;
    }
    if (base == 0) return 0.0L;
    const long double r = std::exp2(g * std::log2(base));
    if (std::isinf(r)) throw Error(kFloatOverflow);
    return r;
}

void BuildPowerTable(float gamma) {
    const long double g = gamma;
    const long double p = TonePower(255.0L, g);
    if (p == 0) throw Error(kFloatDivByZero);
    const long double kx = 255.0L / p;
    if (kx > static_cast<long double>(FLT_MAX) &&
        static_cast<float>(kx) == HUGE_VALF)  // rounds past the largest single
        throw Error(kFloatOverflow);
    const long double k = static_cast<float>(kx);
    for (int i = 0; i < 256; ++i)
        ToneTable[i] = roundEntry(TonePower(static_cast<float>(i), g) * k);
}

void EqualizeImage(TBitmap32& image) {
    HistogramCounts.fill(0);
    kernels::countChannel(image.bits(), image.pixelCount(), kRedOffset, HistogramCounts.data());
    BuildCumulativeCounts();
    EqualizeChannels(image, CumulativeCounts, {kRedOffset, kBlueOffset, kGreenOffset});
}

void ApplyLogTable(TBitmap32& image) {
    RemapChannels(image, ToneTable, {kBlueOffset, kGreenOffset, kRedOffset});
}

void ApplyPowerTable(TBitmap32& image) {
    EqualizeChannels(image, ToneTable, {kBlueOffset, kGreenOffset, kRedOffset});
}

}  // namespace imgproc
