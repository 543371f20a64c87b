// Whole frames of small scenes: properties of the picture, not golden images.
#include "render/pipeline.h"
#include "render/snapshot.h"
#include "render/view.h"
#include "scene.h"

#include <gtest/gtest.h>

namespace {
struct Box {
    Scene scene;
    Region* inside;
};

// A 40 x 40 room around the origin, floor 0, ceiling 10.
void make_room(Scene& s, Region*& inside) {
    Texture* wall = s.solid_texture(64, 64, WALL_COLOUR);
    Texture* floor = s.solid_texture(64, 64, FLOOR_COLOUR);
    Texture* ceiling = s.solid_texture(64, 64, CEILING_COLOUR);
    inside = s.region(0, 10, floor, ceiling);
    s.room({s.vertex(-20, -20), s.vertex(20, -20), s.vertex(20, 20), s.vertex(-20, 20)}, inside,
           wall);
}

TEST(RenderScene, DumpRoom) {
    Scene s;
    Region* inside;
    make_room(s, inside);
    render_init(320, 200);
    View v = make_view(0, 0, 5, 0.3);
    Framebuffer* fb = render_world(s.world(), v);
    std::string error;
    ASSERT_TRUE(write_framebuffer_png(*fb, "/tmp/room.png", error)) << error;
}
} // namespace
