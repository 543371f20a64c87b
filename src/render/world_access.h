// world_access: how the renderer walks a world's vertices, walls and objects.
#pragma once

#include "base/list.h"
#include "world/world.h"

inline int32_t world_vertex_count(const World& w) {
    return w.vertices.count;
}
inline int32_t world_wall_count(const World& w) {
    return w.walls.count;
}
// The tables come in chunks of records that lie side by side: f(first, n) is called for each,
// in index order.
template <typename F> void for_each_vertex_run(World& w, F&& f) {
    w.vertices.for_each_chunk(f);
}
template <typename F> void for_each_wall_run(World& w, F&& f) {
    w.walls.for_each_chunk(f);
}

template <typename F> void for_each_world_object(World& w, F&& f) {
    if (!w.objects) return;
    for (List<Object>* node = w.objects->next; node; node = node->next)
        if (node->data) f(*node->data);
}
