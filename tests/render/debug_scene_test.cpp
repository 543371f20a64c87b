// Writes pictures of a mixed scene for looking at by eye (MOXZEL_RENDER_DUMP=dir).
#include "render/pipeline.h"
#include "render/snapshot.h"
#include "scene.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {
// Works on a copied Framebuffer whose pixel pointer is moved to a local vector, so the recolouring
// never reaches the renderer's own pixels. A failed ASSERT here returns from this helper only; the
// test goes on to its next picture.
void dump(const Framebuffer& fb, const std::string& path) {
    Framebuffer copy = fb;
    std::vector<Pixel> px(fb.pixels, fb.pixels + fb.width * fb.height);
    for (auto& p : px)
        if (p == 255) p = 5 + 36 * 5; // unfilled: magenta
    copy.pixels = px.data();
    std::string error;
    ASSERT_TRUE(write_framebuffer_png(copy, path, error)) << error;
}

TEST(RenderDebug, MixedScene) {
    const char* dir = std::getenv("MOXZEL_RENDER_DUMP");
    if (!dir) GTEST_SKIP();
    Scene s;
    auto checker = [](Pixel a, Pixel b) {
        // Squares 8 texels wide: (0, 0) gives b, (8, 0) gives a and (8, 8) gives b again.
        return [a, b](int c, int r) { return ((c / 8 + r / 8) & 1) ? a : b; };
    };
    Texture* wall = s.texture(64, 64, [](int c, int r) {
        return c < 4 ? 0 : r < 4 ? 215 : 30 + c / 16;
    });
    Texture* floor_a = s.texture(64, 64, checker(60, 65));
    Texture* floor_b = s.texture(64, 64, checker(150, 155));
    Texture* ceil_a = s.texture(64, 64, checker(90, 95));
    // Shade steps every 16 rows and hue group every 64 columns, so texel (70, 20) is 1 + 1 + 6 =
    // 8.
    Texture* sky = s.texture(
        256, 64, [](int c, int r) { return c < 4 ? 0 : 1 + r / 16 + 36 * 0 + (c / 64) * 6; });
    Texture* man = s.texture(
        32, 64, [](int c, int r) { return (c > 8 && c < 24) ? (r > 48 ? 200 : 180) : 255; });
    Region* a = s.region(0, 10, floor_a, ceil_a);
    // Floor 2 higher and ceiling 2 lower than A's, so the portal has both a step and a lintel to
    // draw.
    Region* b = s.region(2, 8, floor_b, nullptr);
    // Room A: x -20..0; room B: x 0..30. The wall x = 0 between y -5 .. 5 is a portal.
    Vertex* a1 = s.vertex(-20, -15);
    Vertex* a2 = s.vertex(0, -15);
    Vertex* p1 = s.vertex(0, -5);
    Vertex* p2 = s.vertex(0, 5);
    Vertex* a3 = s.vertex(0, 15);
    Vertex* a4 = s.vertex(-20, 15);
    Vertex* b2 = s.vertex(30, -15);
    Vertex* b3 = s.vertex(30, 15);
    Region* solid = s.region(0, 0, nullptr, nullptr);
    s.wall(a1, a2, a, solid, wall);
    s.wall(a2, p1, a, solid, wall);
    s.wall(p1, p2, a, b, wall);
    s.wall(p2, a3, a, solid, wall);
    s.wall(a3, a4, a, solid, wall);
    s.wall(a4, a1, a, solid, wall);
    s.wall(a2, b2, solid, b, wall);
    s.wall(b2, b3, b, solid, sky, 8, true);
    s.wall(b3, a3, b, solid, wall);
    // Retraces A's wall a2 to p1 backwards, which puts B on its left; each room has its own wall
    // on x = 0 beside the opening.
    s.wall(p1, a2, b, solid, wall);
    s.wall(a3, p2, b, solid, wall);
    s.object(15, 2, 2, 3, 6, man);
    render_init(320, 200);
    for (int i = 0; i < 3; ++i) {
        // Eyes at x = -15, 5 and 25: from A towards B, inside B at height 7, then from B's far end
        // looking back.
        View v = make_view(-15 + i * 20, i * 1.0, (i == 1 ? 2 : 0) + 5, i == 2 ? 3.3 : 0.2);
        dump(*render_world(s.world(), v), std::string(dir) + "/mixed" + std::to_string(i) + ".png");
    }
}
} // namespace
