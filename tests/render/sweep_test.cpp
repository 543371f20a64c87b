// The column sweep: the active wall list and the column records.
#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/view.h"
#include "scene.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace {
int count_pixels(const Framebuffer& fb, Pixel value) {
    int n = 0;
    for (int i = 0; i < fb.width * fb.height; ++i)
        n += fb.pixels[i] == value;
    return n;
}

// A square room of side 2 * half around the origin.
Region* square_room(Scene& s, double half, double floor, double ceiling) {
    Region* inside = s.region(floor, ceiling, s.solid_texture(64, 64, FLOOR_COLOUR),
                              s.solid_texture(64, 64, CEILING_COLOUR));
    s.room({s.vertex(-half, -half), s.vertex(half, -half), s.vertex(half, half),
            s.vertex(-half, half)},
           inside, s.solid_texture(64, 64, WALL_COLOUR));
    return inside;
}

TEST(RenderSweep, ClosedRoomHasOneWallRecordPerColumn) {
    Scene s;
    square_room(s, 20, 0, 10);
    init_renderer(320, 200);
    for (double angle : {0.0, 0.7, 2.0, 4.4}) {
        render_world(s.world(), make_view(3, -4, 5, angle));
        const RenderState& st = render_state();
        for (int32_t c = 0; c < 320; ++c) {
            const int32_t first = st.column_first_record[c];
            ASSERT_EQ(st.column_first_record[c + 1] - first, 2) << "column " << c;
            EXPECT_NE(st.records[first].wall, nullptr);
            EXPECT_EQ(st.records[first + 1].wall, nullptr);
            // The window is closed after the wall.
            EXPECT_GE(st.records[first + 1].clip_bottom, st.records[first + 1].clip_top);
        }
    }
}

TEST(RenderSweep, PortalWithoutStepsDrawsNothingOfItsOwn) {
    Scene s;
    Texture* wall = s.solid_texture(64, 64, WALL_COLOUR);
    Texture* portal = s.solid_texture(64, 64, 7);
    Region* a = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR), nullptr);
    Region* b = s.region(0, 10, s.solid_texture(64, 64, FAR_FLOOR_COLOUR), nullptr);
    // Two rooms side by side along x, the wall x = 0 between them.
    Vertex* p1 = s.vertex(0, -10);
    Vertex* p2 = s.vertex(0, 10);
    s.room({s.vertex(-20, -10), p1, p2, s.vertex(-20, 10)}, a, wall);
    s.room({p1, s.vertex(20, -10), s.vertex(20, 10), p2}, b, wall);
    // Replace the shared wall's two halves by one portal (region1 a on its left).
    Wall* ab = nullptr;
    Wall* ba = nullptr;
    for (int i = 0; i < s.world().walls.count; ++i) {
        Wall& w = s.world().walls[i];
        if (w.vertex1 == p1 && w.vertex2 == p2) ab = &w;
        if (w.vertex1 == p2 && w.vertex2 == p1) ba = &w;
    }
    ASSERT_TRUE(ab && ba);
    ab->region2 = b;
    ab->texture = portal;
    ba->vertex1 = ba->vertex2 = nullptr; // no second wall
    init_renderer(320, 200);
    const Framebuffer* fb = render_world(s.world(), make_view(-15, 0, 5, 0));
    EXPECT_EQ(count_pixels(*fb, 7), 0);
    EXPECT_GT(count_pixels(*fb, FAR_FLOOR_COLOUR), 0);
    // The sweep goes on behind the portal: two wall records in the middle column.
    const RenderState& st = render_state();
    EXPECT_EQ(st.column_first_record[161] - st.column_first_record[160], 3);
}

// Two regions meeting at x = 10, the far floor `step` units higher.
int step_pixels(double step) {
    Scene s;
    Texture* wall = s.solid_texture(64, 64, WALL_COLOUR);
    Texture* riser = s.solid_texture(64, 64, 9);
    Region* near = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR), nullptr);
    Region* far = s.region(step, 10, s.solid_texture(64, 64, FAR_FLOOR_COLOUR), nullptr);
    Vertex* p1 = s.vertex(10, -4);
    Vertex* p2 = s.vertex(10, 4);
    s.room({s.vertex(-10, -4), p1, p2, s.vertex(-10, 4)}, near, wall);
    Wall& w = s.world().walls[1];
    w.region2 = far;
    w.texture = riser;
    s.room({p1, s.vertex(30, -4), s.vertex(30, 4), p2}, far, wall);
    init_renderer(320, 200);
    return count_pixels(*render_world(s.world(), make_view(0, 0, 5, 0)), 9);
}

TEST(RenderSweep, StepIsDrawnOnlyWhenTallerThan256) {
    // At depth 10 the step's height ratio is step / 10: 0.03 gives 196 (x 65536), 0.05 gives 327.
    EXPECT_EQ(step_pixels(0.03), 0);
    EXPECT_GT(step_pixels(0.05), 0);
    EXPECT_GT(step_pixels(1.0), step_pixels(0.05));
}

TEST(RenderSweep, HeightsFarFromTheEyeDoNotWrap) {
    // A ceiling 195 units above the eye: (h - e) << 8 would wrap in 32 bits.
    Scene s;
    square_room(s, 200, 0, 200);
    init_renderer(320, 200);
    const Framebuffer* fb = render_world(s.world(), make_view(0, 0, 5, 0.3));
    const RenderState& st = render_state();
    for (int32_t c = 0; c < 320; ++c) {
        const ColumnRecord& r = st.records[st.column_first_record[c]];
        EXPECT_GT(r.ceiling1, 0x8000) << c; // above the top of the screen
        EXPECT_LT(r.floor1, 0);
    }
    EXPECT_EQ(count_pixels(*fb, 255), 0);
}

// Vertices in view space for an eye at the origin facing +x: depth x, lateral y.
struct SharedCorner {
    Scene s;
    Texture* t = s.solid_texture(64, 64, WALL_COLOUR);
    Region* r = s.region(0, 10, nullptr, nullptr);
    Vertex* p = s.vertex(10, 0);
};

// Empties the active list and puts `walls` in it, front to back, at inverse depth z.
void set_active_walls(std::initializer_list<Wall*> walls, int32_t z) {
    RenderState& st = render_state();
    reset_active_order(st);
    st.active_wall_count = 0;
    for (Wall* w : walls) {
        ActiveWall& a = *st.active_order[st.active_wall_count++];
        a = ActiveWall{};
        a.wall = w;
        a.z = z;
    }
}

// The k-th active wall, front to back.
Wall* active_wall(int32_t k) {
    const RenderState& st = render_state();
    return st.active_order[k]->wall;
}

// Puts `active` in the active list and inserts `added` at column 200 with the same z;
// returns whether `added` went in front.
bool inserted_in_front(Wall* active, Wall* added) {
    RenderState& st = render_state();
    set_active_walls({active}, 1 << 26);
    st.wall_starts.clear();
    st.wall_starts.add(200, WallStart{added, 1 << 26, 0, 0});
    insert_walls(200);
    EXPECT_EQ(st.active_wall_count, 2);
    return active_wall(0) == added;
}

TEST(RenderSweep, SharedVertexDecidesTheOrder) {
    SharedCorner k;
    // Both walls run left from the shared corner; the one ending nearer the eye is in front.
    Wall* nearer = k.s.wall(k.p, k.s.vertex(9, 5), k.r, k.r, k.t);
    Wall* farther = k.s.wall(k.s.vertex(12, 5), k.p, k.r, k.r, k.t);
    init_renderer(320, 200);
    project_scene(k.s.world(), make_view(0, 0, 5, 0));
    EXPECT_TRUE(inserted_in_front(farther, nearer));
    EXPECT_FALSE(inserted_in_front(nearer, farther));
    EXPECT_EQ(same_side(*k.p, *nearer->vertex2, *farther->vertex1), 0);
    EXPECT_EQ(same_side(*k.p, *farther->vertex1, *nearer->vertex2), 1);
}

TEST(RenderSweep, WithoutSharedVertexNearerZGoesFirst) {
    SharedCorner k;
    Wall* a = k.s.wall(k.s.vertex(9, -1), k.s.vertex(9, 1), k.r, k.r, k.t);
    Wall* b = k.s.wall(k.s.vertex(9.5, -1), k.s.vertex(9.5, 1), k.r, k.r, k.t);
    Wall* c = k.s.wall(k.s.vertex(9.7, -1), k.s.vertex(9.7, 1), k.r, k.r, k.t);
    init_renderer(320, 200);
    project_scene(k.s.world(), make_view(0, 0, 5, 0));
    RenderState& st = render_state();
    set_active_walls({a}, 1000);
    st.wall_starts.clear();
    st.wall_starts.add(5, WallStart{b, 1001, 0, 0}); // nearer by less than W: still in front
    insert_walls(5);
    EXPECT_EQ(active_wall(0), b);
    st.wall_starts.clear();
    st.wall_starts.add(6, WallStart{c, 1000 - 321, 0, 0}); // farther by more than W
    insert_walls(6);
    EXPECT_EQ(active_wall(2), c);
}

// Walls coming and going in random order, several per column, against a plain list kept in the
// same order: walls sharing no vertex go in front of the first entry of smaller z, and equal z
// go behind.
TEST(RenderSweep, ActiveListKeepsTheOrderAsWallsComeAndGo) {
    SharedCorner k;
    std::vector<Wall*> walls;
    for (int i = 0; i < 40; ++i)
        walls.push_back(
            k.s.wall(k.s.vertex(9 + i * 0.1, -1), k.s.vertex(9 + i * 0.1, 1), k.r, k.r, k.t));
    init_renderer(320, 200);
    project_scene(k.s.world(), make_view(0, 0, 5, 0));
    RenderState& st = render_state();
    set_active_walls({}, 0);
    std::vector<std::pair<Wall*, int32_t>> expected;
    std::vector<Wall*> idle = walls;
    std::mt19937 random(5);
    for (int32_t c = 0; c < 2000; ++c) {
        st.wall_starts.clear();
        st.wall_ends.clear();
        const int32_t column = c % 320;
        for (int n = random() % 4; n > 0 && !idle.empty(); --n) {
            const size_t i = random() % idle.size();
            // A few z values only, so that ties and near ties (within W) are common.
            const int32_t z = 1000 + static_cast<int32_t>(random() % 8) * 200 - 700;
            st.wall_starts.add(column, WallStart{idle[i], z, 0, 0});
            auto at = expected.begin();
            while (at != expected.end() && !(z > at->second))
                ++at;
            expected.insert(at, {idle[i], z});
            idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(i));
        }
        insert_walls(column);
        for (int n = random() % 4; n > 0 && !expected.empty(); --n) {
            const size_t i = random() % expected.size();
            st.wall_ends.add(column, expected[i].first);
            idle.push_back(expected[i].first);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
        }
        remove_walls(column);
        ASSERT_EQ(st.active_wall_count, static_cast<int32_t>(expected.size())) << c;
        for (int32_t j = 0; j < st.active_wall_count; ++j) {
            ASSERT_EQ(active_wall(j), expected[j].first) << c << " " << j;
            ASSERT_EQ(st.active_order[j]->z, expected[j].second);
        }
    }
}

// A wall's records across the columns it covers, against the depth and heights stepped column by
// column from where the wall comes in (the heights from the first column it is drawn in), each
// taken >> 8 and bounded by 2^30: random depths, steps, region heights and eye heights, with
// depths that wrap and heights on both sides of the bound.
TEST(RenderSweep, RecordHeightsMatchThoseSteppedColumnByColumn) {
    SharedCorner k;
    Region* near = k.s.region(0, 10, nullptr, nullptr);
    Region* far = k.s.region(0, 10, nullptr, nullptr);
    Wall* w = k.s.wall(k.s.vertex(9, -1), k.s.vertex(9, 1), near, far, k.t);
    init_renderer(320, 200);
    project_scene(k.s.world(), make_view(0, 0, 5, 0));
    RenderState& st = render_state();
    st.active_object_count = 0;
    std::mt19937 random(11);
    auto any = [&](int32_t bound) {
        return static_cast<int32_t>(random() % (2 * static_cast<uint32_t>(bound))) - bound;
    };
    auto bounded = [](int64_t h) {
        h >>= 8;
        return static_cast<fixed>(std::clamp<int64_t>(h, -(int64_t{1} << 30), int64_t{1} << 30));
    };
    const int32_t edges[] = {0, 1, -1, 1 << 30, -(1 << 30), INT32_MAX, INT32_MIN};
    for (int trial = 0; trial < 3000; ++trial) {
        // Heights within 2^30 of the eye: their ratios stay inside 64 bits at any depth.
        const int32_t spread = trial % 3 == 0 ? 1 << 29 : trial % 3 == 1 ? 1 << 20 : 1 << 12;
        View view = make_view(0, 0, 5, 0);
        view.eye_height = any(1 << 29);
        near->floor = view.eye_height + any(spread);
        near->ceiling = view.eye_height + any(spread);
        far->floor = view.eye_height + any(spread);
        far->ceiling = view.eye_height + any(spread);
        const int32_t first = static_cast<int32_t>(random() % 320);
        const int32_t z0 =
            trial % 7 == 0 ? edges[random() % std::size(edges)] : static_cast<int32_t>(random());
        const int32_t dz = trial % 5 == 0 ? static_cast<int32_t>(random()) : any(1 << 22);
        const int32_t reversed = static_cast<int32_t>(random() % 2);
        set_active_walls({}, 0);
        st.wall_starts.clear();
        st.wall_starts.add(first, WallStart{w, z0, dz, reversed});
        insert_walls(first);
        ASSERT_EQ(st.active_wall_count, 1);
        const RegionHeights h = reversed ? region_heights(far, near) : region_heights(near, far);
        const fixed levels[4] = {h.near_floor, h.far_floor, h.far_ceiling, h.near_ceiling};
        int32_t z = z0;
        int64_t height[4] = {}, step[4] = {};
        bool started = false;
        for (int32_t c = first; c < 320; ++c) {
            if (c > first && random() % 3 == 0) {
                // A column the wall is not drawn in: its values step on all the same.
                z = wrap_add(z, dz);
                if (started)
                    for (int i = 0; i < 4; ++i)
                        height[i] += step[i];
                continue;
            }
            st.record_count = 0;
            emit_column(c, view);
            if (!started) {
                for (int i = 0; i < 4; ++i) {
                    height[i] = (static_cast<int64_t>(levels[i]) - view.eye_height) * z /
                                (int64_t{1} << 22);
                    step[i] = (static_cast<int64_t>(levels[i]) - view.eye_height) * dz /
                              (int64_t{1} << 22);
                }
                started = true;
            }
            const ColumnRecord& r = st.records[0];
            ASSERT_EQ(r.wall, w);
            ASSERT_EQ(r.inverse_depth, z >> 14) << trial << " column " << c;
            ASSERT_EQ(r.floor1, bounded(height[0])) << trial << " column " << c;
            ASSERT_EQ(r.floor2, bounded(height[1])) << trial << " column " << c;
            ASSERT_EQ(r.ceiling2, bounded(height[2])) << trial << " column " << c;
            ASSERT_EQ(r.ceiling1, bounded(height[3])) << trial << " column " << c;
            z = wrap_add(z, dz);
            for (int i = 0; i < 4; ++i)
                height[i] += step[i];
        }
    }
}

TEST(RenderSweep, ManyRecordsInOneFrameGrowTheBuffer) {
    // 40 thin pillars in a row across the view: far more records than 3000 at 1280 columns.
    Scene s;
    Texture* t = s.solid_texture(64, 64, WALL_COLOUR);
    Region* open = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR), nullptr);
    Region* low = s.region(0, 3, s.solid_texture(64, 64, FAR_FLOOR_COLOUR), nullptr);
    Region* solid = s.region(0, 0, nullptr, nullptr);
    s.room({s.vertex(-5, -500), s.vertex(500, -500), s.vertex(500, 500), s.vertex(-5, 500)}, open,
           t);
    for (int i = 0; i < 12; ++i) {
        // Lintels at increasing depth: each one a portal into a lower region.
        const double x = 10 + 5 * i;
        Vertex* a = s.vertex(x, -300);
        Vertex* b = s.vertex(x, 300);
        s.wall(a, b, i % 2 ? low : open, i % 2 ? open : low, t);
    }
    (void)solid;
    init_renderer(1280, 800);
    render_world(s.world(), make_view(0, 0, 5, 0));
    const RenderState& st = render_state();
    EXPECT_GT(st.record_count, RESIZED_RECORD_CAPACITY);
    EXPECT_LE(st.record_count, static_cast<int32_t>(st.records.size()));
    EXPECT_EQ(st.column_first_record[1280], st.record_count);
}
// The ray's crossing with a wall, against the formula written with the renderer's saturating
// product and quotient: random ends and rays, and the edges (the 32-bit limits, products and
// quotients that saturate, a zero denominator and one of exactly 256).
TEST(RenderSweep, WallFractionMatchesTheSaturatingFormula) {
    auto formula = [](fixed t, const Vertex& a, const Vertex& b) {
        const fixed den = wrap_add(render_mul(wrap_sub(0, t), wrap_sub(b.depth, a.depth)),
                                   wrap_sub(b.lateral, a.lateral));
        const fixed num = wrap_add(render_mul(wrap_sub(0, t), a.depth), a.lateral);
        if (den > 256) return render_div(num, wrap_sub(0, den));
        if (den < 256) return wrap_sub(65536, render_div(num, wrap_sub(0, den)));
        return 0;
    };
    const fixed edges[] = {0,          1,         -1,        255,           256,
                           257,        65535,     65536,     -65536,        1 << 24,
                           -(1 << 24), INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    std::mt19937 random(23);
    auto pick = [&](int trial) {
        switch (random() % 4) {
        case 0:
            return edges[random() % std::size(edges)];
        case 1:
            return static_cast<fixed>(random()); // any value
        default:
            // Near the view: within a few units, as most walls are.
            return static_cast<fixed>(random() % (1 << 22)) - (1 << 21) + trial % 3;
        }
    };
    Vertex a, b;
    Wall w;
    w.vertex1 = &a;
    w.vertex2 = &b;
    for (int trial = 0; trial < 200000; ++trial) {
        const fixed t = pick(trial);
        a.depth = pick(trial);
        a.lateral = pick(trial);
        b.depth = pick(trial);
        b.lateral = pick(trial);
        if (trial % 10 == 0) {
            // A ray along the wall (denominator 0) or one off by exactly 256.
            b.depth = a.depth;
            b.lateral = wrap_add(a.lateral, trial % 20 == 0 ? 0 : 256);
            if (trial % 30 == 0) b.lateral = wrap_add(a.lateral, 255);
        }
        ASSERT_EQ(wall_fraction(t, w), formula(t, a, b))
            << "trial " << trial << " t " << t << " a " << a.depth << "," << a.lateral << " b "
            << b.depth << "," << b.lateral;
    }
}

// A wall's row step with the height's 65536 moved into the divisor, against the formula: any
// scale (the 32-bit limits too), depths from the smallest drawn to the largest, and screen
// heights from one row up, with steps that saturate.
TEST(RenderSweep, WallRowStepMatchesTheFormula) {
    auto formula = [](fixed yscale, fixed d, int32_t height) {
        return trunc_to_i32(yscale / (static_cast<double>(d) * height) * 65536);
    };
    const fixed scales[] = {0, 1, -1, 65535, 65536, -65536, 1 << 30, INT32_MAX, INT32_MIN};
    const fixed depths[] = {256, 257, 65535, 65536, 1 << 24, INT32_MAX - 1, INT32_MAX};
    const int32_t heights[] = {1, 2, 3, 199, 200, 400, 800, 1080, 4096, 65535, 65536};
    std::mt19937 random(29);
    for (int trial = 0; trial < 300000; ++trial) {
        const fixed yscale =
            trial % 5 == 0 ? scales[random() % std::size(scales)] : static_cast<fixed>(random());
        fixed d = trial % 7 == 0 ? depths[random() % std::size(depths)]
                                 : static_cast<fixed>(256 + random() % (INT32_MAX - 255u));
        if (trial % 3 == 0) d = static_cast<fixed>(256 + random() % (1 << 20)); // near walls
        const int32_t height = trial % 2 ? heights[random() % std::size(heights)]
                                         : static_cast<int32_t>(1 + random() % 8192);
        ASSERT_EQ(wall_row_step(yscale, d, height / 65536.0), formula(yscale, d, height))
            << "trial " << trial << " yscale " << yscale << " d " << d << " height " << height;
    }
}

} // namespace
