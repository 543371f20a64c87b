#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/world_access.h"

void transform_vertices(World& world, const View& view) {
    const FrameTables& t = render_state().tables;
    for_each_vertex_run(world, [&t, &view](Vertex* v, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            const fixed dx = wrap_sub(v[i].x, view.x);
            const fixed dy = wrap_sub(v[i].y, view.y);
            v[i].depth = wrap_sub(render_mul(dx, t.cos_a), render_mul(dy, t.sin_a));
            v[i].lateral = wrap_add(render_mul(dx, t.sin_a), render_mul(dy, t.cos_a));
            // Behind the near plane the slope keeps its old value; clipping replaces it there.
            if (v[i].depth > view.near) v[i].slope = render_div(v[i].lateral, v[i].depth);
        }
    });
}
