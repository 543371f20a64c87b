// view_space: a world point turned into the view's frame, the one formula every stage uses.
#pragma once

#include "render/pipeline.h"
#include "render/render_math.h"

struct ViewPoint {
    fixed depth, lateral;
};

inline ViewPoint view_point(fixed x, fixed y, const FrameTables& t, const View& view) {
    const fixed dx = wrap_sub(x, view.x);
    const fixed dy = wrap_sub(y, view.y);
    return {wrap_sub(render_mul(dx, t.cos_a), render_mul(dy, t.sin_a)),
            wrap_add(render_mul(dx, t.sin_a), render_mul(dy, t.cos_a))};
}

// Screen column index of view-space slope s (column 0 is the rightmost screen column).
inline int32_t column_of_slope(fixed s, fixed column_step, int32_t width) {
    return (render_div(s, column_step + 1) >> 16) + (width >> 1);
}

// trunc(n / d) for 0 < d < 2^32 and |n| < 2^48, through r = 1 / d: the product lies within
// one of the quotient, and the remainder tells which way. A multiplication in place of a
// division, for a divisor that stays the same for a whole frame.
inline int64_t quotient_by_reciprocal(int64_t n, int64_t d, double r) {
    int64_t q = static_cast<int64_t>(static_cast<double>(n) * r);
    const int64_t rest = n - q * d;
    if (n >= 0)
        q += rest < 0 ? -1 : rest >= d ? 1 : 0;
    else
        q += rest > 0 ? 1 : rest <= -d ? -1 : 0;
    return q;
}

// column_of_slope(s, t.column_step, width), exactly: render_div(s, d) is the truncated
// quotient s * 65536 / d (the double division cannot round across a whole number there),
// saturated to 32 bits.
inline int32_t column_of_slope(fixed s, const FrameTables& t, int32_t width) {
    const int64_t d = static_cast<int64_t>(t.column_step) + 1;
    if (d <= 0) return column_of_slope(s, t.column_step, width);
    const int64_t q =
        quotient_by_reciprocal(static_cast<int64_t>(s) * 65536, d, t.column_reciprocal);
    return (saturate_i32(q) >> 16) + (width >> 1);
}

// The 2.30 inverse depth of a depth beyond the near plane.
inline int32_t inverse_depth(fixed d, const View& view) {
    return render_div(view.near << 14, d);
}

// A vertex in the frame of the view drawn width columns wide. The slope, column and inverse
// depth are worked out once here for every wall that ends at the vertex.
inline void transform_vertex(Vertex& v, const FrameTables& t, const View& view, int32_t width) {
    const ViewPoint p = view_point(v.x, v.y, t, view);
    v.depth = p.depth;
    v.lateral = p.lateral;
    // Behind the near plane they keep their old values; clipping replaces them there.
    if (p.depth > view.near) {
        v.slope = render_div(p.lateral, p.depth);
        v.column = column_of_slope(v.slope, t, width);
        v.z = inverse_depth(p.depth, view);
    }
}
