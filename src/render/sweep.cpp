#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/world_access.h"

#include <utility>

namespace {
// Sign of a*b - c*d, computed exactly: 1 for negative, 0 for zero or positive.
int negative_difference(int64_t a, int64_t b, int64_t c, int64_t d) {
    return static_cast<__int128>(a) * b < static_cast<__int128>(c) * d ? 1 : 0;
}

// The vertex shared by two walls (tested in the order r1 = s1, r1 = s2, r2 = s1, r2 = s2), with
// each wall's other end; false when they share none.
bool shared_vertex(const Wall& r, const Wall& s, const Vertex*& p, const Vertex*& n,
                   const Vertex*& o) {
    if (r.vertex1 == s.vertex1) {
        p = r.vertex1, n = r.vertex2, o = s.vertex2;
    } else if (r.vertex1 == s.vertex2) {
        p = r.vertex1, n = r.vertex2, o = s.vertex1;
    } else if (r.vertex2 == s.vertex1) {
        p = r.vertex2, n = r.vertex1, o = s.vertex2;
    } else if (r.vertex2 == s.vertex2) {
        p = r.vertex2, n = r.vertex1, o = s.vertex1;
    } else {
        return false;
    }
    return true;
}

// Two rooms built side by side each have their own wall on the line between them, so the two
// walls coincide; the one seen from the eye's room (an open region on the near side) must hide
// the other, whose near side is the neighbour's solid outside. The shared-vertex test cannot
// tell them apart (the other ends coincide too).
bool coincident(const Wall& r, const Wall& s) {
    return (r.vertex1 == s.vertex1 && r.vertex2 == s.vertex2) ||
           (r.vertex1 == s.vertex2 && r.vertex2 == s.vertex1);
}

// Whether the new wall r (inverse depth z, seen from its region2 side when reversed) belongs in
// front of the active entry s, whose inverse depth in this column is zs.
bool goes_before(const Wall& r, int32_t z, int32_t reversed, const ActiveWall& s, int64_t zs,
                 int32_t width) {
    if (z < zs - width) return false;
    if (z > zs + width) return true;
    if (coincident(r, *s.wall))
        return open_region(reversed ? r.region2 : r.region1) && !open_region(s.near_region);
    const Vertex *p, *n, *o;
    if (shared_vertex(r, *s.wall, p, n, o))
        return same_side(*p, *n, *o) == 0 && same_side(*p, *o, *n) == 1;
    return z > zs;
}

// ((h - e) << 8) * z * 2^-30 truncated, without the wrap of a 32-bit shift.
int64_t height_ratio(fixed h, fixed e, int32_t z) {
    return (static_cast<int64_t>(h) - e) * z / (int64_t{1} << 22);
}

// The heights from depth z in column c on, stepping by those of dz per column, taken back to
// column 0. Column c's heights come back exactly: all stays far inside 64 bits.
void compute_heights(ActiveWall& a, fixed e, int32_t z, int32_t c) {
    const RegionHeights r = region_heights(a.near_region, a.far_region);
    const fixed nf = r.near_floor, nc = r.near_ceiling, ff = r.far_floor, fc = r.far_ceiling;
    a.floor1_step = height_ratio(nf, e, a.dz);
    a.floor2_step = height_ratio(ff, e, a.dz);
    a.ceiling2_step = height_ratio(fc, e, a.dz);
    a.ceiling1_step = height_ratio(nc, e, a.dz);
    a.floor1 = height_ratio(nf, e, z) - c * a.floor1_step;
    a.floor2 = height_ratio(ff, e, z) - c * a.floor2_step;
    a.ceiling2 = height_ratio(fc, e, z) - c * a.ceiling2_step;
    a.ceiling1 = height_ratio(nc, e, z) - c * a.ceiling1_step;
    a.heights_ready = 1;
}

// The wall's inverse depth in column c.
int32_t depth_at(const ActiveWall& a, int32_t c) {
    return wrap_add(a.z, wrap_mul(c, a.dz));
}

// Record heights are bounded well inside 32 bits so that their differences and the row
// arithmetic cannot overflow; anything this far off the screen is equally invisible.
fixed record_height(int64_t h) {
    constexpr int64_t LIMIT = int64_t{1} << 30;
    h >>= 8;
    return static_cast<fixed>(h > LIMIT ? LIMIT : h < -LIMIT ? -LIMIT : h);
}

// The far heights as the floor and ceiling runs pair them: beyond a solid far region (floor
// not below ceiling, where the view ends) nothing of the far side shows, so its floor counts as
// above everything and its ceiling as below everything. Taken as they are, a solid region level
// with the near floor would hide the floor runs beside a wall's foot, and one whose heights lie
// above the eye (as "120 120") the ceiling runs beside a wall's top.
constexpr fixed BEYOND = 1 << 30;
} // namespace

int same_side(const Vertex& p, const Vertex& a, const Vertex& b) {
    const int64_t ud = static_cast<int64_t>(p.depth) - a.depth;
    const int64_t ul = static_cast<int64_t>(p.lateral) - a.lateral;
    const int64_t wd = static_cast<int64_t>(p.depth) - b.depth;
    const int64_t wl = static_cast<int64_t>(p.lateral) - b.lateral;
    const int s1 = negative_difference(ud, wl, wd, ul);
    const int s2 = negative_difference(ud, p.lateral, p.depth, ul);
    return s1 == s2 ? 1 : 0;
}

void reset_active_order(RenderState& st) {
    st.active_order.resize(st.active_walls.size());
    for (size_t i = 0; i < st.active_walls.size(); ++i)
        st.active_order[i] = &st.active_walls[i];
    st.active_order_pool = st.active_walls.data();
}

void insert_walls(int32_t c) {
    RenderState& st = render_state();
    const int32_t width = st.framebuffer.width;
    const WallStart* starts = st.wall_starts.at(c);
    ActiveWall** order = st.active_order.data();
    for (int32_t i = 0, n = st.wall_starts.count(c); i < n; ++i) {
        const WallStart& e = starts[i];
        const int32_t count = st.active_wall_count;
        if (count >= static_cast<int32_t>(st.active_walls.size())) return;
        int32_t pos = 0;
        while (pos < count &&
               !goes_before(*e.wall, e.z, e.reversed, *order[pos], depth_at(*order[pos], c), width))
            ++pos;
        // The first free slot takes the wall; the slots from pos on move back one place,
        // carried through a register (a plain shifting loop would become a memmove call).
        ActiveWall* carry = order[count];
        ActiveWall& a = *carry;
        for (int32_t k = pos; k <= count; ++k)
            std::swap(carry, order[k]);
        st.active_wall_count = count + 1;
        // Heights stay unset until the wall first reaches a record (compute_heights).
        a.wall = e.wall;
        a.near_region = e.reversed ? e.wall->region2 : e.wall->region1;
        a.far_region = e.reversed ? e.wall->region1 : e.wall->region2;
        a.near_open = open_region(a.near_region) ? 1 : 0;
        a.far_open = open_region(a.far_region) ? 1 : 0;
        a.heights_ready = 0;
        a.z = wrap_sub(e.z, wrap_mul(c, e.dz));
        a.dz = e.dz;
    }
}

void remove_walls(int32_t c) {
    RenderState& st = render_state();
    Wall* const* ends = st.wall_ends.at(c);
    ActiveWall** order = st.active_order.data();
    for (int32_t i = 0, n = st.wall_ends.count(c); i < n; ++i) {
        const int32_t count = st.active_wall_count;
        for (int32_t j = 0; j < count; ++j) {
            if (order[j]->wall != ends[i]) continue;
            // The slot goes to the front of the free ones, the later walls forward one place.
            ActiveWall* carry = order[j];
            for (int32_t k = count - 1; k >= j; --k)
                std::swap(carry, order[k]);
            st.active_wall_count = count - 1;
            break;
        }
    }
}

void emit_column(int32_t c, const View& view) {
    RenderState& st = render_state();
    const size_t needed = static_cast<size_t>(st.record_count) + st.active_wall_count + 1;
    if (needed > st.records.size()) st.records.resize(std::max(needed, st.records.size() * 2));
    st.column_first_record[c] = st.record_count;
    fixed bottom = -0x8000, top = 0x8000;
    // The counts and storage are held in locals while the records are written: stores through
    // the records could otherwise alias them and force a reload after each one.
    ColumnRecord* r = st.records.data() + st.record_count;
    const ActiveObject* const objects = st.active_objects.data();
    const int32_t object_count = st.active_object_count;
    SpriteRecord* const sprites = st.sprites.data();
    int32_t sprite_count = st.sprite_count;
    int32_t next_object = 0;
    ActiveWall* const* order = st.active_order.data();
    ActiveWall* const* const order_end = order + st.active_wall_count;
    const int64_t column = c;
    for (; order < order_end && bottom < top; ++order, ++r) {
        ActiveWall& a = **order;
        const int32_t z = depth_at(a, c);
        while (next_object < object_count && objects[next_object].z >= z &&
               sprite_count < SPRITE_RECORD_CAPACITY) {
            const ActiveObject& o = objects[next_object++];
            sprites[sprite_count++] =
                SpriteRecord{top, bottom, c, o.object, o.texture_position, o.z};
        }
        if (!a.heights_ready) compute_heights(a, view.eye_height, z, c);
        const int64_t f1 = a.floor1 + column * a.floor1_step;
        const int64_t f2 = a.floor2 + column * a.floor2_step;
        const int64_t c2 = a.ceiling2 + column * a.ceiling2_step;
        const int64_t c1 = a.ceiling1 + column * a.ceiling1_step;
        r->floor1 = record_height(f1);
        r->floor2 = record_height(f2);
        r->ceiling2 = record_height(c2);
        r->ceiling1 = record_height(c1);
        r->clip_top = top;
        r->clip_bottom = bottom;
        r->near_region = a.near_region;
        r->far_region = a.far_region;
        r->wall = a.wall;
        r->inverse_depth = z >> 14;
        r->sprites_end = 0;
        // What lies beyond is seen above both floors and below both ceilings: past a drop in
        // the floor (the far side of a low block, seen over it) the near floor hides the foot
        // of what stands behind, as the far floor does past a step up. A wall whose near side
        // is solid (one of two coincident walls, seen from outside its room) hides nothing.
        const fixed beyond_floor = a.near_open ? std::max(r->floor1, r->floor2) : r->floor2;
        const fixed beyond_ceiling = a.near_open ? std::min(r->ceiling1, r->ceiling2) : r->ceiling2;
        r->far_floor = a.far_open ? beyond_floor : BEYOND;
        r->far_ceiling = a.far_open ? beyond_ceiling : -BEYOND;
        bottom = std::max(bottom, beyond_floor);
        top = std::min(top, beyond_ceiling);
    }
    *r = ColumnRecord{};
    r->clip_top = top;
    r->clip_bottom = bottom;
    r->sprites_end = sprite_count;
    st.sprite_count = sprite_count;
    st.record_count = static_cast<int32_t>(r + 1 - st.records.data());
}

void render_columns(World& world, const View& view) {
    (void)world;
    RenderState& st = render_state();
    const int32_t width = st.framebuffer.width;
    if (st.active_order.size() != st.active_walls.size() ||
        st.active_order_pool != st.active_walls.data())
        reset_active_order(st);
    for (int32_t c = 0; c < width; ++c) {
        insert_walls(c);
        insert_objects(c);
        // The last column's sprites are drawn already: each column's records start the array
        // afresh, so a wide view of near objects does not run out of them part way across.
        st.sprite_count = 0;
        emit_column(c, view);
        // Drawn at once, while the column's records are still in the cache; a wall's pixels
        // depend on its own column only, so the picture is that of a separate pass.
        st.column_first_record[c + 1] = st.record_count;
        draw_walls_and_sprites(c, view);
        remove_walls(c);
        remove_objects(c);
        for (int32_t j = 0; j < st.active_object_count; ++j) {
            ActiveObject& o = st.active_objects[j];
            o.texture_position = wrap_add(o.texture_position, o.texture_step);
        }
    }
    // Walls and sprites went first so that the floor and ceiling runs, which fill to the right
    // up to the runs drawn before them, need not write the pixels walls would cover after them;
    // the picture is the same.
    draw_floors_and_ceilings(view);
}
