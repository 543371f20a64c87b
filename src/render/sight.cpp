// The walls a frame may show, found from the eye outwards through the world's wall grid:
// squares of cells beside or behind the view, or wholly behind the nearer solid walls found so
// far, are passed over without looking at their walls, so a frame costs what is in view rather
// than what the world holds.
//
// A square is judged by the box holding its walls whole, corners turned into the view with the
// formula the vertices use. Every wall end inside lies within those corners' outline there,
// so its depth is at least the least corner depth and its slope between the corners' slopes,
// computed values included. A square passed over as hidden therefore holds only walls that the
// per-wall test after projection (hidden) would drop: the picture is the one every wall
// projected gives, and only walls that could never be drawn are spared the work.
#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/view_space.h"
#include "world/wall_grid.h"

#include <bit>

namespace {
// The grid's cell boxes gathered into squares of 2^k cells a side at level k, up to one square
// over the whole grid. Rebuilt when the grid is.
struct Level {
    int32_t columns = 0, rows = 0;
    std::vector<WallReach> boxes;
};
struct Squares {
    uint32_t generation = 0;
    std::vector<Level> levels;
};
Squares squares;

void gather_squares(const WallGrid& grid) {
    squares.generation = grid.generation;
    squares.levels.clear();
    squares.levels.push_back(Level{grid.columns, grid.rows, grid.cell_reach});
    while (squares.levels.back().columns > 1 || squares.levels.back().rows > 1) {
        const Level& below = squares.levels.back();
        Level up{(below.columns + 1) / 2, (below.rows + 1) / 2, {}};
        up.boxes.resize(static_cast<size_t>(up.columns) * static_cast<size_t>(up.rows));
        for (int32_t r = 0; r < below.rows; ++r)
            for (int32_t c = 0; c < below.columns; ++c)
                up.boxes[static_cast<size_t>(r / 2) * up.columns + c / 2].add(
                    below.boxes[static_cast<size_t>(r) * below.columns + c]);
        squares.levels.push_back(std::move(up));
    }
}

// Squares of 2 x 2 cells (about four walls) are the smallest judged: below that, judging a
// square costs more than projecting its walls.
constexpr int LEAF_LEVEL = 1;

// Widening of a box before its corners are turned: the turned corners then enclose every
// turned point of the box, whatever the turn's rounding (a few 1/65536 units at most).
constexpr int64_t WIDEN = 8;

enum class Judgement { out_of_view, hidden, maybe_seen };

class SightWalk {
  public:
    SightWalk(World& world, const View& view, const WallGrid& grid)
        : world_(world), view_(view), grid_(grid), st_(render_state()), t_(st_.tables),
          width_(st_.framebuffer.width) {}

    void run() {
        begin();
        for (int32_t index : grid_.oversize)
            consider(index);
        const int32_t top = static_cast<int32_t>(squares.levels.size()) - 1;
        if (top >= 0) visit(top, 0, 0);
        finish();
    }

  private:
    void begin() {
        const auto walls = static_cast<size_t>(world_.walls.count);
        if (st_.wall_seen.size() < walls) {
            st_.wall_seen.resize(walls, 0);
            st_.projected_at.resize(walls, 0);
        }
        st_.projected_bits.assign((walls + 63) / 64, 0);
        // A stamp taken again after the counter wraps would call a stale wall seen; the
        // vertices' stamps could then match one 2^32 frames old, which is harmless.
        if (++st_.frame_stamp == 0) {
            std::fill(st_.wall_seen.begin(), st_.wall_seen.end(), 0);
            st_.frame_stamp = 1;
        }
        st_.closing_z.assign(static_cast<size_t>(width_), -1);
        st_.sight_squares_judged = 0;
        st_.sight_walls_looked_at = 0;
        found_.clear();
        eye_column_ = (static_cast<int64_t>(view_.x) - grid_.origin_x) >> grid_.shift;
        eye_row_ = (static_cast<int64_t>(view_.y) - grid_.origin_y) >> grid_.shift;
    }

    // The walls found, in table order: the column lists are filled in that order.
    void finish() {
        st_.projected.clear();
        for (size_t word = 0; word < st_.projected_bits.size(); ++word)
            for (uint64_t bits = st_.projected_bits[word]; bits; bits &= bits - 1) {
                const size_t index = word * 64 + static_cast<size_t>(std::countr_zero(bits));
                st_.projected.push_back(found_[static_cast<size_t>(st_.projected_at[index])]);
            }
    }

    void see(Vertex& v) {
        if (v.view_stamp == st_.frame_stamp) return;
        v.view_stamp = st_.frame_stamp;
        transform_vertex(v, t_, view_);
    }

    void consider(int32_t index) {
        ++st_.sight_walls_looked_at;
        uint32_t& seen = st_.wall_seen[static_cast<size_t>(index)];
        if (seen == st_.frame_stamp) return;
        seen = st_.frame_stamp;
        Wall& wall = world_.walls[index];
        if (!wall.vertex1 || !wall.vertex2) return;
        see(*wall.vertex1);
        see(*wall.vertex2);
        if (hidden_before_projection(st_, view_, *wall.vertex1, *wall.vertex2)) return;
        ProjectedWall p;
        if (!project_wall(wall, view_, width_, t_.column_step, p)) return;
        st_.projected_at[static_cast<size_t>(index)] = static_cast<int32_t>(found_.size());
        st_.projected_bits[static_cast<size_t>(index) / 64] |= uint64_t{1} << (index % 64);
        found_.push_back(p);
        if (p.closes) raise_closing_depths(st_, p);
    }

    // Square (column, row) of level k, and, unless judged away, its four quarters nearest first.
    void visit(int32_t k, int32_t column, int32_t row) {
        const Level& level = squares.levels[static_cast<size_t>(k)];
        if (column >= level.columns || row >= level.rows) return;
        const WallReach& box = level.boxes[static_cast<size_t>(row) * level.columns + column];
        if (box.empty()) return;
        ++st_.sight_squares_judged;
        if (judge(box) != Judgement::maybe_seen) return;
        if (k <= LEAF_LEVEL) {
            visit_cells(k, column, row);
            return;
        }
        // The quarter on the eye's side of each middle line first: nearer walls found first
        // hide more of those after them.
        const int32_t c0 = column * 2, r0 = row * 2;
        const int32_t ce = eye_column_ >= (static_cast<int64_t>(c0) + 1) << (k - 1) ? 1 : 0;
        const int32_t re = eye_row_ >= (static_cast<int64_t>(r0) + 1) << (k - 1) ? 1 : 0;
        visit(k - 1, c0 + ce, r0 + re);
        visit(k - 1, c0 + 1 - ce, r0 + re);
        visit(k - 1, c0 + ce, r0 + 1 - re);
        visit(k - 1, c0 + 1 - ce, r0 + 1 - re);
    }

    void visit_cells(int32_t k, int32_t column, int32_t row) {
        const int32_t c_end = std::min(grid_.columns, (column + 1) << k);
        const int32_t r_end = std::min(grid_.rows, (row + 1) << k);
        for (int32_t r = row << k; r < r_end; ++r)
            for (int32_t c = column << k; c < c_end; ++c) {
                const size_t cell = static_cast<size_t>(r) * grid_.columns + c;
                for (int32_t i = grid_.cell_first[cell]; i < grid_.cell_first[cell + 1]; ++i)
                    consider(grid_.cell_walls[static_cast<size_t>(i)]);
            }
    }

    Judgement judge(const WallReach& box) const {
        // Corners whose offsets from the eye could wrap, or whose turn could, decide nothing.
        constexpr int64_t REACH = int64_t{1} << 30;
        const int64_t x0 = box.x0 - WIDEN, x1 = box.x1 + WIDEN;
        const int64_t y0 = box.y0 - WIDEN, y1 = box.y1 + WIDEN;
        if (x0 < INT32_MIN || y0 < INT32_MIN || x1 > INT32_MAX || y1 > INT32_MAX ||
            x0 - view_.x <= -REACH || x1 - view_.x >= REACH || y0 - view_.y <= -REACH ||
            y1 - view_.y >= REACH)
            return Judgement::maybe_seen;
        const auto corner = [this](int64_t x, int64_t y) {
            return view_point(static_cast<fixed>(x), static_cast<fixed>(y), t_, view_);
        };
        const ViewPoint corners[] = {corner(x0, y0), corner(x1, y0), corner(x0, y1),
                                     corner(x1, y1)};
        fixed near_depth = corners[0].depth, far_depth = corners[0].depth;
        for (const ViewPoint& p : corners) {
            near_depth = std::min(near_depth, p.depth);
            far_depth = std::max(far_depth, p.depth);
        }
        const fixed n = view_.near;
        if (far_depth < n) return Judgement::out_of_view;  // wholly behind the near plane
        if (near_depth <= n) return Judgement::maybe_seen; // walls there may be cut at it
        fixed s_min = INT32_MAX, s_max = INT32_MIN;
        for (const ViewPoint& p : corners) {
            const fixed s = render_div(p.lateral, p.depth);
            s_min = std::min(s_min, s);
            s_max = std::max(s_max, s);
        }
        const fixed t = view_.tan_half_fov;
        if (s_max < -t || s_min > t) return Judgement::out_of_view; // beside the view
        if (s_min < -t || s_max > t) return Judgement::maybe_seen;  // walls there may be cut
        return hidden_between(st_, s_min, s_max, render_div(n << 14, near_depth))
                   ? Judgement::hidden
                   : Judgement::maybe_seen;
    }

    World& world_;
    const View& view_;
    const WallGrid& grid_;
    RenderState& st_;
    const FrameTables& t_;
    const int32_t width_;
    int64_t eye_column_ = 0, eye_row_ = 0;
    std::vector<ProjectedWall>& found_ = st_.found;
};
} // namespace

void project_walls_in_sight(World& world, const View& view) {
    const WallGrid& grid = wall_grid_of(&world);
    if (squares.generation != grid.generation || squares.levels.empty()) gather_squares(grid);
    SightWalk(world, view, grid).run();
}
