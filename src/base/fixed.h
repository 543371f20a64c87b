// base/, the ground floor: containers, fixed point, the fatal path, memory helpers, the clock
// and the trace call. Every layer uses it; it includes only base/.
// fixed: signed 16.16 fixed point, and the explicit wrap-around arithmetic the client relies on.
#pragma once

#include <cmath>
#include <cstdint>

using fixed = int32_t;

inline constexpr fixed FIXED_ONE = 65536;

// Conversions truncate toward zero, as every double-to-fixed step of the client does.
// Values outside the 32-bit range saturate instead of invoking undefined behaviour.
constexpr fixed to_fixed(double d) {
    double v = d * 65536.0;
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<fixed>(v);
}

constexpr double from_fixed(fixed f) {
    return f / 65536.0;
}

// Truncating conversion of any double to a 32-bit integer, saturating at the range ends.
constexpr int32_t trunc_to_i32(double v) {
    // One test for the common case; a NaN fails it too.
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
    if (!(v == v)) return 0;
    return v > 0 ? INT32_MAX : INT32_MIN;
}

// 16.16 product and quotient through 64 bits; results wrap to 32 bits like the original
// 32-bit arithmetic did, but without signed overflow.
constexpr fixed wrap_i32(int64_t v) {
    return static_cast<fixed>(static_cast<uint32_t>(v));
}
constexpr fixed fixed_mul(fixed a, fixed b) {
    return wrap_i32((static_cast<int64_t>(a) * b) >> 16);
}
constexpr fixed fixed_div(fixed a, fixed b) {
    if (b == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
    return wrap_i32((static_cast<int64_t>(a) * 65536) / b);
}

// 32-bit wrap-around helpers on unsigned values.
constexpr int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Square root of a fixed value: through double, truncated back to 16.16.
inline fixed fixed_sqrt(fixed x) {
    return to_fixed(std::sqrt(x / 65536.0));
}
