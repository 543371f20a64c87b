#include "render/pipeline.h"
#include "render/view_space.h"
#include "render/world_access.h"

void transform_vertices(World& world, const View& view) {
    const FrameTables& t = render_state().tables;
    for_each_vertex_run(world, [&t, &view](Vertex* v, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            transform_vertex(v[i], t, view);
    });
}
