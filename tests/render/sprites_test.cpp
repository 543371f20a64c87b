// Object sprites: faces, projection, the active object list and drawing inside the window.
#include "render/pipeline.h"
#include "render/view.h"
#include "scene.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
int count_pixels(const Framebuffer& fb, Pixel value) {
    int n = 0;
    for (int i = 0; i < fb.width * fb.height; ++i)
        n += fb.pixels[i] == value;
    return n;
}

std::vector<Pixel> frame_of(World& world, const View& view) {
    const Framebuffer* fb = render_world(world, view);
    return {fb->pixels, fb->pixels + fb->width * fb->height};
}

TEST(RenderSprites, ChooseFace) {
    Scene s;
    Texture* t = s.solid_texture(16, 16, SPRITE_COLOUR);
    Object* me = s.object(0, 0, 0, 1, 1, t, 1.0);
    s.world().controlled = me;
    struct Case {
        double difference; // my facing minus the object's
        int face;
    } cases[] = {{0, 0}, {-1.5707963268, 6}, {0.39, 0}, {0.40, 1}, {3.1415926536, 4}, {-0.39, 0}};
    for (const Case& c : cases) {
        Object* o = s.object(5, 0, 0, 1, 1, t, 1.0 - c.difference);
        EXPECT_EQ(choose_face(*o), c.face) << c.difference;
    }
}

TEST(RenderSprites, MissingFaceSkipsOnlyThatObject) {
    Scene s;
    Texture* t = s.solid_texture(16, 16, SPRITE_COLOUR);
    Object* blind = s.object(10, 0, 0, 2, 2, t);
    blind->pixmaps[0] = nullptr;
    s.object(10, 1, 0, 2, 2, t);
    init_renderer(320, 200);
    project_scene(s.world(), make_view(0, 0, 1, 0));
    int starts = 0;
    for (int c = 0; c <= 320; ++c)
        starts += render_state().object_starts.count(c);
    EXPECT_EQ(starts, 1);
}

TEST(RenderSprites, ObjectAtTheNearPlaneIsNotProjected) {
    for (double depth : {1.0 + 1.0 / 256, 1.0, 0.5, -3.0}) {
        Scene s;
        s.object(depth, 0, 0, 0.1, 1, s.solid_texture(16, 16, SPRITE_COLOUR));
        init_renderer(320, 200);
        project_scene(s.world(), make_view(0, 0, 1, 0));
        int starts = 0;
        for (int c = 0; c <= 320; ++c)
            starts += render_state().object_starts.count(c);
        EXPECT_EQ(starts, 0) << depth;
    }
    // Just beyond that it is.
    Scene s;
    s.object(1.0 + 2.0 / 256, 0, 0, 0.1, 1, s.solid_texture(16, 16, SPRITE_COLOUR));
    project_scene(s.world(), make_view(0, 0, 1, 0));
    int starts = 0;
    for (int c = 0; c <= 320; ++c)
        starts += render_state().object_starts.count(c);
    EXPECT_EQ(starts, 1);
}

TEST(RenderSprites, HalfOffTheRightEdgeStartsMidPicture) {
    Scene s;
    // At depth 20 the right edge is at lateral -20 (tan 1.0); a picture 8 wide centred there.
    Object* o = s.object(20, -20, 0, 8, 4, s.solid_texture(64, 16, SPRITE_COLOUR));
    init_renderer(320, 200);
    project_scene(s.world(), make_view(0, 0, 1, 0));
    const RenderState& st = render_state();
    ASSERT_EQ(st.object_starts.count(0), 1);
    EXPECT_EQ(st.object_starts.at(0)[0].object, o);
    EXPECT_NEAR(st.object_starts.at(0)[0].texture_start / 65536.0, 0.5, 0.05);
    insert_objects(0);
    ASSERT_EQ(render_state().active_object_count, 1);
    EXPECT_NEAR(render_state().active_objects[0].texture_position / 65536.0, 32, 3);
}

// A room with the eye at (-15, 0, 5) facing +x.
struct Room {
    Scene s;
    Room() {
        Region* inside = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR),
                                  s.solid_texture(64, 64, CEILING_COLOUR));
        s.room({s.vertex(-20, -20), s.vertex(20, -20), s.vertex(20, 20), s.vertex(-20, 20)}, inside,
               s.solid_texture(64, 64, WALL_COLOUR));
    }
    View view = make_view(-15, 0, 5, 0);
};

TEST(RenderSprites, TransparentTexelsShowWhatIsBehind) {
    Room room;
    init_renderer(320, 200);
    const std::vector<Pixel> empty = frame_of(room.s.world(), room.view);
    // Picture columns 0..31 (its right half) transparent.
    room.s.object(0, 0, 0, 6, 8,
                  room.s.texture(64, 64, [](int c, int) { return c < 32 ? 255 : SPRITE_COLOUR; }));
    const std::vector<Pixel> with = frame_of(room.s.world(), room.view);
    int drawn = 0, min_x = 320, max_x = -1;
    for (size_t i = 0; i < with.size(); ++i) {
        if (with[i] == empty[i]) continue;
        ASSERT_EQ(with[i], SPRITE_COLOUR);
        ++drawn;
        min_x = std::min<int>(min_x, i % 320);
        max_x = std::max<int>(max_x, i % 320);
    }
    EXPECT_GT(drawn, 0);
    // Only the left half of the picture shows: it ends at the screen's centre.
    EXPECT_NEAR(max_x, 159, 2);
    EXPECT_GT(max_x - min_x, 10);
}

TEST(RenderSprites, LaterInsertedOfEqualDepthIsDrawnOver) {
    Room room;
    Object* first = room.s.object(0, 0, 0, 4, 6, room.s.solid_texture(16, 16, SPRITE_COLOUR));
    room.s.object(0, 0, 0, 4, 6, room.s.solid_texture(16, 16, FAR_WALL_COLOUR));
    // The world's list holds the second object first, so `first` starts later in each column,
    // goes in front of the other at equal depth, and is drawn last.
    ASSERT_EQ(room.s.world().objects->next->next->data, first);
    init_renderer(320, 200);
    const Framebuffer* fb = render_world(room.s.world(), room.view);
    EXPECT_GT(count_pixels(*fb, SPRITE_COLOUR), 0);
    EXPECT_EQ(count_pixels(*fb, FAR_WALL_COLOUR), 0);
}

TEST(RenderSprites, WidePicturesSpreadAcrossTheObject) {
    // Picture columns in the first half one colour, the rest another: both halves show, side
    // by side, whatever the picture's width.
    for (int width : {64, 100, 16384, 30000}) {
        Room room;
        room.s.object(0, 0, 0, 6, 8, room.s.texture(width, 16, [width](int c, int) {
            return c < width / 2 ? SPRITE_COLOUR : FAR_WALL_COLOUR;
        }));
        init_renderer(320, 200);
        const Framebuffer* fb = render_world(room.s.world(), room.view);
        int first = 0, second = 0;
        for (int x = 0; x < 320; ++x) {
            first += fb->pixels[100 * 320 + x] == SPRITE_COLOUR;
            second += fb->pixels[100 * 320 + x] == FAR_WALL_COLOUR;
        }
        EXPECT_NEAR(first, second, 2) << width;
        EXPECT_GT(first, 20) << width;
    }
}

TEST(RenderSprites, HeadRowsShowTheTopOfThePicture) {
    // The picture's bottom row is the foot's colour, the rest another: the foot's colour must
    // not turn up again above the head, where the rows end a little past the picture's top.
    struct Case {
        double x, height;
        int texels; // picture height
    } cases[] = {
        {-5.38, 1, 16}, {-3.84, 1, 16}, {6.8, 2.5, 256}, {-3.7, 7.5, 256}, {0.5, 8.5, 256}};
    for (const Case& c : cases) {
        Room room;
        room.s.object(c.x, 0, 0.3, 2, c.height, room.s.texture(16, c.texels, [](int, int r) {
            return r == 0 ? FAR_WALL_COLOUR : SPRITE_COLOUR;
        }));
        init_renderer(320, 200);
        const Framebuffer* fb = render_world(room.s.world(), room.view);
        int columns = 0, feet_on_top = 0;
        for (int x = 0; x < 320; ++x) {
            for (int row = 0; row < 200; ++row) {
                const Pixel p = fb->pixels[row * 320 + x];
                if (p != SPRITE_COLOUR && p != FAR_WALL_COLOUR) continue;
                ++columns;
                feet_on_top += p == FAR_WALL_COLOUR;
                break;
            }
        }
        EXPECT_GT(columns, 0) << c.x << " " << c.height;
        EXPECT_EQ(feet_on_top, 0) << c.x << " " << c.height;
    }
}

// A room seen through a window in its wall at x = 0: the far room's floor is 3 higher and its
// ceiling 3 lower, so the window has a sill and a lintel (colour 7) framing it.
struct WindowScene {
    Scene s;
    View view = make_view(-15, 0, 5, 0);
    WindowScene() {
        Region* near = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR),
                                s.solid_texture(64, 64, CEILING_COLOUR));
        Region* far = s.region(3, 7, s.solid_texture(64, 64, FAR_FLOOR_COLOUR),
                               s.solid_texture(64, 64, FAR_CEILING_COLOUR));
        Vertex* p1 = s.vertex(0, -10);
        Vertex* p2 = s.vertex(0, 10);
        s.room({s.vertex(-20, -10), p1, p2, s.vertex(-20, 10)}, near,
               s.solid_texture(64, 64, WALL_COLOUR));
        Wall& window = s.world().walls[1];
        window.region2 = far;
        window.texture = s.solid_texture(64, 64, 7);
        s.room({p1, s.vertex(20, -10), s.vertex(20, 10), p2}, far,
               s.solid_texture(64, 64, FAR_WALL_COLOUR));
    }
};

// An object beyond the window shows only through it: none of its pixels lies on the window's
// frame or the wall around it.
TEST(RenderSprites, ObjectBehindAWindowShowsOnlyThroughIt) {
    struct Case {
        const char* what;
        double x, z, height;
    } cases[] = {
        {"standing below the sill and reaching above the lintel", 5, -5, 20},
        // Seen from 15.2 away, its foot and head lie inside the rows of the sill's top (row 126)
        // and the lintel's bottom (row 73), seen from 15.
        {"just beyond the window, from the far floor to the far ceiling", 0.2, 3, 4},
    };
    for (const Case& c : cases) {
        WindowScene w;
        init_renderer(320, 200);
        const std::vector<Pixel> empty = frame_of(w.s.world(), w.view);
        w.s.object(c.x, 0, c.z, 4, c.height, w.s.solid_texture(16, 16, SPRITE_COLOUR));
        const std::vector<Pixel> with = frame_of(w.s.world(), w.view);
        int drawn = 0;
        for (size_t i = 0; i < with.size(); ++i) {
            if (with[i] != SPRITE_COLOUR) continue;
            ++drawn;
            EXPECT_NE(empty[i], 7)
                << c.what << ": on the window's frame at x " << i % 320 << " row " << i / 320;
            EXPECT_NE(empty[i], WALL_COLOUR) << c.what;
        }
        EXPECT_GT(drawn, 0) << c.what;
    }
}

// An object just beyond a drop in the floor, or a rise in the ceiling, at x = 0: the near
// room's floor or ceiling, which lies in front of it, hides the part of it seen past its edge.
TEST(RenderSprites, ObjectBeyondAnEdgeIsHiddenByTheNearFloorAndCeiling) {
    struct Case {
        const char* what;
        double far_floor, far_ceiling, z, height;
    } cases[] = {
        {"a floor three lower", -3, 10, -3, 4},
        {"a ceiling six higher", 0, 16, 0, 15},
    };
    for (const Case& c : cases) {
        Scene s;
        Region* near = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR),
                                s.solid_texture(64, 64, CEILING_COLOUR));
        Region* far =
            s.region(c.far_floor, c.far_ceiling, s.solid_texture(64, 64, FAR_FLOOR_COLOUR),
                     s.solid_texture(64, 64, FAR_CEILING_COLOUR));
        Vertex* p1 = s.vertex(0, -10);
        Vertex* p2 = s.vertex(0, 10);
        s.room({s.vertex(-20, -10), p1, p2, s.vertex(-20, 10)}, near,
               s.solid_texture(64, 64, WALL_COLOUR));
        s.world().walls[1].region2 = far;
        s.room({p1, s.vertex(40, -10), s.vertex(40, 10), p2}, far,
               s.solid_texture(64, 64, FAR_WALL_COLOUR));
        const View view = make_view(-15, 0, 5, 0);
        init_renderer(320, 200);
        const std::vector<Pixel> empty = frame_of(s.world(), view);
        s.object(3, 0, c.z, 4, c.height, s.solid_texture(16, 16, SPRITE_COLOUR));
        const std::vector<Pixel> with = frame_of(s.world(), view);
        int drawn = 0, in_front = 0;
        for (size_t i = 0; i < with.size(); ++i) {
            if (with[i] != SPRITE_COLOUR) continue;
            ++drawn;
            in_front += empty[i] == FLOOR_COLOUR || empty[i] == CEILING_COLOUR;
        }
        EXPECT_GT(drawn, 0) << c.what;
        EXPECT_EQ(in_front, 0) << c.what;
    }
}

TEST(RenderSprites, NearObjectReachesTheScreensEdges) {
    Room room;
    // Three units ahead: its foot lies far below the screen's bottom, its head above its top.
    room.s.object(-12, 0, 0, 2, 10, room.s.solid_texture(16, 16, SPRITE_COLOUR));
    init_renderer(320, 200);
    const Framebuffer* fb = render_world(room.s.world(), room.view);
    for (int row : {0, 100, 199})
        EXPECT_EQ(fb->pixels[row * 320 + 160], SPRITE_COLOUR) << "row " << row;
}

TEST(RenderSprites, NearObjectCoversWideViews) {
    // One object across the whole view: a sprite record in every column, more than a frame's
    // thousand at these widths.
    for (int width : {1280, 1920, 4096}) {
        Room room;
        room.s.object(-12, 0, 0, 20, 10, room.s.solid_texture(16, 16, SPRITE_COLOUR));
        init_renderer(width, 200);
        const Framebuffer* fb = render_world(room.s.world(), room.view);
        for (int x : {0, width / 2, width - 1})
            EXPECT_EQ(fb->pixels[100 * width + x], SPRITE_COLOUR) << width << " at x " << x;
    }
}

TEST(RenderSprites, ObjectsPastTheLeftEdgeAreAllProjected) {
    // Twelve objects half past the left edge (slope 1.0) at depths 3 to 14: each starts in a
    // column of its own, and all of them reach the last column.
    Scene s;
    for (int d = 3; d <= 14; ++d)
        s.object(d, d, 0, 2, 4, s.solid_texture(16, 16, SPRITE_COLOUR));
    init_renderer(320, 200);
    project_scene(s.world(), make_view(0, 0, 1, 0));
    int starts = 0;
    for (int c = 0; c <= 320; ++c) {
        ASSERT_LE(render_state().object_starts.count(c), 1) << c;
        starts += render_state().object_starts.count(c);
    }
    EXPECT_EQ(starts, 12);
}

TEST(RenderSprites, CrowdsStayWithinTheLists) {
    Room room;
    Texture* t = room.s.solid_texture(16, 16, SPRITE_COLOUR);
    // 120 objects, 15 of them sharing each start column.
    for (int i = 0; i < 120; ++i)
        room.s.object(-5 + (i % 15) * 0.5, -2 + (i / 15) * 0.01, 0, 1, 3, t);
    init_renderer(320, 200);
    render_world(room.s.world(), room.view);
    const RenderState& st = render_state();
    for (int c = 0; c <= 320; ++c) {
        EXPECT_LE(st.object_starts.count(c), OBJECT_LIST_CAPACITY);
        EXPECT_LE(st.object_ends.count(c), OBJECT_LIST_CAPACITY);
    }
    EXPECT_LE(st.sprite_count, SPRITE_RECORD_CAPACITY);
    EXPECT_GT(count_pixels(st.framebuffer, SPRITE_COLOUR), 0);
}
} // namespace
