// render_math: the renderer's 16.16 product and quotient, truncating toward zero.
#pragma once

#include "base/fixed.h"

#include <cstdint>

// The hot loops are built twice, for the x86-64 baseline and for processors with BMI2 and AVX2
// (chosen once, at start-up): there shifts leave their source intact, saving an instruction per
// pixel, and vectors hold four doubles.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HOT_LOOPS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define HOT_LOOPS
#endif

// mul(a, b) = trunc(a * b / 65536) and div(a, b) = trunc(a / b * 65536). The products are
// exact in 64 bits; results that do not fit 32 bits saturate (a truncated double would be out
// of range there), and a quotient by zero saturates to the sign of the dividend.
inline fixed saturate_i32(int64_t v) {
    if (v == static_cast<fixed>(v)) return static_cast<fixed>(v);
    return v > 0 ? INT32_MAX : INT32_MIN;
}

inline fixed render_mul(fixed a, fixed b) {
    return saturate_i32(static_cast<int64_t>(a) * b / 65536);
}

// In double precision, as defined: a quotient of the form N / 65536 is exact there, and a
// double division is several times faster than a 64-bit integer one. With b != 0 the scaled
// quotient is at most 2^47 across, so it truncates exactly in 64 bits.
inline fixed render_div(fixed a, fixed b) {
    if (b == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
    return saturate_i32(static_cast<int64_t>(static_cast<double>(a) / b * 65536.0));
}

// Row of the screen (top = 0) showing height ratio v; may lie outside 0 .. H - 1.
inline int64_t row_of_ratio(int64_t v, int32_t height) {
    return (height >> 1) - 1 - ((v * height) >> 16);
}

// A wall's texels per screen row at inverse depth d (d > 0) on a screen H rows high,
// trunc(yscale / (d * H) * 65536), given H / 65536. Scaling by a power of two is exact in
// double precision, here as in the quotient, so the product goes into the divisor: the same
// value with one multiplication fewer.
inline fixed wall_row_step(fixed yscale, fixed inverse_depth, double height_per_unit) {
    return trunc_to_i32(yscale / (static_cast<double>(inverse_depth) * height_per_unit));
}
