/*
 * Builds a small world in code and drives the renderer over it. The adders fill fixed-point copies
 * into the world's tables and hand back pointers to the stored entries, so vertices and regions
 * come before the walls that point to them. Textures and objects stay owned by the scene, while
 * the world holds plain pointers to them. The free functions set up the renderer and a view, then
 * project.
 */
#include "scene.h"

#include "base/list.h"
#include "base/table.h"
#include "render/pipeline.h"

#include <cmath>

namespace {
int log2_or_minus_one(int n) {
    // A power of two has a single bit set: 64 & 63 is 0 and gives 6, while 100 & 99 is 96 and
    // gives -1.
    if (n <= 0 || (n & (n - 1)) != 0) return -1;
    int s = 0;
    while ((1 << s) < n)
        ++s;
    return s;
}
} // namespace

Scene::Scene() : world_(std::make_unique<World>()) {
    World& w = *world_;
    w.objects = new_list<Object>();
    // Outside every room: floor above ceiling, so the view ends at the wall.
    solid_ = region(0, 0, nullptr, nullptr);
}

Scene::~Scene() {
    // The objects are the scene's own; only the list's nodes go with the list.
    while (world_->objects->next)
        remove_node(world_->objects);
    // The head node goes last, since the loop above reads its next pointer.
    list_detail::free_node(world_->objects);
}

Vertex* Scene::vertex(double x, double y) {
    Vertex v{};
    v.x = to_fixed(x);
    v.y = to_fixed(y);
    return &world_->vertices[table_add(world_->vertices, v)];
}

Region* Scene::region(double floor, double ceiling, Texture* floor_texture,
                      Texture* ceiling_texture) {
    Region r{};
    r.floor = to_fixed(floor);
    r.ceiling = to_fixed(ceiling);
    r.floor_texture = floor_texture;
    r.ceiling_texture = ceiling_texture;
    return &world_->regions[table_add(world_->regions, r)];
}

Wall* Scene::wall(Vertex* a, Vertex* b, Region* left, Region* right, Texture* texture,
                  double repeat, bool sky) {
    Wall w{};
    w.vertex1 = a;
    w.vertex2 = b;
    w.region1 = left;
    w.region2 = right;
    w.texture = texture;
    const double length = std::hypot(from_fixed(b->x - a->x), from_fixed(b->y - a->y));
    if (texture) {
        // A 64-texel texture on a wall 40 long with repeat 8 gives 64 * 40 / 8 = 320 texels, five
        // repeats.
        w.xscale = to_fixed(texture->width * length / repeat);
        w.yscale = to_fixed(texture->height / repeat);
    }
    w.sky = sky;
    return &world_->walls[table_add(world_->walls, w)];
}

Object* Scene::object(double x, double y, double z, double xsize, double height, Texture* picture,
                      double facing) {
    // Held by pointer, so an Object keeps its address when the vector grows.
    objects_.push_back(std::make_unique<Object>());
    Object* o = objects_.back().get();
    o->x = x;
    o->y = y;
    o->z = z;
    o->xsize = xsize;
    o->height = height;
    o->facing = facing;
    o->world = world_.get();
    o->pixmaps.fill(picture);
    add_node(world_->objects, o);
    return o;
}

void Scene::room(const std::vector<Vertex*>& corners, Region* inside, Texture* texture) {
    // The modulo closes the polygon: with four corners the last wall runs from corner 3 to corner
    // 0. Walls are added in corner order, which lets WindowScene pick its window as walls[1].
    for (size_t i = 0; i < corners.size(); ++i)
        wall(corners[i], corners[(i + 1) % corners.size()], inside, solid_, texture);
}

Texture* Scene::blank_texture(int width, int height) {
    auto t = std::make_unique<Texture>();
    t->width = width;
    t->height = height;
    t->height_shift = log2_or_minus_one(height);
    // The trailing () zeroes the texels, and the cast widens the product before it can overflow
    // int.
    t->pixel_store = std::shared_ptr<Pixel[]>(new Pixel[static_cast<size_t>(width) * height]());
    t->pixels = t->pixel_store.get();
    textures_.push_back(std::move(t));
    return textures_.back().get();
}

View make_view(double x, double y, double eye, double angle) {
    View v = *new_view(102943);
    v.x = to_fixed(x);
    v.y = to_fixed(y);
    v.eye_height = to_fixed(eye);
    v.angle = to_fixed(angle);
    return v;
}

Framebuffer* init_renderer(int32_t width, int32_t height) {
    return render_init(width, height);
}

// Results stay in render_state(), where tests read object_starts. Call init_renderer first, as no
// size is given here.
void project_scene(World& world, const View& view) {
    begin_frame(world);
    render_frame_tables(view);
    transform_vertices(world, view);
    project_walls(world, view);
    project_objects(world, view);
}
