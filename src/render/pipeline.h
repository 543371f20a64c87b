// pipeline: the renderer's tables, column lists and sweep storage, and the stages that share them.
#pragma once

#include "render/view.h"
#include "world/world.h"

#include <algorithm>
#include <cstdint>
#include <vector>

struct Object;
struct Region;
struct Texture;
struct Vertex;
struct Wall;

inline constexpr int WALL_LIST_CAPACITY = 30;   // wall starts / ends per column
inline constexpr int OBJECT_LIST_CAPACITY = 10; // object starts / ends per column
inline constexpr int ACTIVE_OBJECT_CAPACITY = 100;
inline constexpr int SPRITE_RECORD_CAPACITY = 1000;
inline constexpr int FIRST_RECORD_CAPACITY = 3000;
inline constexpr int RESIZED_RECORD_CAPACITY = 4000;

struct WallStart {
    Wall* wall;
    int32_t z;        // 2.30 inverse depth at the start column
    int32_t dz;       // change of z per column
    int32_t reversed; // 1 when the eye is on region2's side
};

// A wall clipped and projected to the columns first to last, before it goes into the lists.
struct ProjectedWall {
    Wall* wall;
    int32_t first, last;
    int32_t z, dz;    // 2.30 inverse depth at the first column, change per column
    int32_t reversed; // 1 when the eye is on region2's side
    int32_t closes;   // the far side is solid: the window shuts wherever the wall is reached
};

struct ObjectStart {
    Object* object;
    int32_t z;
    fixed texture_start; // fraction of the picture cut off at the screen's right edge
};

// Entries for each of W + 1 columns, at most Capacity per column. A full column refuses the
// entry instead of writing past its slots.
template <typename Entry, int Capacity> struct ColumnList {
    std::vector<Entry> entries;
    std::vector<int32_t> counts;

    void resize(int32_t columns) {
        entries.assign(static_cast<size_t>(columns) * Capacity, Entry{});
        counts.assign(static_cast<size_t>(columns), 0);
    }
    void clear() { std::fill(counts.begin(), counts.end(), 0); }
    bool full(int32_t c) const { return counts[c] >= Capacity; }
    bool add(int32_t c, const Entry& e) {
        if (full(c)) return false;
        entries[static_cast<size_t>(c) * Capacity + counts[c]++] = e;
        return true;
    }
    int32_t count(int32_t c) const { return counts[c]; }
    const Entry* at(int32_t c) const { return &entries[static_cast<size_t>(c) * Capacity]; }
};

// A wall covering the current column. The heights are height ratios x 256 (8.24), kept in
// 64 bits so that heights 128 units or more from the eye do not wrap. They are stored for the
// region on the eye's side ("near", the 1 fields) and the other ("far", the 2 fields) rather
// than for region1 and region2, so that a wall seen from its region2 side is drawn, clips the
// view and frames its floors exactly as the same wall seen from region1's side. Depth and
// heights are kept as at column 0, so that nothing is stepped as the sweep moves on: at column
// c the depth is z + c * dz (wrapping) and a height h + c * h_step, the values stepping from
// the wall's first column would reach.
struct ActiveWall {
    uint8_t near_open, far_open; // open_region of each, taken once as the wall comes in
    Wall* wall;
    Region* near_region;
    Region* far_region;
    int32_t heights_ready;
    int64_t floor1, floor2, ceiling2, ceiling1; // near floor, far floor, far ceiling, near ceiling
    int64_t floor1_step, floor2_step, ceiling2_step, ceiling1_step;
    int32_t z;
    int32_t dz;
};

// What one wall shows in one column; a record with no wall ends the column.
struct ColumnRecord {
    fixed floor1, floor2, ceiling2, ceiling1; // near floor, far floor, far ceiling, near ceiling
    fixed far_floor, far_ceiling; // what the far side shows above and below, as floors pair
    fixed clip_top, clip_bottom;  // the open window when the wall was reached
    Region* near_region;
    Region* far_region;
    Wall* wall;
    fixed inverse_depth;
    int32_t sprites_end; // terminating record: end of this column's sprite records
};

struct SpriteRecord {
    fixed clip_top, clip_bottom;
    int32_t column;
    Object* object;
    fixed texture_position;
    int32_t z;
};

struct ActiveObject {
    Object* object;
    fixed texture_position;
    fixed texture_step;
    int32_t z;
};

// Values derived from the View once per frame.
struct FrameTables {
    fixed sin_a = 0, cos_a = 0;
    fixed column_step = 0, row_step = 0;
    int32_t width = 0; // of the frame the tables are for
    fixed ray_sin = 0, ray_cos = 0;
    std::vector<fixed> column_sin, column_cos; // W entries
    std::vector<fixed> row_ratio;              // H entries
    std::vector<double> row_inverse;           // 65536 / row_ratio, so runs need no division
};

// Projecting every wall in table order, or only those the search through the wall grid
// finds in sight: the same picture either way, at different costs.
enum class WallSearch { by_last_frame, through_grid, every_wall };

// The renderer's state. The framebuffer, tables and storage live for the process (sized by
// render_init, resized when the world's size changes); everything else is one frame's scratch,
// emptied by begin_frame.
struct RenderState {
    Framebuffer framebuffer;
    std::vector<Pixel> own_pixels;   // used when no display of the framebuffer's size exists
    std::vector<int32_t> row_offset; // W x r for each row r
    FrameTables tables;

    // Walls wholly behind nearer solid walls never reach a column record; they are left out
    // of the sweep. Tests turn this off to check that the picture stays the same.
    bool cull_hidden_walls = true;
    std::vector<ProjectedWall> projected; // this frame's walls in table order
    std::vector<int64_t> closing_z;       // per column: z of the nearest solid wall, or -1
    // How a frame finds the walls it projects (see project_walls); tests choose one way.
    WallSearch wall_search = WallSearch::by_last_frame;
    bool search_grid_next = false;
    // By index in table order, the walls that raised the closing depths in the last frame that
    // projected every wall (they raise them first in the next), and those of this one.
    std::vector<int32_t> solid_last_frame, solid_this_frame;
    // The search for the walls in sight: per wall index, the frame that looked at it and where
    // its projection went; a bit per index projected; the projections in the order found.
    int32_t sight_squares_judged = 0;
    int32_t sight_walls_looked_at = 0;
    uint32_t frame_stamp = 0;
    std::vector<uint32_t> wall_seen;
    std::vector<int32_t> projected_at;
    std::vector<uint64_t> projected_bits;
    std::vector<ProjectedWall> found;

    ColumnList<WallStart, WALL_LIST_CAPACITY> wall_starts;
    ColumnList<Wall*, WALL_LIST_CAPACITY> wall_ends;
    ColumnList<ObjectStart, OBJECT_LIST_CAPACITY> object_starts;
    ColumnList<Object*, OBJECT_LIST_CAPACITY> object_ends;

    int32_t remembered_wall_count = -1;
    std::vector<ActiveWall> active_walls; // capacity: the world's wall count
    // The slots of active_walls, each once: the first active_wall_count are the walls of the
    // column front to back, the rest free. Reordering moves these pointers rather than entries.
    std::vector<ActiveWall*> active_order;
    const ActiveWall* active_order_pool = nullptr; // the active_walls storage they point into
    int32_t active_wall_count = 0;
    // The column-record buffer. Its first sizes are 3000 and then 4000 records; a column never
    // needs more than one record per active wall plus its terminating record, and the buffer
    // grows before a column that might not fit, so records are neither dropped nor written past.
    std::vector<ColumnRecord> records;
    int32_t record_count = 0;
    std::vector<int32_t> column_first_record; // W + 1 entries: where each column's records start
    std::vector<ActiveObject> active_objects; // ACTIVE_OBJECT_CAPACITY slots
    int32_t active_object_count = 0;
    std::vector<SpriteRecord> sprites; // SPRITE_RECORD_CAPACITY slots
    int32_t sprite_count = 0;
    // Per row: the highest column a floor or ceiling run has filled to this frame, and the last
    // surface height (relative to the eye) whose runs were set up on it this frame, with what
    // depends only on the row and that height; most rows show one or two.
    struct FlatRow {
        int32_t drawn_to = -1;   // none yet
        int64_t dh = INT64_MIN;  // none yet: no 32-bit height matches
        int32_t g = 0;           // sixteen times the depth
        uint32_t du = 0, dv = 0; // texture steps per pixel
    };
    std::vector<FlatRow> flat_rows;
};

// The one renderer state, for the process. A namespace-scope object rather than a function's
// static: the stages reach it many times per column, and a static's guard is checked each time.
inline RenderState the_render_state;
inline RenderState& render_state() {
    return the_render_state;
}

// Stages of render_world, in the order it runs them.
void begin_frame(World& world);
void render_frame_tables(const View& view);
void transform_vertices(World& world, const View& view);
void project_walls(World& world, const View& view);
void project_objects(World& world, const View& view);
void render_columns(World& world, const View& view);

// Fills projected with the walls that may be seen, in table order, projecting only those
// near enough to the view to matter, and closing_z with the nearest solid walls among them.
void project_walls_in_sight(World& world, const View& view);

// Clips and projects one wall (its ends already in the view's frame); false when it covers no
// column.
bool project_wall(Wall& wall, const View& view, int32_t width, fixed column_step,
                  ProjectedWall& out);

// Raises closing_z over the columns of a wall whose far side is solid.
void raise_closing_depths(RenderState& st, const ProjectedWall& p);

// How much nearer than a solid wall, in z, a wall must stay in every column to count as hidden.
inline int64_t hidden_margin(int32_t width) {
    return 4 * static_cast<int64_t>(width);
}

// Whether every column from slope a to slope b (or column a to column b) is already shut by a
// solid wall nearer than z, by the hidden margin.
bool hidden_between(const RenderState& st, fixed a, fixed b, int32_t z);
bool hidden_over(const RenderState& st, int32_t a, int32_t b, int32_t z);

// Whether a vertex turned this frame lies beyond the near plane and within the view's edges,
// where a wall's end needs no clipping.
inline bool in_view(const Vertex& v, const View& view) {
    return v.depth > view.near && v.slope >= -view.tan_half_fov && v.slope <= view.tan_half_fov;
}

// Whether the wall between view-space ends a and b, both inside the view, would be found
// hidden once projected, against the closing depths so far; false whenever unsure.
bool hidden_before_projection(const RenderState& st, const View& view, const Vertex& a,
                              const Vertex& b);

// Near and side clipping of one wall's view-space ends (depth d, lateral l, slope s). Returns
// false when nothing of the wall can be seen; otherwise the ends' depths and slopes are those of
// the visible piece.
struct WallEnds {
    fixed d1, l1, s1;
    fixed d2, l2, s2;
};
bool clip_wall(WallEnds& ends, fixed tan_half_fov, fixed near);

// Screen column index of view-space slope s (column 0 is the rightmost screen column).
int32_t column_of_slope(fixed s, fixed column_step, int32_t width);
// The same for a wall's end inside the view, except that a slope on either edge of the view
// gives that edge's column.
int32_t wall_column(fixed s, fixed tan_half_fov, fixed column_step, int32_t width);

// Whether a region can be seen into: it exists and its floor lies below its ceiling. A missing
// or closed one shuts the view wherever it is reached.
inline bool open_region(const Region* r) {
    return r && r->floor < r->ceiling;
}

// Floor and ceiling heights of a wall's near and far regions; a missing far region is solid (the
// wall closes the view), a missing near region shows the far one as through an opening.
struct RegionHeights {
    fixed near_floor, near_ceiling, far_floor, far_ceiling;
};
inline RegionHeights region_heights(const Region* near, const Region* far) {
    RegionHeights h{};
    if (near) {
        h.near_floor = near->floor;
        h.near_ceiling = near->ceiling;
    } else if (far) {
        h.near_floor = h.near_ceiling = far->ceiling;
    }
    if (far) {
        h.far_floor = far->floor;
        h.far_ceiling = far->ceiling;
    } else {
        h.far_floor = h.far_ceiling = h.near_ceiling;
    }
    return h;
}

// The sweep, for column c, after reset_active_order has made the order fit active_walls.
void reset_active_order(RenderState& st);
void insert_walls(int32_t c);
void remove_walls(int32_t c);
void emit_column(int32_t c, const View& view);
void insert_objects(int32_t c);
void remove_objects(int32_t c);

// 1 when b lies on the same side of the line through a and p as the eye (view-space depth and
// lateral of this frame).
int same_side(const Vertex& p, const Vertex& a, const Vertex& b);

// Where the ray of tangent T meets the wall, 0 at the end shown on the right to 1.0 on the left.
fixed wall_fraction(fixed tangent, const Wall& wall);

// The drawing passes over the column records.
void draw_floors_and_ceilings(const View& view);
// The walls and sprites of column c, drawn as soon as its records are complete.
void draw_walls_and_sprites(int32_t c, const View& view);

// Sprites.
int choose_face(const Object& object);
void draw_object_column(const Object& object, fixed inverse_depth, int32_t picture_column,
                        int32_t c, fixed clip_top, fixed clip_bottom, const View& view);
