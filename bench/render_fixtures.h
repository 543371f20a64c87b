// render_fixtures: what the renderer benchmarks build their worlds and check their frames with.
#pragma once

#include "base/fixed.h"
#include "base/table.h"
#include "image/texture.h"
#include "render/view.h"
#include "world/world.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace bench {

// A side x side texture of a fixed pattern, kept alive in `keep`.
inline Texture* patterned_texture(std::vector<std::unique_ptr<Texture>>& keep, int side, int seed) {
    auto t = std::make_unique<Texture>();
    t->width = t->height = side;
    t->height_shift = exact_log2(side);
    t->pixel_store = std::shared_ptr<Pixel[]>(new Pixel[side * side]);
    t->pixels = t->pixel_store.get();
    for (int i = 0; i < side * side; ++i)
        t->pixels[i] = static_cast<Pixel>((i * 7 + seed) % 215);
    keep.push_back(std::move(t));
    return keep.back().get();
}

// A wall from a to b, region `left` on its left, its texture repeated every 8 units.
inline void add_wall(World& world, Vertex* a, Vertex* b, Region* left, Region* right, Texture* t) {
    Wall w{};
    w.vertex1 = a;
    w.vertex2 = b;
    w.region1 = left;
    w.region2 = right;
    w.texture = t;
    const double length = std::hypot(from_fixed(b->x - a->x), from_fixed(b->y - a->y));
    w.xscale = to_fixed(t->width * length / 8);
    w.yscale = to_fixed(t->height / 8.0);
    table_add(world.walls, w);
}

// FNV-1a over the frame's pixels, continuing from `hash`: a change meant only to make the
// renderer faster must leave it as it was.
inline uint32_t frame_hash(const Framebuffer& fb, uint32_t hash = 2166136261u) {
    const size_t n = static_cast<size_t>(fb.width) * fb.height;
    for (size_t i = 0; i < n; ++i)
        hash = (hash ^ fb.pixels[i]) * 16777619u;
    return hash;
}

} // namespace bench
