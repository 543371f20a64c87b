#include "render/pipeline.h"
#include "render/render_math.h"

namespace {
constexpr fixed FIXED_MAX = INT32_MAX;

// Bit 0: beyond the right edge (s < -t); bit 1: beyond the left edge (s > t). Compared in 64
// bits: the sign of a wrapped 32-bit t + s would call a slope near the top of the range both.
int side_code(fixed s, fixed t) {
    return (static_cast<int64_t>(s) < -static_cast<int64_t>(t) ? 1 : 0) |
           (static_cast<int64_t>(s) > t ? 2 : 0);
}

// Cuts end 1 at depth n, moving it along the wall towards end 2. False when the wall's depth
// hardly changes (it would be cut at an undefined point).
bool near_clip(fixed& d1, fixed& l1, fixed& s1, fixed d2, fixed l2, fixed n) {
    if (d1 > n) return true;
    const fixed dd = wrap_sub(d2, d1);
    if (dd < 256) return false;
    l1 = wrap_add(l1, render_mul(wrap_sub(n, d1), render_div(wrap_sub(l2, l1), dd)));
    s1 = l1; // at depth 1.0 the slope equals the lateral offset
    d1 = n;
    return true;
}

// Moves an end beyond a side edge onto that edge, along the wall of view-space slope m.
void side_clip(int code, fixed& d, fixed l, fixed& s, fixed m, fixed t) {
    fixed den, q;
    if (code == 1) {
        s = -t;
        den = wrap_add(m, t);
        q = wrap_sub(l, render_mul(d, -t));
    } else {
        s = t;
        den = wrap_sub(m, t);
        q = wrap_sub(l, render_mul(d, t));
    }
    if (den > 256 || den < -256)
        d = wrap_sub(d, render_div(q, den));
    else
        d = FIXED_MAX;
}
} // namespace

bool clip_wall(WallEnds& e, fixed t, fixed n) {
    if (e.d1 < n && e.d2 < n) return false;
    if (!near_clip(e.d1, e.l1, e.s1, e.d2, e.l2, n)) return false;
    if (!near_clip(e.d2, e.l2, e.s2, e.d1, e.l1, n)) return false;
    const int code1 = side_code(e.s1, t);
    const int code2 = side_code(e.s2, t);
    if (code1 & code2) return false;
    if (code1 | code2) {
        const fixed dd = wrap_sub(e.d2, e.d1);
        fixed m;
        if (dd >= 256 || dd <= -256)
            m = render_div(wrap_sub(e.l2, e.l1), dd);
        else if (dd < 0)
            m = wrap_add(t, INT32_MIN); // t + 2^31: a large negative slope
        else
            m = wrap_sub(FIXED_MAX, t);
        if (code1) side_clip(code1, e.d1, e.l1, e.s1, m, t);
        if (code2) side_clip(code2, e.d2, e.l2, e.s2, m, t);
    }
    return true;
}
