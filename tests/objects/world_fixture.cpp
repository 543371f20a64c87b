/*
 * Builds small worlds for tests and makes temporary directories. Vertices and regions have to be
 * added before the walls that join them, because wall() looks vertices up by index and takes
 * regions by pointer; box() does all of this for one room. Coordinates are given in map units and
 * stored as fixed point.
 */
#include "objects/world_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/list.h"
#include "base/table.h"

std::filesystem::path make_temp_dir(const char* prefix) {
    std::string pattern = std::string(testing::TempDir()) + prefix + "XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern then holds the real path. A failure
    // is recorded, but the function still returns.
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp " << pattern;
    return pattern;
}

WorldBuilder::WorldBuilder() {
    w = new World{};
    keep_for_process(w);
    w->face_textures = table_new<Texture*>(0);
    w->objects = new_list<Object>();
    w->empty = false;
}

int WorldBuilder::vertex(double x, double y) {
    Vertex v{};
    v.x = to_fixed(x);
    v.y = to_fixed(y);
    return world_add_vertex(w, v);
}

Region* WorldBuilder::region(double floor, double ceiling) {
    Region r{};
    r.floor = to_fixed(floor);
    r.ceiling = to_fixed(ceiling);
    return &w->regions[world_add_region(w, r)];
}

Wall* WorldBuilder::wall(int v1, int v2, Region* left, Region* right) {
    Wall wall{};
    wall.vertex1 = &w->vertices[v1];
    wall.vertex2 = &w->vertices[v2];
    wall.region1 = left;
    wall.region2 = right;
    return &w->walls[world_add_wall(w, wall)];
}

Region* WorldBuilder::box(double x0, double y0, double x1, double y1, double floor,
                          double ceiling) {
    Region* inside = region(floor, ceiling);
    int a = vertex(x0, y0), b = vertex(x1, y0), c = vertex(x1, y1), d = vertex(x0, y1);
    wall(a, b, inside, nullptr);
    wall(b, c, inside, nullptr);
    wall(c, d, inside, nullptr);
    wall(d, a, inside, nullptr);
    return inside;
}
