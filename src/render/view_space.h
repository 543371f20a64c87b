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

inline void transform_vertex(Vertex& v, const FrameTables& t, const View& view) {
    const ViewPoint p = view_point(v.x, v.y, t, view);
    v.depth = p.depth;
    v.lateral = p.lateral;
    // Behind the near plane the slope keeps its old value; clipping replaces it there.
    if (p.depth <= view.near) return;
    v.slope = render_div(p.lateral, p.depth);
    // Only a wall with both ends in the view takes its columns and depths from here unchanged;
    // ends beside it are clipped and worked out afresh.
    if (!in_view(v, view)) return;
    v.column = wall_column(v.slope, view.tan_half_fov, t.column_step, t.width);
    v.z = render_div(view.near << 14, p.depth);
}
