// The view, the per-frame tables, transformation, clipping and projection of walls.
#include "render/pipeline.h"
#include "render/spans.h"
#include "render/view.h"
#include "render/view_space.h"
#include "scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {
TEST(RenderView, NewViewRefusesHalfTurnOrMore) {
    EXPECT_EQ(new_view(205887), nullptr);
    EXPECT_EQ(new_view(300000), nullptr);
    auto v = new_view(102943);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->fov, 102943);
    EXPECT_EQ(v->tan_half_fov, 65535);
    EXPECT_EQ(v->near, 65536);
}

TEST(RenderView, FrameTablesForTheDefaultView) {
    init_renderer(320, 200);
    render_frame_tables(make_view(0, 0, 0, 0));
    const FrameTables& t = render_state().tables;
    EXPECT_EQ(t.column_step, 409);
    EXPECT_EQ(t.row_step, 327);
    EXPECT_EQ(t.sin_a, 0);
    EXPECT_EQ(t.cos_a, 65536);
    EXPECT_EQ(t.ray_cos, 409);
    EXPECT_EQ(t.column_cos[0], -160 * 409);
    EXPECT_EQ(t.row_ratio[0], 100 * 327);
    EXPECT_EQ(t.row_ratio[199], -99 * 327);
}

TEST(RenderView, SlopesProjectToColumns) {
    struct Case {
        fixed slope;
        int32_t column;
    } cases[] = {{0, 160}, {65535, 319}, {-65535, 0}, {65535 / 2, 239}};
    for (const Case& c : cases)
        EXPECT_EQ(column_of_slope(c.slope, 409, 320), c.column) << c.slope;
}

TEST(RenderView, WidestViewInOneOrTwoColumnsSplitsAtTheCentre) {
    // The widest view there is: its half-width tangent, and so the step across one or two
    // columns, is the largest fixed value.
    View v = make_view(0, 0, 0, 0);
    v.fov = 205886;
    v.tan_half_fov = new_view(v.fov)->tan_half_fov;
    for (int32_t width : {1, 2}) {
        init_renderer(width, 2);
        render_frame_tables(v);
        const fixed step = render_state().tables.column_step;
        EXPECT_EQ(column_of_slope(to_fixed(0.5), step, width), width >> 1) << width;
        EXPECT_EQ(column_of_slope(to_fixed(-0.5), step, width), (width >> 1) - 1) << width;
    }
}

TEST(RenderView, TransformPutsFacingDirectionAtDepth) {
    Scene s;
    Vertex* ahead = s.vertex(10, 0);
    Vertex* left = s.vertex(0, 4);
    init_renderer(320, 200);
    // Facing +y: a point on +y is straight ahead, one on +x is to the right.
    View v = make_view(0, -10, 0, 1.5707963268);
    project_scene(s.world(), v);
    EXPECT_NEAR(from_fixed(left->depth), 14, 0.001);
    EXPECT_NEAR(from_fixed(left->lateral), 0, 0.001);
    EXPECT_NEAR(from_fixed(ahead->depth), 10, 0.001);
    EXPECT_NEAR(from_fixed(ahead->lateral), -10, 0.001);
    EXPECT_NEAR(from_fixed(ahead->slope), -1, 0.001);
}

// The run form of the transform gives exactly what transform_vertex gives, fields it leaves
// alone included, for the frames render_frame_tables makes and for tables and views anywhere in
// range (where it falls back on transform_vertex).
TEST(RenderView, TransformedRunsMatchOneVertexAtATime) {
    std::mt19937 random(20261221);
    auto any = [&random] { return static_cast<fixed>(random()); };
    auto pick = [&random](std::initializer_list<fixed> values) {
        return values.begin()[random() % values.size()];
    };
    for (int trial = 0; trial < 400; ++trial) {
        View view = make_view(0, 0, 0, 0);
        FrameTables t;
        if (trial % 2 == 0) {
            const int32_t width = pick({1, 2, 3, 320, 321, 640, 1280});
            init_renderer(width, 200);
            view.angle = trial % 8 == 0 ? pick({0, 102943, 205887, -102943}) : any() % 411774;
            view.x = any() >> (random() % 32);
            view.y = any() >> (random() % 32);
            render_frame_tables(view);
            t = render_state().tables;
        } else {
            t.sin_a = pick({0, 65536, -65536, 65535, -65535, any() % 65537, any()});
            t.cos_a = pick({0, 65536, -65536, 65535, -65535, any() % 65537, any()});
            t.column_step = pick({0, 1, 409, INT32_MAX - 1, INT32_MAX, any() & INT32_MAX});
            t.width = pick({1, 2, 320, 1280});
            view.x = pick({0, INT32_MIN, INT32_MAX, any()});
            view.y = pick({0, INT32_MIN, INT32_MAX, any()});
            view.near = pick({65536, 1, 0, -65536, (1 << 17) - 1, 1 << 17, any()});
            view.tan_half_fov = pick({65535, 0, 1, INT32_MAX - 1, INT32_MAX, any() & INT32_MAX});
        }
        std::vector<Vertex> run(60 + trial % 5), one(run.size());
        for (size_t i = 0; i < run.size(); ++i) {
            Vertex& v = run[i];
            const int shift = static_cast<int>(random() % 32);
            v.x = i % 8 == 0 ? pick({INT32_MIN, INT32_MAX, view.x})
                             : wrap_add(view.x, any() >> shift);
            v.y = i % 8 == 1 ? pick({INT32_MIN, INT32_MAX, view.y})
                             : wrap_add(view.y, any() >> shift);
            v.depth = any();
            v.lateral = any();
            v.slope = any();
            v.column = any();
            v.z = any();
            one[i] = v;
            transform_vertex(one[i], t, view);
        }
        VertexTurn(t, view).run(run.data(), static_cast<int32_t>(run.size()));
        for (size_t i = 0; i < run.size(); ++i) {
            const Vertex &a = run[i], &b = one[i];
            ASSERT_TRUE(a.depth == b.depth && a.lateral == b.lateral && a.slope == b.slope &&
                        a.column == b.column && a.z == b.z)
                << "trial " << trial << " vertex " << i << " at " << a.x << ", " << a.y;
            // A column on the screen exactly for the vertices in the view, -1 for the others.
            ASSERT_EQ(b.column, in_view(b, view) ? std::clamp(b.column, 0, t.width - 1) : -1)
                << "trial " << trial << " vertex " << i;
        }
    }
}

TEST(RenderClip, NearClipCutsAtDepthOne) {
    // From depth 0.5, lateral 0 to depth 2.5, lateral 2: cut where depth is 1.0.
    WallEnds e{to_fixed(0.5), 0, 0, to_fixed(2.5), to_fixed(2), to_fixed(0.8)};
    ASSERT_TRUE(clip_wall(e, 65535, 65536));
    EXPECT_EQ(e.d1, 65536);
    EXPECT_NEAR(from_fixed(e.s1), 0.5, 0.001);
    EXPECT_EQ(e.s1, e.l1);
    EXPECT_EQ(e.d2, to_fixed(2.5));
}

TEST(RenderClip, WallsThatCannotBeSeen) {
    struct Case {
        const char* what;
        WallEnds ends;
    } cases[] = {
        {"behind", {to_fixed(0.5), 0, 0, to_fixed(0.2), 65536, 0}},
        {"depth changes by 255 across the near plane", {65536 - 100, 0, 0, 65536 + 155, 0, 0}},
        {"beyond the left edge", {65536 * 4, 65536 * 8, 65536 * 2, 65536 * 8, 65536 * 12, 98304}},
        {"beyond the right edge",
         {65536 * 4, -65536 * 8, -65536 * 2, 65536 * 8, -65536 * 12, -98304}},
    };
    for (Case& c : cases)
        EXPECT_FALSE(clip_wall(c.ends, 65535, 65536)) << c.what;
    // 256 or more across the near plane is cut, not dropped.
    WallEnds kept{65536 - 100, 0, 0, 65536 + 156, 0, 0};
    EXPECT_TRUE(clip_wall(kept, 65535, 65536));
}

TEST(RenderClip, SideClipMovesEndsOntoTheEdges) {
    // A wall at depth 4 from lateral -8 to 8: both ends move to the edges at depth 4.
    WallEnds e{65536 * 4, -65536 * 8, -65536 * 2, 65536 * 4, 65536 * 8, 65536 * 2};
    ASSERT_TRUE(clip_wall(e, 65535, 65536));
    EXPECT_EQ(e.s1, -65535);
    EXPECT_EQ(e.s2, 65535);
    EXPECT_NEAR(from_fixed(e.d1), 4, 0.01);
    EXPECT_NEAR(from_fixed(e.d2), 4, 0.01);
}

int32_t total(const ColumnList<WallStart, WALL_LIST_CAPACITY>& list, int32_t columns) {
    int32_t n = 0;
    for (int32_t c = 0; c < columns; ++c)
        n += list.count(c);
    return n;
}

TEST(RenderProject, WallsThatAddNothing) {
    Scene s;
    Texture* t = s.solid_texture(64, 64, WALL_COLOUR);
    Region* r = s.region(0, 10, nullptr, nullptr);
    // Eye at the origin facing +x.
    s.wall(s.vertex(-5, 3), s.vertex(-5, -3), r, r, t);        // behind
    s.wall(s.vertex(5, 10), s.vertex(8, 20), r, r, t);         // beyond the left edge
    s.wall(s.vertex(1000, 0), s.vertex(1000, 0.001), r, r, t); // within one column
    init_renderer(320, 200);
    project_scene(s.world(), make_view(0, 0, 5, 0));
    EXPECT_EQ(total(render_state().wall_starts, 321), 0);
}

TEST(RenderProject, ReversedFromEachSide) {
    Scene s;
    Texture* t = s.solid_texture(64, 64, WALL_COLOUR);
    Region* r = s.region(0, 10, nullptr, nullptr);
    // At x = 10 from y = -2 (right of an eye facing +x) to y = 2 (left).
    Wall* w = s.wall(s.vertex(10, -2), s.vertex(10, 2), r, r, t);
    init_renderer(320, 200);
    project_scene(s.world(), make_view(0, 0, 5, 0));
    const RenderState& st = render_state();
    int32_t c1 = -1, c2 = -1;
    for (int32_t c = 0; c <= 320; ++c) {
        if (st.wall_starts.count(c)) c1 = c;
        if (st.wall_ends.count(c)) c2 = c;
    }
    ASSERT_GE(c1, 0);
    EXPECT_EQ(st.wall_starts.at(c1)[0].wall, w);
    EXPECT_EQ(st.wall_starts.at(c1)[0].reversed, 0);
    EXPECT_LT(c1, 160);
    EXPECT_GT(c2, 160);
    // Seen from x = 20 facing -x, the eye is on region2's side.
    project_scene(s.world(), make_view(20, 0, 5, 3.14159265));
    int seen = 0;
    for (int32_t c = 0; c <= 320; ++c) {
        if (!st.wall_starts.count(c)) continue;
        ++seen;
        EXPECT_EQ(st.wall_starts.at(c)[0].reversed, 1);
    }
    EXPECT_EQ(seen, 1);
}

TEST(RenderProject, FullColumnDropsTheWholeWall) {
    Scene s;
    Texture* t = s.solid_texture(64, 64, WALL_COLOUR);
    Region* r = s.region(0, 10, nullptr, nullptr);
    // 35 walls sharing their start and end columns: 30 fit, the others are dropped whole.
    for (int i = 0; i < 35; ++i) {
        const double x = 10 + i;
        s.wall(s.vertex(x, -0.2 * x), s.vertex(x, 0.2 * x), r, r, t);
    }
    init_renderer(320, 200);
    project_scene(s.world(), make_view(0, 0, 5, 0));
    const RenderState& st = render_state();
    int32_t starts = 0, ends = 0;
    for (int32_t c = 0; c <= 320; ++c) {
        EXPECT_LE(st.wall_starts.count(c), WALL_LIST_CAPACITY);
        starts += st.wall_starts.count(c);
        ends += st.wall_ends.count(c);
    }
    EXPECT_EQ(starts, WALL_LIST_CAPACITY);
    EXPECT_EQ(ends, WALL_LIST_CAPACITY);
    render_world(s.world(), make_view(0, 0, 5, 0)); // and the frame draws without overrunning
}

TEST(RenderProject, WallsPastTheLeftEdgeAreAllProjected) {
    Scene s;
    Texture* t = s.solid_texture(64, 64, WALL_COLOUR);
    Region* r = s.region(0, 10, nullptr, nullptr);
    // 35 walls from slopes 0.2 to 0.88 on to beyond the left edge: each starts in a column of
    // its own, and all of them end in the last.
    for (int i = 0; i < 35; ++i) {
        const double x = 10 + i;
        s.wall(s.vertex(x, (0.2 + 0.02 * i) * x), s.vertex(x, 3 * x), r, r, t);
    }
    init_renderer(320, 200);
    project_scene(s.world(), make_view(0, 0, 5, 0));
    int32_t starts = 0;
    for (int32_t c = 0; c <= 320; ++c) {
        ASSERT_LE(render_state().wall_starts.count(c), 1) << c;
        starts += render_state().wall_starts.count(c);
    }
    EXPECT_EQ(starts, 35);
}

TEST(RenderSpans, ClearFramebuffer) {
    Framebuffer* fb = init_renderer(7, 3);
    std::fill(fb->pixels, fb->pixels + 21, 9);
    clear_framebuffer(*fb);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(fb->pixels[i], 255) << i;
}
} // namespace
