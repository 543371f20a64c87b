// view_space: a world point turned into the view's frame, the one formula every stage uses.
#pragma once

#include "render/pipeline.h"
#include "render/render_math.h"

#include <algorithm>

struct ViewPoint {
    fixed depth, lateral;
};

inline ViewPoint view_point(fixed x, fixed y, const FrameTables& t, const View& view) {
    const fixed dx = wrap_sub(x, view.x);
    const fixed dy = wrap_sub(y, view.y);
    return {wrap_sub(render_mul(dx, t.cos_a), render_mul(dy, t.sin_a)),
            wrap_add(render_mul(dx, t.sin_a), render_mul(dy, t.cos_a))};
}

inline void transform_vertex(Vertex& v, const FrameTables& t, const View& view) {
    const ViewPoint p = view_point(v.x, v.y, t, view);
    v.depth = p.depth;
    v.lateral = p.lateral;
    // The column is -1 exactly when the vertex is out of the view, so that one sign test
    // tells whether a wall needs clipping.
    v.column = -1;
    // Behind the near plane the slope keeps its old value; clipping replaces it there.
    if (p.depth <= view.near) return;
    v.slope = render_div(p.lateral, p.depth);
    // Only a wall with both ends in the view takes its columns and depths from here unchanged;
    // ends beside it are clipped and worked out afresh.
    if (!in_view(v, view)) return;
    // Kept on the screen: an odd width can put the right edge at -1.
    v.column = std::max(
        std::min(wall_column(v.slope, view.tan_half_fov, t.column_step, t.width), t.width - 1), 0);
    v.z = render_div(view.near << 14, p.depth);
}

// What turning a vertex needs in the frames where the products and quotients are exact in
// doubles (see VertexTurn).
struct QuickTurn {
    double cos, sin, divisor, near_z;
    fixed x, y, near, edge;
    int32_t right, centre;
};

// VertexTurn's exact path over a run of vertices.
void turn_vertices(Vertex* v, int32_t n, const QuickTurn& q);

// transform_vertex for a whole run of vertices, with the same results. For the frames a View
// gives (sine and cosine above -1.0, a near plane between 0 and 2.0, a column step far above
// the slopes' range) no product saturates, no divisor is zero and no quotient but the slope
// leaves the 32-bit range, so the products and quotients are single double operations: a
// 32-bit value times a 17-bit sine is exact there, and so is its truncation. Other frames take
// transform_vertex itself.
class VertexTurn {
  public:
    VertexTurn(const FrameTables& t, const View& view) : t_(t), view_(view) {
        const int64_t divisor = static_cast<int64_t>(t.column_step) + 1;
        quick_ = t.sin_a > -FIXED_ONE && t.sin_a <= FIXED_ONE && t.cos_a > -FIXED_ONE &&
                 t.cos_a <= FIXED_ONE && view.near > 0 && view.near < (1 << 17) &&
                 view.tan_half_fov >= 0 && divisor >= 1 && divisor <= INT32_MAX &&
                 static_cast<int64_t>(view.tan_half_fov) * FIXED_ONE < (divisor << 30);
        q_ = QuickTurn{t.cos_a / 65536.0,
                       t.sin_a / 65536.0,
                       static_cast<double>(divisor),
                       static_cast<double>(view.near << 14),
                       view.x,
                       view.y,
                       view.near,
                       view.tan_half_fov,
                       t.width - 1,
                       t.width >> 1};
    }

    void run(Vertex* v, int32_t n) const {
        if (!quick_) {
            for (int32_t i = 0; i < n; ++i)
                transform_vertex(v[i], t_, view_);
            return;
        }
        turn_vertices(v, n, q_);
    }

  private:
    const FrameTables& t_;
    const View& view_;
    bool quick_;
    QuickTurn q_;
};
