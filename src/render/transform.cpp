#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/world_access.h"

void transform_vertices(World& world, const View& view) {
    RenderState& st = render_state();
    const FrameTables& t = st.tables;
    Vertex* v = world_vertices(world);
    const int32_t count = world_vertex_count(world);
    st.vertex_codes.resize(static_cast<size_t>(count > 0 ? count : 0));
    const int64_t edge = view.tan_half_fov;
    for (int32_t i = 0; i < count; ++i) {
        const fixed dx = wrap_sub(v[i].x, view.x);
        const fixed dy = wrap_sub(v[i].y, view.y);
        v[i].depth = wrap_sub(render_mul(dx, t.cos_a), render_mul(dy, t.sin_a));
        v[i].lateral = wrap_add(render_mul(dx, t.sin_a), render_mul(dy, t.cos_a));
        uint8_t code = 0;
        // Behind the near plane the slope keeps its old value; clipping replaces it there.
        if (v[i].depth > view.near) {
            v[i].slope = render_div(v[i].lateral, v[i].depth);
            code = (v[i].slope < -edge ? BEYOND_RIGHT : 0) | (v[i].slope > edge ? BEYOND_LEFT : 0);
        } else if (v[i].depth < view.near) {
            code = BEHIND;
        }
        st.vertex_codes[static_cast<size_t>(i)] = code;
    }
}
