#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/view_space.h"
#include "render/world_access.h"

#include <algorithm>

namespace {
// Whether the region beyond a wall, seen from its near side, shuts the window wherever the wall
// is reached: a missing region, or one whose floor is not below its ceiling.
bool far_side_solid(const Wall& wall, bool reversed) {
    return !open_region(reversed ? wall.region1 : wall.region2);
}

// Whether every column lo to hi is shut by a solid wall with z beyond need. A column no solid
// wall shuts holds -1 and none holds less, so with need raised to -1 one comparison makes both
// of hidden_over's tests.
bool shut_beyond(const int64_t* closing, int32_t lo, int32_t hi, int64_t need) {
    need = std::max<int64_t>(need, -1);
    for (int32_t c = lo; c <= hi; ++c)
        if (closing[c] <= need) return false;
    return true;
}

// True when the wall lies clearly behind a solid wall in every column it covers. The margin
// (several times the sweep's own tolerance in z) keeps walls the sweep might order either way
// beside the solid one, such as those meeting it at a corner. z is stepped in 64 bits, where
// the sum equals the sweep's z + (c - first) x dz exactly, taken to 32 bits as it takes it.
bool hidden(const RenderState& st, const ProjectedWall& p, int32_t w) {
    const int64_t margin = hidden_margin(w);
    const int64_t* closing = st.closing_z.data();
    int64_t z = p.z;
    for (int32_t c = p.first; c <= p.last; ++c, z += p.dz)
        if (closing[c] <= std::max<int64_t>(wrap_i32(z) + margin, -1)) return false;
    return true;
}
} // namespace

// The column of a slope inside the view or on its edges. The division by a step rounded up
// falls a little short of the edges at large widths (three columns each side at 1280), so a
// slope on an edge, where clipping puts every wall that crosses it, is given the edge's
// column: otherwise those columns would show no wall at all.
int32_t wall_column(fixed s, fixed tan_half_fov, fixed step, int32_t w) {
    if (s <= -tan_half_fov) return 0;
    if (s >= tan_half_fov) return w - 1;
    return column_of_slope(s, step, w);
}

namespace {
// The projection of a wall from its ends' columns (on the screen) and depths, once they lie in
// the view.
[[gnu::always_inline]] inline bool project_columns(Wall& wall, int32_t c1, int32_t c2, int32_t z1,
                                                   int32_t z2, ProjectedWall& out) {
    if (c1 == c2) return false;
    const bool reversed = c1 > c2;
    out.wall = &wall;
    out.first = reversed ? c2 : c1;
    out.last = reversed ? c1 : c2;
    out.z = reversed ? z2 : z1;
    out.dz = render_div(wrap_sub(reversed ? z1 : z2, out.z), (out.last - out.first) << 16);
    out.reversed = reversed ? 1 : 0;
    out.closes = far_side_solid(wall, reversed) ? 1 : 0;
    return true;
}
} // namespace

bool project_wall(Wall& wall, const View& view, int32_t w, fixed step, ProjectedWall& out) {
    const Vertex& v1 = *wall.vertex1;
    const Vertex& v2 = *wall.vertex2;
    // Nothing to clip: the ends' own columns and depths.
    if (in_view(v1, view) && in_view(v2, view))
        return project_columns(wall, v1.column, v2.column, v1.z, v2.z, out);
    const fixed n = view.near;
    WallEnds e{v1.depth, v1.lateral, v1.slope, v2.depth, v2.lateral, v2.slope};
    if (!clip_wall(e, view.tan_half_fov, n)) return false;
    // Slopes within the edges give columns 0 to W - 1, except that an odd width can put the
    // right edge at -1.
    return project_columns(wall,
                           std::clamp(wall_column(e.s1, view.tan_half_fov, step, w), 0, w - 1),
                           std::clamp(wall_column(e.s2, view.tan_half_fov, step, w), 0, w - 1),
                           render_div(n << 14, e.d1), render_div(n << 14, e.d2), out);
}

namespace {
// project_wall for a wall whose ends were turned this frame: a column of -1 marks an end out of
// the view, so one sign test finds the walls that need no clipping.
[[gnu::always_inline]] inline bool project_turned(Wall& wall, const View& view, int32_t w,
                                                  fixed step, ProjectedWall& out) {
    const Vertex& a = *wall.vertex1;
    const Vertex& b = *wall.vertex2;
    return (a.column | b.column) >= 0 ? project_columns(wall, a.column, b.column, a.z, b.z, out)
                                      : project_wall(wall, view, w, step, out);
}
} // namespace

bool hidden_between(const RenderState& st, fixed a, fixed b, int32_t z) {
    const int32_t w = st.framebuffer.width;
    const fixed step = st.tables.column_step;
    return hidden_over(st, column_of_slope(a, step, w), column_of_slope(b, step, w), z);
}

bool hidden_over(const RenderState& st, int32_t ca, int32_t cb, int32_t z) {
    const int32_t w = st.framebuffer.width;
    ca = std::clamp(ca, 0, w - 1);
    cb = std::clamp(cb, 0, w - 1);
    return shut_beyond(st.closing_z.data(), std::min(ca, cb), std::max(ca, cb),
                       static_cast<int64_t>(z) + hidden_margin(w));
}

// Ends both inside the view need no clipping: the wall's columns are those of its ends' slopes
// and its z, stepped between theirs, nowhere exceeds that of its nearer end. Closing depths
// only grow, so a wall hidden now is hidden at the end; a solid one would not raise them either.
bool hidden_before_projection(const RenderState& st, const View& view, const Vertex& a,
                              const Vertex& b) {
    if (!in_view(a, view) || !in_view(b, view)) return false;
    return hidden_over(st, a.column, b.column, std::max(a.z, b.z));
}

// z stepped as hidden steps it.
void raise_closing_depths(RenderState& st, const ProjectedWall& p) {
    int64_t* closing = st.closing_z.data();
    int64_t z = p.z;
    for (int32_t c = p.first; c <= p.last; ++c, z += p.dz)
        closing[c] = std::max<int64_t>(closing[c], wrap_i32(z));
}

namespace {
// The search through the grid pays where most walls lie far out of sight, as in a large world
// seen from inside one room: whole squares of them are passed over at once. In a dense scene,
// where what hides a wall is another a few units nearer, it judges nearly as many squares as
// there are walls, and projecting every wall costs less. Both give the same picture, so each
// frame follows the last one's counts: the walls shown against those the world holds, or the
// search's own work (a square judged costs about two walls projected).
bool search_through_grid(const RenderState& st) {
    switch (st.wall_search) {
    case WallSearch::through_grid:
        return true;
    case WallSearch::every_wall:
        return false;
    case WallSearch::by_last_frame:
        break;
    }
    return st.search_grid_next;
}

void choose_next_search(RenderState& st, bool searched, int32_t walls, int32_t shown) {
    if (searched)
        st.search_grid_next = 2 * st.sight_squares_judged + st.sight_walls_looked_at < walls;
    else
        st.search_grid_next = walls > 8 * shown + 1024;
}
} // namespace

int32_t column_of_slope(fixed s, fixed column_step, int32_t width) {
    // The widest views in one or two columns have a step of the largest fixed value, which
    // one more would wrap to the most negative and mirror the view.
    const fixed divisor = saturate_i32(static_cast<int64_t>(column_step) + 1);
    return (render_div(s, divisor) >> 16) + (width >> 1);
}

void project_walls(World& world, const View& view) {
    RenderState& st = render_state();
    const int32_t w = st.framebuffer.width;
    const fixed step = st.tables.column_step;
    const bool cull = st.cull_hidden_walls;
    const bool through_grid = cull && search_through_grid(st);
    if (through_grid) {
        project_walls_in_sight(world, view);
    } else {
        transform_vertices(world, view);
        st.projected.clear();
        st.closing_z.assign(static_cast<size_t>(w), -1);
        const int64_t* closing = st.closing_z.data();
        const int64_t margin = hidden_margin(w);
        // The solid walls of the last frame raise the closing depths first, so that walls
        // behind them earlier in the table are dropped before projection too. The depths end
        // as the greatest z of every solid wall whatever the order, and a wall dropped against
        // them before projection would be dropped below, so only the work changes.
        const int32_t walls = world_wall_count(world);
        const std::vector<int32_t>& raised = st.solid_last_frame;
        size_t next_raised = 0;
        if (cull) {
            for (const int32_t index : raised) {
                if (index >= walls) break;
                Wall& wall = world.walls[index];
                if (!wall.vertex1 || !wall.vertex2) continue;
                ProjectedWall p;
                if (project_turned(wall, view, w, step, p) && p.closes) raise_closing_depths(st, p);
            }
        }
        std::vector<int32_t>& solid = st.solid_this_frame;
        solid.clear();
        // Projects a wall not found hidden below and raises the closing depths over it when it
        // is solid.
        auto project_one = [&](Wall& wall, int32_t index) {
            // Projected in place: a copy would read the fields back as wide words just
            // after they were stored one by one, which the processor cannot forward.
            ProjectedWall& p = st.projected.emplace_back();
            if (!project_turned(wall, view, w, step, p)) {
                st.projected.pop_back();
                return;
            }
            if (cull && p.closes) {
                solid.push_back(index);
                // Both lists run in table order.
                while (next_raised < raised.size() && raised[next_raised] < index)
                    ++next_raised;
                if (next_raised < raised.size() && raised[next_raised] == index) return;
                raise_closing_depths(st, p);
            }
        };
        int32_t first_index = 0;
        for_each_wall_run(world, [&](Wall* run, int32_t count) {
            for (int32_t i = 0; i < count; ++i) {
                const Wall& wall = run[i];
                const Vertex* a = wall.vertex1;
                const Vertex* b = wall.vertex2;
                if (!a || !b) continue;
                // A column of -1 marks an end out of the view; walls with both ends in it are
                // projected as they are, the others clipped first.
                const int32_t ca = a->column, cb = b->column;
                // Behind the solid walls so far: it would be dropped below
                // (hidden_before_projection, with its ends' tests made once here). Without
                // culling no depth is ever raised, so no wall is shut out here either.
                if ((ca | cb) >= 0 && shut_beyond(closing, std::min(ca, cb), std::max(ca, cb),
                                                  std::max(a->z, b->z) + margin))
                    continue;
                project_one(run[i], first_index + i);
            }
            first_index += count;
        });
        std::swap(st.solid_last_frame, st.solid_this_frame);
    }
    // Walls wholly behind nearer solid walls are left out before the columns' lists are
    // filled: a wall no one can see must not take the place of one that shows. closing_z was
    // raised over every solid wall projected already.
    int32_t shown = 0;
    for (const ProjectedWall& p : st.projected) {
        if (cull && hidden(st, p, w)) continue;
        // A start without its end would keep the wall active to the screen's edge, so a wall
        // whose start or end column is already full is dropped whole; at the last column, where
        // the sweep ends, that is where it stays active to, and the end can be done without.
        if (st.wall_starts.full(p.first) || (p.last < w - 1 && st.wall_ends.full(p.last))) continue;
        st.wall_starts.add(p.first, WallStart{p.wall, p.z, p.dz, p.reversed});
        st.wall_ends.add(p.last, p.wall);
        ++shown;
    }
    choose_next_search(st, through_grid, world_wall_count(world), shown);
}
