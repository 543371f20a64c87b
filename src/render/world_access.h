// world_access: how the renderer walks a world's vertices, walls and objects.
#pragma once

#include "base/list.h"
#include "world/world.h"

inline int32_t world_vertex_count(const World& w) {
    return w.vertices.count;
}
inline Vertex* world_vertices(World& w) {
    return w.vertices.records.data();
}
inline int32_t world_wall_count(const World& w) {
    return w.walls.count;
}
inline Wall* world_walls(World& w) {
    return w.walls.records.data();
}

template <typename F> void for_each_world_object(World& w, F&& f) {
    if (!w.objects) return;
    for (List<Object>* node = w.objects->next; node; node = node->next)
        if (node->data) f(*node->data);
}
