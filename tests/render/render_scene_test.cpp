// Whole frames of small scenes: properties of the picture, not golden images.
#include "render/pipeline.h"
#include "render/view.h"
#include "scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
constexpr fixed TURN = 411774;

std::vector<Pixel> frame_of(World& world, const View& view) {
    const Framebuffer* fb = render_world(world, view);
    return {fb->pixels, fb->pixels + fb->width * fb->height};
}

int count(const std::vector<Pixel>& frame, Pixel value) {
    int n = 0;
    for (Pixel p : frame)
        n += p == value;
    return n;
}

// An L-shaped room (so that corners are seen from inside at many angles).
Region* l_room(Scene& s) {
    Region* inside = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR),
                              s.solid_texture(128, 128, CEILING_COLOUR));
    s.room({s.vertex(-20, -20), s.vertex(20, -20), s.vertex(20, 0), s.vertex(0, 0), s.vertex(0, 20),
            s.vertex(-20, 20)},
           inside, s.solid_texture(64, 64, WALL_COLOUR));
    return inside;
}

TEST(RenderScene, ClosedRoomLeavesNoPixelUnfilled) {
    Scene s;
    l_room(s);
    struct Size {
        int w, h;
    } sizes[] = {{320, 200}, {321, 201}, {64, 48}, {640, 400}, {1024, 768}, {1280, 800}};
    for (Size size : sizes) {
        init_renderer(size.w, size.h);
        for (int i = 0; i < 24; ++i) {
            const double x = -15 + (i % 4) * 3.3, y = -15 + (i % 6) * 2.1 + (i % 4);
            const View v = make_view(x, y, 1 + (i % 5) * 2, i * 0.37);
            const std::vector<Pixel> f = frame_of(s.world(), v);
            // Every column, the rightmost one too, shows the room's wall, floor or ceiling.
            for (int r = 0; r < size.h; ++r)
                for (int x_ = 0; x_ < size.w; ++x_) {
                    const Pixel p = f[r * size.w + x_];
                    ASSERT_TRUE(p == WALL_COLOUR || p == FLOOR_COLOUR || p == CEILING_COLOUR)
                        << size.w << "x" << size.h << " view " << i << " at " << x_ << "," << r
                        << ": " << int{p};
                }
        }
    }
}

// Seen from the eye at (2, 0, 5) facing +x: a low block (top at 3) in a room, or a porch of
// ceiling 8 opening onto a room of ceiling 20; with `pillar`, a tall pillar just beyond the
// block or the porch's edge.
void near_edge_scene(Scene& s, bool porch, bool pillar) {
    Texture* wall = s.solid_texture(64, 64, WALL_COLOUR);
    Region* room = s.region(0, 20, s.solid_texture(64, 64, FLOOR_COLOUR),
                            s.solid_texture(64, 64, CEILING_COLOUR));
    Region* solid = s.region(0, 0, nullptr, nullptr);
    if (porch) {
        Region* low = s.region(0, 8, s.solid_texture(64, 64, FLOOR_COLOUR),
                               s.solid_texture(64, 64, FAR_CEILING_COLOUR));
        Vertex *a = s.vertex(0, -30), *b = s.vertex(10, -30), *c = s.vertex(60, -30),
               *d = s.vertex(60, 30), *e = s.vertex(10, 30), *f = s.vertex(0, 30);
        s.wall(a, b, low, solid, wall);
        s.wall(e, f, low, solid, wall);
        s.wall(f, a, low, solid, wall);
        s.wall(b, e, low, room, wall);
        s.wall(b, c, room, solid, wall);
        s.wall(c, d, room, solid, wall);
        s.wall(d, e, room, solid, wall);
    } else {
        s.room({s.vertex(0, -30), s.vertex(60, -30), s.vertex(60, 30), s.vertex(0, 30)}, room,
               wall);
        Region* top = s.region(3, 20, s.solid_texture(64, 64, FAR_FLOOR_COLOUR), nullptr);
        Vertex* q[] = {s.vertex(10, -3), s.vertex(10, 3), s.vertex(14, 3), s.vertex(14, -3)};
        for (int i = 0; i < 4; ++i)
            s.wall(q[i], q[(i + 1) % 4], room, top, wall);
    }
    if (!pillar) return;
    const double x = porch ? 12 : 16;
    Vertex* p[] = {s.vertex(x, -2), s.vertex(x, 2), s.vertex(x + 2, 2), s.vertex(x + 2, -2)};
    for (int i = 0; i < 4; ++i)
        s.wall(p[i], p[(i + 1) % 4], room, solid, s.solid_texture(64, 64, FAR_WALL_COLOUR));
}

TEST(RenderScene, NothingBeyondAnEdgeIsDrawnOverTheNearFloorOrCeiling) {
    // The block's top hides the foot of what stands behind it, as the porch's ceiling hides the
    // head of what stands beyond its edge: the pillar may not take any of their pixels.
    for (bool porch : {false, true}) {
        const Pixel near = porch ? FAR_CEILING_COLOUR : FAR_FLOOR_COLOUR;
        init_renderer(320, 200);
        const View v = make_view(2, 0, 5, 0);
        Scene open, behind;
        near_edge_scene(open, porch, false);
        near_edge_scene(behind, porch, true);
        const std::vector<Pixel> without = frame_of(open.world(), v);
        const std::vector<Pixel> with = frame_of(behind.world(), v);
        ASSERT_GT(count(without, near), 0) << porch;
        ASSERT_GT(count(with, FAR_WALL_COLOUR), 0) << porch;
        // The row on the edge itself goes to what lies beyond, as at every window's edge.
        std::vector<int> taken(320, 0);
        for (size_t i = 0; i < without.size(); ++i)
            taken[i % 320] += without[i] == near && with[i] != near;
        const int most = *std::max_element(taken.begin(), taken.end());
        EXPECT_LE(most, 1) << (porch ? "porch ceiling" : "block top") << " rows drawn over";
    }
}

TEST(RenderScene, AFullTurnGivesTheSameFrame) {
    Scene s;
    l_room(s);
    Texture* sky = s.texture(256, 64, [](int c, int r) { return (c + r) % 200; });
    // A sky wall across the room's open corner, seen from inside.
    s.world().walls[2].texture = sky;
    s.world().walls[2].sky = true;
    s.world().walls[2].xscale = 256 << 16;
    init_renderer(320, 200);
    for (double angle : {0.0, 0.4, 2.5}) {
        View v = make_view(-10, -10, 5, angle);
        const std::vector<Pixel> once = frame_of(s.world(), v);
        v.angle += TURN;
        EXPECT_EQ(frame_of(s.world(), v), once) << angle;
    }
}

TEST(RenderScene, AFrameDoesNotDependOnTheFramesBefore) {
    // Patterned floors at three heights (room, block top, a sunken pit) and ceilings at two,
    // so that rows show several heights in a frame; each view drawn again after the others,
    // in another order, gives the frame it gave first.
    Scene s;
    auto pattern = [&s](int side, int seed) {
        return s.texture(side, side,
                         [seed](int c, int r) { return (c * 7 + r * 13 + seed) % 250; });
    };
    Region* room = s.region(0, 20, pattern(64, 1), pattern(128, 2));
    s.room({s.vertex(-40, -40), s.vertex(40, -40), s.vertex(40, 40), s.vertex(-40, 40)}, room,
           s.solid_texture(64, 64, WALL_COLOUR));
    Region* top = s.region(3, 12, pattern(128, 3), pattern(64, 4));
    Vertex* q[] = {s.vertex(10, -3), s.vertex(10, 3), s.vertex(14, 3), s.vertex(14, -3)};
    for (int i = 0; i < 4; ++i)
        s.wall(q[i], q[(i + 1) % 4], room, top, s.solid_texture(64, 64, WALL_COLOUR));
    Region* pit = s.region(-4, 20, pattern(64, 5), pattern(128, 2));
    Vertex* p[] = {s.vertex(-20, 5), s.vertex(-20, 15), s.vertex(-10, 15), s.vertex(-10, 5)};
    for (int i = 0; i < 4; ++i)
        s.wall(p[i], p[(i + 1) % 4], room, pit, s.solid_texture(64, 64, WALL_COLOUR));
    init_renderer(320, 200);
    std::vector<View> views;
    for (int i = 0; i < 8; ++i)
        views.push_back(make_view(-5 + i % 3, -2, 2 + (i & 1) * 3, i * 0.8));
    std::vector<std::vector<Pixel>> first;
    for (const View& v : views)
        first.push_back(frame_of(s.world(), v));
    for (size_t i = views.size(); i-- > 0;)
        EXPECT_EQ(frame_of(s.world(), views[i]), first[i]) << i;
}

TEST(RenderScene, SkyShowsColumnZeroAtAWholeTurn) {
    Scene s;
    Region* open = s.region(0, 1000, s.solid_texture(64, 64, FLOOR_COLOUR), nullptr);
    // Texture column 0 (the picture's right edge) in colour 1, the last column in 2.
    Texture* sky = s.texture(256, 64, [](int c, int) { return c == 0 ? 1 : c == 255 ? 2 : 3; });
    Vertex* a = s.vertex(50, -50);
    Vertex* b = s.vertex(50, 50);
    s.room({s.vertex(-50, -50), a, b, s.vertex(-50, 50)}, open,
           s.solid_texture(64, 64, WALL_COLOUR));
    Wall& w = s.world().walls[1];
    w.texture = sky;
    w.sky = true;
    w.xscale = 256 << 16; // the picture once around the horizon
    w.yscale = 64 << 16;
    init_renderer(320, 200);
    for (fixed angle : {fixed{0}, TURN, 2 * TURN}) {
        View v = make_view(0, 0, 5, 0);
        v.angle = angle;
        const Framebuffer* fb = render_world(s.world(), v);
        // Column index 160 looks straight ahead (ray angle a whole turn): screen x 159.
        const int row = 90;
        EXPECT_EQ(fb->pixels[row * 320 + 159], 1) << angle;
        EXPECT_EQ(fb->pixels[row * 320 + 160], 2) << angle; // just right of it: the last column
    }
}

struct TwoRooms {
    Scene s;
    // Room A (x -20..0) and room B (x 0..20), joined at x = 0 by a portal 8 wide with a step
    // up of 1 into B and B's ceiling 2 lower.
    TwoRooms() {
        Texture* wall = s.solid_texture(64, 64, WALL_COLOUR);
        Region* a = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR),
                             s.solid_texture(64, 64, CEILING_COLOUR));
        Region* b = s.region(1, 8, s.solid_texture(64, 64, FAR_FLOOR_COLOUR),
                             s.solid_texture(64, 64, FAR_CEILING_COLOUR));
        Vertex* c1 = s.vertex(0, -10);
        Vertex* p1 = s.vertex(0, -4);
        Vertex* p2 = s.vertex(0, 4);
        Vertex* c2 = s.vertex(0, 10);
        s.room({s.vertex(-20, -10), c1, p1, p2, c2, s.vertex(-20, 10)}, a, wall);
        s.room({c1, s.vertex(20, -10), s.vertex(20, 10), c2, p2, p1}, b,
               s.solid_texture(64, 64, FAR_WALL_COLOUR));
        // Walls 2 (p1 -> p2, A on its left) and 10 (p2 -> p1, B on its left) form the opening:
        // one portal wall between the rooms, the other removed.
        portal = &s.world().walls[2];
        portal->region2 = b;
        portal->texture = s.solid_texture(64, 64, 7);
        Wall& other = s.world().walls[10];
        other.vertex1 = other.vertex2 = nullptr;
    }
    Wall* portal;
};

TEST(RenderScene, PortalShowsTheFarRoomFromBothSides) {
    TwoRooms t;
    init_renderer(320, 200);
    // From A, looking into B: B's floor, ceiling and walls through the opening, and the portal's
    // step and lintel.
    const std::vector<Pixel> from_a = frame_of(t.s.world(), make_view(-15, 0, 5, 0));
    EXPECT_EQ(count(from_a, 255), 0);
    EXPECT_GT(count(from_a, FAR_FLOOR_COLOUR), 0);
    EXPECT_GT(count(from_a, FAR_CEILING_COLOUR), 0);
    EXPECT_GT(count(from_a, FAR_WALL_COLOUR), 0);
    EXPECT_GT(count(from_a, 7), 0);
    // From B, looking into A (the portal's region2 side): A's floor, ceiling and walls; the step
    // down and the higher ceiling have no faces on this side.
    const std::vector<Pixel> from_b = frame_of(t.s.world(), make_view(15, 0, 6, 3.14159265));
    EXPECT_EQ(count(from_b, 255), 0);
    EXPECT_GT(count(from_b, FLOOR_COLOUR), 0);
    EXPECT_GT(count(from_b, CEILING_COLOUR), 0);
    EXPECT_GT(count(from_b, WALL_COLOUR), 0);
    EXPECT_EQ(count(from_b, 7), 0);
}

TEST(RenderScene, PortalLooksTheSameFromBehind) {
    // The same opening described from the other side (vertices and regions exchanged) draws
    // the same frame.
    TwoRooms t;
    init_renderer(320, 200);
    const View views[] = {make_view(-15, 0, 5, 0), make_view(15, 0, 6, 3.14159265),
                          make_view(-5, 3, 5, 0.5)};
    std::vector<std::vector<Pixel>> before;
    for (const View& v : views)
        before.push_back(frame_of(t.s.world(), v));
    std::swap(t.portal->vertex1, t.portal->vertex2);
    std::swap(t.portal->region1, t.portal->region2);
    for (size_t i = 0; i < std::size(views); ++i)
        EXPECT_EQ(frame_of(t.s.world(), views[i]), before[i]) << "view " << i;
}
} // namespace

namespace {
// Two closed rooms side by side, each with its own wall on the line x = 0 between them; the
// outside is solid with textures of its own that must never show.
void back_to_back(Scene& s, bool east_first) {
    Texture* wall = s.solid_texture(64, 64, WALL_COLOUR);
    Region* solid = s.region(0, 0, s.solid_texture(64, 64, 11), s.solid_texture(64, 64, 12));
    Region* west = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR),
                            s.solid_texture(64, 64, CEILING_COLOUR));
    Region* east = s.region(0, 10, s.solid_texture(64, 64, FAR_FLOOR_COLOUR),
                            s.solid_texture(64, 64, FAR_CEILING_COLOUR));
    Vertex* n = s.vertex(0, 10);
    Vertex* m = s.vertex(0, -10);
    auto west_room = [&] {
        Vertex* a = s.vertex(-20, -10);
        Vertex* b = s.vertex(-20, 10);
        s.wall(a, m, west, solid, wall);
        s.wall(m, n, west, solid, wall);
        s.wall(n, b, west, solid, wall);
        s.wall(b, a, west, solid, wall);
    };
    auto east_room = [&] {
        Vertex* a = s.vertex(20, -10);
        Vertex* b = s.vertex(20, 10);
        s.wall(m, a, east, solid, wall);
        s.wall(a, b, east, solid, wall);
        s.wall(b, n, east, solid, wall);
        s.wall(n, m, east, solid, wall);
    };
    if (east_first) {
        east_room();
        west_room();
    } else {
        west_room();
        east_room();
    }
}

TEST(RenderScene, BackToBackWallsHideTheNeighbour) {
    for (bool east_first : {false, true}) {
        Scene s;
        back_to_back(s, east_first);
        init_renderer(320, 200);
        for (const View& v : {make_view(-15, 0, 5, 0), make_view(15, 0, 5, 3.14159265)}) {
            const std::vector<Pixel> f = frame_of(s.world(), v);
            EXPECT_EQ(count(f, 11) + count(f, 12), 0) << east_first;
            EXPECT_EQ(count(f, 255), 0) << east_first;
            EXPECT_GT(count(f, WALL_COLOUR), 320 * 20);
        }
    }
}
} // namespace
