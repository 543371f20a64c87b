// scene: small worlds built in code for the renderer's tests and benchmarks.
#pragma once

#include "base/fixed.h"
#include "image/texture.h"
#include "objects/object.h"
#include "render/view.h"
#include "world/world.h"

#include <memory>
#include <vector>

// A world with fixed vertex, wall and region tables and an object list, nothing else. Owns the
// textures and objects it makes.
class Scene {
  public:
    Scene();
    ~Scene();
    World& world() { return *world_; }

    Vertex* vertex(double x, double y);
    Region* region(double floor, double ceiling, Texture* floor_texture, Texture* ceiling_texture);
    // A wall from a to b whose texture repeats every `repeat` map units both ways.
    Wall* wall(Vertex* a, Vertex* b, Region* left, Region* right, Texture* texture,
               double repeat = 8.0, bool sky = false);
    // A texture whose texel (column, row) is value(column, row).
    template <typename F> Texture* texture(int width, int height, F value) {
        Texture* t = blank_texture(width, height);
        for (int c = 0; c < width; ++c)
            for (int r = 0; r < height; ++r)
                t->pixels[c * height + r] = static_cast<Pixel>(value(c, r));
        return t;
    }
    Texture* solid_texture(int width, int height, Pixel value) {
        return texture(width, height, [value](int, int) { return value; });
    }
    // An object standing at (x, y, z) facing `facing`, shown with `picture` on all faces.
    Object* object(double x, double y, double z, double xsize, double height, Texture* picture,
                   double facing = 0.0);
    // A closed polygon room: walls from each corner to the next with `inside` on their left
    // (corners counter-clockwise) and a solid region outside.
    void room(const std::vector<Vertex*>& corners, Region* inside, Texture* texture);

  private:
    Texture* blank_texture(int width, int height);
    std::unique_ptr<World> world_;
    std::vector<std::unique_ptr<Texture>> textures_;
    std::vector<std::unique_ptr<Object>> objects_;
    Region* solid_ = nullptr;
};

// render_init for tests: the renderer draws into its own buffer.
Framebuffer* init_renderer(int32_t width, int32_t height);

// Runs the stages of render_world up to the column lists (no drawing).
void project_scene(World& world, const View& view);

// A view at (x, y, eye) facing `angle` radians with a quarter-turn field of view.
View make_view(double x, double y, double eye, double angle);

// Colours of the cube used by the scenes: distinct palette indices below 216.
inline constexpr Pixel WALL_COLOUR = 30;
inline constexpr Pixel FLOOR_COLOUR = 60;
inline constexpr Pixel CEILING_COLOUR = 90;
inline constexpr Pixel FAR_WALL_COLOUR = 120;
inline constexpr Pixel FAR_FLOOR_COLOUR = 150;
inline constexpr Pixel FAR_CEILING_COLOUR = 180;
inline constexpr Pixel SPRITE_COLOUR = 200;
