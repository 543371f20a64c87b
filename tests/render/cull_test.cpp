// Walls that cannot be seen are left out of the sweep; the picture must not change for it.
#include "render/pipeline.h"
#include "render/view.h"
#include "scene.h"
#include "world/universe.h"
#include "world/world_file.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace {
std::vector<Pixel> frame_with(bool cull, World& world, const View& view) {
    render_state().cull_hidden_walls = cull;
    const Framebuffer* fb = render_world(world, view);
    render_state().cull_hidden_walls = true;
    return {fb->pixels, fb->pixels + fb->width * fb->height};
}

// A frame whose walls were found one way, and how many walls it projected.
struct Searched {
    std::vector<Pixel> pixels;
    size_t projected;
};
Searched frame_by(WallSearch search, World& world, const View& view) {
    render_state().wall_search = search;
    const Framebuffer* fb = render_world(world, view);
    render_state().wall_search = WallSearch::by_last_frame;
    return {{fb->pixels, fb->pixels + fb->width * fb->height}, render_state().projected.size()};
}

// How many pixels two frames differ in (a count reads better than two frame dumps).
int differing(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i];
    return n + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// Whether the last frame filled some column's list of wall starts or ends, so that it had to
// leave walls out.
bool some_column_full() {
    const RenderState& st = render_state();
    for (int32_t c = 0; c <= st.framebuffer.width; ++c)
        if (st.wall_starts.full(c) || st.wall_ends.full(c)) return true;
    return false;
}

bool starts_include(const Wall* w) {
    const RenderState& st = render_state();
    for (int32_t c = 0; c <= st.framebuffer.width; ++c)
        for (int32_t i = 0; i < st.wall_starts.count(c); ++i)
            if (st.wall_starts.at(c)[i].wall == w) return true;
    return false;
}

// A large room of square pillars, tall and low, and a few objects among them: walls hidden
// behind pillars, seen over low ones, meeting at corners, and sprites between them.
void pillar_field(Scene& s, int pillars) {
    Texture* wall = s.texture(64, 64, [](int c, int r) { return (c * 3 + r) % 200; });
    Region* room = s.region(0, 20, s.texture(64, 64, [](int c, int r) { return (c ^ r) % 150; }),
                            s.solid_texture(128, 128, CEILING_COLOUR));
    s.room({s.vertex(-60, -60), s.vertex(60, -60), s.vertex(60, 60), s.vertex(-60, 60)}, room,
           wall);
    std::mt19937 random(99);
    std::uniform_real_distribution<double> at(-55, 55), unit(0, 1);
    for (int p = 0; p < pillars; ++p) {
        const double x = at(random), y = at(random), h = 0.3 + unit(random);
        const double top = unit(random) < 0.5 ? 1 + unit(random) * 3 : 20;
        Region* pillar = s.region(top, 20, s.solid_texture(64, 64, FAR_FLOOR_COLOUR), nullptr);
        Vertex* q[] = {s.vertex(x - h, y - h), s.vertex(x - h, y + h), s.vertex(x + h, y + h),
                       s.vertex(x + h, y - h)};
        for (int i = 0; i < 4; ++i)
            s.wall(q[i], q[(i + 1) % 4], room, pillar, wall);
    }
    Texture* picture =
        s.texture(16, 32, [](int c, int r) { return (c + r) % 3 ? SPRITE_COLOUR : 255; });
    for (int i = 0; i < 12; ++i)
        s.object(at(random), at(random), 0, 1.5, 4, picture, i * 0.5);
}

World* shipped_home_world() {
    static World* world = [] {
        const std::string install = MOXZEL_SOURCE_DIR "/data";
        const std::string path = install + "/home/home";
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        Universe* u = new_universe_in(install, "");
        return u ? read_world(path, text.str(), u->home_path, "home", u) : nullptr;
    }();
    return world;
}

// Where two steep walls of neighbouring pillars cross within a column or two, the sweep's order
// of them depends on the walls it compares them with on the way, hidden ones included, and the
// crack between them shows one wall or the other. Everywhere else the frame must be the same.
TEST(RenderCull, PillarFieldLooksTheSameWithAndWithoutCulling) {
    Scene s;
    pillar_field(s, 400);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(-58, 58), turn(0, 6.2831853072), eye(0.5, 19);
    for (auto [w, h] : {std::pair{320, 200}, std::pair{321, 201}, std::pair{640, 400}}) {
        init_renderer(w, h);
        int same = 0;
        const int views = 60;
        for (int i = 0; i < views; ++i) {
            // Anywhere, inside pillars too, where the eye sees the solid side of every wall.
            const View v = make_view(at(random), at(random), eye(random), turn(random));
            const std::vector<Pixel> culled = frame_with(true, s.world(), v);
            EXPECT_EQ(differing(frame_by(WallSearch::through_grid, s.world(), v).pixels,
                                frame_by(WallSearch::every_wall, s.world(), v).pixels),
                      0)
                << w << "x" << h << " view " << i;
            const int n = differing(culled, frame_with(false, s.world(), v));
            same += n == 0;
            EXPECT_LT(n, w * h / 16) << w << "x" << h << " view " << i << " at " << v.x << ","
                                     << v.y << " eye " << v.eye_height << " angle " << v.angle;
        }
        EXPECT_GE(same, views * 4 / 5) << w << "x" << h;
    }
}

// A door turns by trading its walls' second ends, and the wall grid is not rebuilt for it:
// the search must judge a door's walls by their ends as they are now. Here a turn brings one
// of them from beside the view across its middle.
TEST(RenderCull, ADoorsWallTurnedIntoViewIsFound) {
    Scene s;
    Texture* wall = s.texture(64, 64, [](int c, int r) { return (c * 5 + r) % 200; });
    Region* room = s.region(0, 20, s.solid_texture(64, 64, 40), nullptr);
    s.room({s.vertex(-60, -60), s.vertex(60, -60), s.vertex(60, 60), s.vertex(-60, 60)}, room,
           wall);
    Region* block = s.region(0, 0, nullptr, nullptr);
    // The room on each wall's left: a runs north, seen from the eye's side once turned.
    Wall* a = s.wall(s.vertex(10, -30), s.vertex(10, -40), room, block, wall);
    Wall* b = s.wall(s.vertex(-20, 50), s.vertex(10, 5), room, block, wall);
    Door door;
    door.wall1 = a;
    door.wall2 = b;
    table_add(s.world().doors, door);
    init_renderer(320, 200);
    const View v = make_view(0, 0, 5, 0);
    const Searched closed = frame_by(WallSearch::through_grid, s.world(), v); // builds the grid
    std::swap(a->vertex2, b->vertex2); // the door turns: a now runs to (10, 5)
    const Searched grid = frame_by(WallSearch::through_grid, s.world(), v);
    const Searched all = frame_by(WallSearch::every_wall, s.world(), v);
    EXPECT_GT(differing(closed.pixels, all.pixels), 1000) << "the turned wall shows";
    EXPECT_EQ(differing(grid.pixels, all.pixels), 0);
}

TEST(RenderCull, HomeWorldLooksTheSameWithAndWithoutCulling) {
    World* world = shipped_home_world();
    ASSERT_NE(world, nullptr);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> x_of(-15, 90), y_of(-5, 90), turn(0, 6.2831853072);
    init_renderer(320, 200);
    for (int i = 0; i < 300; ++i) {
        const View v = make_view(x_of(random), y_of(random), 5, turn(random));
        const std::vector<Pixel> culled = frame_with(true, *world, v);
        ASSERT_EQ(differing(culled, frame_with(false, *world, v)), 0) << "view " << i;
        ASSERT_EQ(differing(frame_by(WallSearch::through_grid, *world, v).pixels, culled), 0)
            << "view " << i;
    }
}

// A closed room with a solid block in it and a short wall behind the block: the short wall
// never enters the sweep while the block hides it, and does once the eye walks round the block.
TEST(RenderCull, AWallBehindASolidBlockStaysOutOfTheSweep) {
    Scene s;
    Texture* t = s.solid_texture(64, 64, WALL_COLOUR);
    Region* room = s.region(0, 10, s.solid_texture(64, 64, FLOOR_COLOUR),
                            s.solid_texture(64, 64, CEILING_COLOUR));
    s.room({s.vertex(-30, -30), s.vertex(30, -30), s.vertex(30, 30), s.vertex(-30, 30)}, room, t);
    Region* block = s.region(10, 10, nullptr, nullptr);
    Vertex* b[] = {s.vertex(5, -4), s.vertex(5, 4), s.vertex(7, 4), s.vertex(7, -4)};
    for (int i = 0; i < 4; ++i)
        s.wall(b[i], b[(i + 1) % 4], room, block, t);
    Region* step = s.region(1, 10, s.solid_texture(64, 64, FAR_FLOOR_COLOUR), nullptr);
    const Wall* behind = s.wall(s.vertex(15, 1), s.vertex(15, -1), room, step,
                                s.solid_texture(64, 64, FAR_WALL_COLOUR));
    init_renderer(320, 200);
    struct Case {
        double x, y, angle;
        bool in_sight;
    } cases[] = {{-10, 0, 0, false}, {-10, 1.5, 0.05, false}, {-10, 20, -0.6, true}};
    for (const Case& c : cases) {
        const View v = make_view(c.x, c.y, 5, c.angle);
        const std::vector<Pixel> uncut = frame_with(false, s.world(), v);
        EXPECT_TRUE(starts_include(behind));
        EXPECT_EQ(differing(frame_with(true, s.world(), v), uncut), 0);
        EXPECT_EQ(starts_include(behind), c.in_sight) << c.x << "," << c.y;
    }
}

// n x n rooms of 16 units, each with its own walls and solid beyond, joined to its neighbours
// by doorways 4 wide in the middle of each side.
void room_grid(Scene& s, int n) {
    Texture* t = s.texture(64, 64, [](int c, int r) { return (c * 5 + r * 3) % 180; });
    Texture* floor = s.texture(64, 64, [](int c, int r) { return (c ^ r) % 140; });
    Texture* ceiling = s.solid_texture(64, 64, CEILING_COLOUR);
    std::vector<Region*> rooms;
    for (int k = 0; k < n * n; ++k)
        rooms.push_back(s.region(k % 2 ? 0.5 : 0, 10 + k % 3, floor, ceiling));
    Region* solid = s.region(0, 0, nullptr, nullptr);
    auto room = [&](int i, int j) {
        return i < 0 || j < 0 || i >= n || j >= n ? nullptr : rooms[j * n + i];
    };
    // One side, inside on the left; the doorway's wall joins the neighbour beyond, built once.
    auto side = [&](Region* r, double x0, double y0, double x1, double y1, Region* beyond,
                    bool builds_door) {
        const double dx = (x1 - x0) / 16, dy = (y1 - y0) / 16;
        Vertex* a = s.vertex(x0, y0);
        Vertex* p = s.vertex(x0 + dx * 6, y0 + dy * 6);
        Vertex* q = s.vertex(x0 + dx * 10, y0 + dy * 10);
        s.wall(a, p, r, solid, t);
        if (!beyond)
            s.wall(p, q, r, solid, t);
        else if (builds_door)
            s.wall(p, q, r, beyond, t);
        s.wall(q, s.vertex(x1, y1), r, solid, t);
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x0 = i * 16, y0 = j * 16, x1 = x0 + 16, y1 = y0 + 16;
            side(room(i, j), x0, y0, x1, y0, room(i, j - 1), false);
            side(room(i, j), x1, y0, x1, y1, room(i + 1, j), true);
            side(room(i, j), x1, y1, x0, y1, room(i, j + 1), true);
            side(room(i, j), x0, y1, x0, y0, room(i - 1, j), false);
        }
}

// In a large world of rooms, the search through the grid projects what is near the view, not
// what the world holds, and the picture is the one projecting every wall gives.
TEST(RenderCull, ManyRoomsCostWhatIsInView) {
    Scene s;
    room_grid(s, 24);
    const size_t walls = static_cast<size_t>(s.world().walls.count);
    init_renderer(320, 200);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> in_room(2, 14), turn(0, 6.2831853072);
    std::uniform_int_distribution<int> room_of(0, 23);
    size_t most = 0, searched = 0, every = 0;
    for (int i = 0; i < 40; ++i) {
        // Along a row of doorways now and then, so that the view reaches far.
        const double x = room_of(random) * 16 + (i % 4 ? in_room(random) : 8);
        const double y = room_of(random) * 16 + (i % 4 ? in_room(random) : 8);
        const double angle = i % 4 ? turn(random) : (i % 8) * 0.7853981634;
        const View v = make_view(x, y, 5, angle);
        const Searched grid = frame_by(WallSearch::through_grid, s.world(), v);
        const Searched all = frame_by(WallSearch::every_wall, s.world(), v);
        EXPECT_EQ(differing(grid.pixels, all.pixels), 0) << "view " << i;
        most = std::max(most, grid.projected);
        searched += grid.projected;
        every += all.projected;
    }
    EXPECT_LT(searched * 4, every) << "through the grid " << searched << ", every wall " << every;
    EXPECT_LT(most * 8, walls) << "at most " << most << " of " << walls;
}

// Whether the last frame left out of its projections only walls that the per-wall test after
// projection drops: those, projected now, lie behind the frame's closing depths by the margin
// in every column they cover. Checked after every-wall frames, whose vertices are all current.
testing::AssertionResult only_hidden_walls_unprojected(World& world, const View& v) {
    const RenderState& st = render_state();
    const int32_t w = st.framebuffer.width;
    std::vector<const Wall*> kept;
    for (const ProjectedWall& p : st.projected)
        kept.push_back(p.wall);
    std::sort(kept.begin(), kept.end());
    for (int32_t i = 0; i < world.walls.count; ++i) {
        Wall& wall = world.walls[i];
        ProjectedWall p;
        if (!wall.vertex1 || !wall.vertex2 || std::binary_search(kept.begin(), kept.end(), &wall) ||
            !project_wall(wall, v, w, st.tables.column_step, p))
            continue;
        for (int32_t c = p.first; c <= p.last; ++c) {
            const int64_t z = static_cast<int32_t>(p.z + static_cast<int64_t>(c - p.first) * p.dz);
            const int64_t closing = st.closing_z[static_cast<size_t>(c)];
            if (closing < 0 || z + hidden_margin(w) >= closing)
                return testing::AssertionFailure()
                       << "wall " << i << " was left out but shows in column " << c;
        }
    }
    return testing::AssertionSuccess();
}

TEST(RenderCull, WallsLeftUnprojectedAreHidden) {
    Scene pillars, rooms;
    pillar_field(pillars, 400);
    room_grid(rooms, 12);
    std::mt19937 random(17);
    std::uniform_real_distribution<double> at(-58, 58), in_rooms(1, 191), turn(0, 6.2831853072);
    init_renderer(320, 200);
    for (int i = 0; i < 60; ++i) {
        const bool field = i % 2 == 0;
        World& world = field ? pillars.world() : rooms.world();
        const View v = field ? make_view(at(random), at(random), 5, turn(random))
                             : make_view(in_rooms(random), in_rooms(random), 5, turn(random));
        frame_by(WallSearch::every_wall, world, v);
        ASSERT_TRUE(only_hidden_walls_unprojected(world, v)) << "view " << i;
    }
}

// Far walls cut by the screen's edge all start or end in its first or last column. Those hidden
// behind the room's own walls take no place there, so the walls that show keep theirs.
TEST(RenderCull, HiddenWallsLeaveTheEdgeColumnsToThoseThatShow) {
    Scene s;
    room_grid(s, 24);
    init_renderer(320, 200);
    // In a room's corner, looking across the grid along a diagonal.
    const View v = make_view(2, 2, 5, 0.7853981634);
    render_state().cull_hidden_walls = false;
    render_world(s.world(), v);
    const bool full_without = some_column_full();
    render_state().cull_hidden_walls = true;
    render_world(s.world(), v);
    EXPECT_TRUE(full_without);
    EXPECT_FALSE(some_column_full());
}
// hidden_over's single comparison per column against both tests it stands for, over closing
// depths with and without solid walls and depths up to the 32-bit limits.
TEST(RenderCull, HiddenOverMatchesBothTestsPerColumn) {
    init_renderer(64, 40);
    RenderState& st = render_state();
    std::mt19937 random(4242);
    auto any = [&random] { return static_cast<int32_t>(random()); };
    for (int trial = 0; trial < 20000; ++trial) {
        st.closing_z.assign(64, -1);
        const int32_t base = trial % 3 == 0 ? any() : static_cast<int32_t>(random() % 4096);
        for (int64_t& z : st.closing_z)
            if (random() % 8) z = std::max<int64_t>(-1, static_cast<int64_t>(base) + any() % 1024);
        const int32_t a = static_cast<int32_t>(random() % 80) - 8;
        const int32_t b = static_cast<int32_t>(random() % 80) - 8;
        const int32_t options[] = {INT32_MIN, INT32_MAX, -1,         -256,       -257,
                                   0,         any(),     base - 256, base - 300, base};
        const int32_t z = options[random() % std::size(options)];
        bool expected = true;
        for (int32_t c = std::clamp(std::min(a, b), 0, 63); c <= std::clamp(std::max(a, b), 0, 63);
             ++c) {
            const int64_t closing = st.closing_z[static_cast<size_t>(c)];
            if (closing < 0 || static_cast<int64_t>(z) + hidden_margin(64) >= closing)
                expected = false;
        }
        ASSERT_EQ(hidden_over(st, a, b, z), expected) << "trial " << trial;
    }
}

// The wall starts the last frame put in the column lists, column by column.
std::vector<std::pair<int32_t, WallStart>> wall_starts_of_frame() {
    const RenderState& st = render_state();
    std::vector<std::pair<int32_t, WallStart>> starts;
    for (int32_t c = 0; c <= st.framebuffer.width; ++c)
        for (int32_t i = 0; i < st.wall_starts.count(c); ++i)
            starts.emplace_back(c, st.wall_starts.at(c)[i]);
    return starts;
}

bool same_starts(const std::vector<std::pair<int32_t, WallStart>>& a,
                 const std::vector<std::pair<int32_t, WallStart>>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.wall == y.second.wall && x.second.z == y.second.z &&
               x.second.dz == y.second.dz && x.second.reversed == y.second.reversed;
    });
}

// A frame projecting every wall starts from the solid walls of the last such frame, whatever
// view or world that was; the walls reaching the column lists must be those it finds alone.
TEST(RenderCull, SolidWallsOfTheLastFrameChangeNoColumnList) {
    Scene large, small;
    pillar_field(large, 400);
    pillar_field(small, 30);
    std::mt19937 random(23);
    std::uniform_real_distribution<double> at(-58, 58), turn(0, 6.2831853072);
    init_renderer(320, 200);
    render_state().wall_search = WallSearch::every_wall;
    for (int i = 0; i < 40; ++i) {
        World& world = i % 3 == 2 ? small.world() : large.world();
        World& before = i % 2 ? small.world() : large.world();
        const View v = make_view(at(random), at(random), 5, turn(random));
        frame_with(false, world, v); // leaves no solid walls behind
        render_world(world, v);
        const auto alone = wall_starts_of_frame();
        render_world(world, v);
        EXPECT_TRUE(same_starts(wall_starts_of_frame(), alone)) << "view " << i << ", again";
        render_world(before, make_view(at(random), at(random), 5, turn(random)));
        render_world(world, v);
        EXPECT_TRUE(same_starts(wall_starts_of_frame(), alone))
            << "view " << i << ", after another";
    }
    render_state().wall_search = WallSearch::by_last_frame;
}
} // namespace
