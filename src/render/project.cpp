#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/world_access.h"

#include <algorithm>

int32_t column_of_slope(fixed s, fixed column_step, int32_t width) {
    return (render_div(s, column_step + 1) >> 16) + (width >> 1);
}

void project_walls(World& world, const View& view) {
    RenderState& st = render_state();
    const int32_t w = st.framebuffer.width;
    const fixed step = st.tables.column_step;
    const fixed n = view.near;
    for_each_wall_run(world, [&](Wall* walls, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            Wall& wall = walls[i];
            if (!wall.vertex1 || !wall.vertex2) continue;
            const Vertex& v1 = *wall.vertex1;
            const Vertex& v2 = *wall.vertex2;
            WallEnds e{v1.depth, v1.lateral, v1.slope, v2.depth, v2.lateral, v2.slope};
            if (!clip_wall(e, view.tan_half_fov, n)) continue;
            // Slopes within the edges give columns 0 to W - 1, except that an odd width can put the
            // right edge at -1.
            const int32_t c1 = std::clamp(column_of_slope(e.s1, step, w), 0, w - 1);
            const int32_t c2 = std::clamp(column_of_slope(e.s2, step, w), 0, w - 1);
            if (c1 == c2) continue;
            const int32_t z1 = render_div(n << 14, e.d1);
            const int32_t z2 = render_div(n << 14, e.d2);
            const bool reversed = c1 > c2;
            const int32_t first = reversed ? c2 : c1;
            const int32_t last = reversed ? c1 : c2;
            const int32_t z = reversed ? z2 : z1;
            const int32_t dz = render_div(wrap_sub(reversed ? z1 : z2, z), (last - first) << 16);
            // A start without its end would keep the wall active to the screen's edge, so a wall
            // whose start or end column is already full is dropped whole.
            if (st.wall_starts.full(first) || st.wall_ends.full(last)) continue;
            st.wall_starts.add(first, WallStart{&wall, z, dz, reversed ? 1 : 0});
            st.wall_ends.add(last, &wall);
        }
    });
}
