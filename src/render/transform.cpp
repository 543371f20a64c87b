#include "render/pipeline.h"
#include "render/view_space.h"
#include "render/world_access.h"

void transform_vertices(World& world, const View& view) {
    const VertexTurn turn(render_state().tables, view);
    for_each_vertex_run(world, [&turn](Vertex* v, int32_t n) { turn.run(v, n); });
}
