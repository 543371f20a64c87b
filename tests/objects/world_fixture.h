// Small worlds built in code for the object tests.
#pragma once

#include "base/lifetime.h"

#include <filesystem>
#include <vector>

#include "world/world.h"

// A new empty directory of its own under the test temporary directory: tests run in
// parallel processes.
std::filesystem::path make_temp_dir(const char* prefix);

// A world with geometry tables and an object list but no directories, tables of cached
// files or default objects: enough for the physics, which only reads walls and regions.
// Like every world it is kept for the process.
struct WorldBuilder {
    World* w;

    WorldBuilder();
    int vertex(double x, double y);
    Region* region(double floor, double ceiling);
    Wall* wall(int v1, int v2, Region* left, Region* right);
    // An axis-aligned room from (x0, y0) to (x1, y1), walls counter-clockwise so that the
    // room lies on their left; solid towards the outside.
    Region* box(double x0, double y0, double x1, double y1, double floor, double ceiling);
};
