#include "image/texture.h"
#include "objects/object.h"
#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/spans.h"
#include "render/world_access.h"
#include "world/world.h"

#include <algorithm>
#include <cstring>

namespace {
const Texture* drawable(const Texture* p) {
    if (!p || !p->pixels || p->width <= 0 || p->height_shift < 4 || p->height_shift > 12)
        return nullptr;
    return p;
}

void project_object(Object& o, const View& view) {
    RenderState& st = render_state();
    const FrameTables& t = st.tables;
    const int32_t width = st.framebuffer.width;
    if (!o.pixmaps[choose_face(o)]) return;
    const fixed dx = wrap_sub(to_fixed(o.x), view.x);
    const fixed dy = wrap_sub(to_fixed(o.y), view.y);
    const fixed depth = wrap_sub(render_mul(dx, t.cos_a), render_mul(dy, t.sin_a));
    const fixed lateral = wrap_add(render_mul(dx, t.sin_a), render_mul(dy, t.cos_a));
    if (depth <= view.near + 256) return;
    const fixed half = to_fixed(o.xsize) / 2;
    const fixed left = render_div(wrap_sub(lateral, half), depth);
    const fixed right = render_div(wrap_add(lateral, half), depth);
    int32_t c1 = column_of_slope(left, t.column_step, width);
    int32_t c2 = column_of_slope(right, t.column_step, width) - 1;
    if (c2 < 0 || c1 >= width || c2 < c1) return;
    const int32_t z = render_div(view.near << 14, depth);
    fixed texture_start = 0;
    if (c1 < 0) {
        texture_start = saturate_i32(static_cast<int64_t>(-c1) * 65536 / (c2 - c1));
        c1 = 0;
    }
    if (c2 >= width) c2 = width - 1;
    // As with walls, an object whose start or end column is full is dropped whole; but the
    // sweep ends with the last column, so an object reaching it can do without its end there.
    if (st.object_starts.full(c1) || (c2 < width - 1 && st.object_ends.full(c2))) return;
    st.object_starts.add(c1, ObjectStart{&o, z, texture_start});
    st.object_ends.add(c2, &o);
}
} // namespace

int choose_face(const Object& o) {
    // The world's controlled object (get_controlled_object reads this field).
    const Object* a = o.world ? o.world->controlled : nullptr;
    double d = a ? a->facing - o.facing : 0.0;
    if (d < 0) d += 6.2831853072;
    const int32_t eighths = trunc_to_i32(trunc_to_i32((d + 0.392699881) * 65536) / 51471.0 * 65536);
    return (eighths >> 16) & 7;
}

void project_objects(World& world, const View& view) {
    for_each_world_object(world, [&](Object& o) { project_object(o, view); });
}

void insert_objects(int32_t c) {
    RenderState& st = render_state();
    const int32_t width = st.framebuffer.width;
    const ObjectStart* starts = st.object_starts.at(c);
    for (int32_t i = 0, n = st.object_starts.count(c); i < n; ++i) {
        const ObjectStart& e = starts[i];
        if (st.active_object_count >= ACTIVE_OBJECT_CAPACITY) return;
        int32_t pos = 0;
        while (pos < st.active_object_count && st.active_objects[pos].z > e.z)
            ++pos;
        ActiveObject* slot = &st.active_objects[pos];
        std::memmove(slot + 1, slot, sizeof(ActiveObject) * (st.active_object_count - pos));
        ++st.active_object_count;
        const Object& o = *e.object;
        // The step comes from the first face whatever face is shown; an object without one
        // uses the face it shows.
        const Texture* q = o.pixmaps[0] ? o.pixmaps[0] : o.pixmaps[choose_face(o)];
        const fixed w = to_fixed(o.xsize);
        slot->object = e.object;
        slot->z = e.z;
        slot->texture_position = e.texture_start ? wrap_mul(e.texture_start, q->width) : 0;
        const fixed columns = render_mul(w, wrap_mul(e.z >> 14, width));
        // Twice the width in 16.16 passes 32 bits for pictures 16384 texels wide or more.
        const double spread = q->width * 2.0 * 65536;
        slot->texture_step = columns == 0 ? INT32_MAX : trunc_to_i32(spread / columns * 65536.0);
    }
}

void remove_objects(int32_t c) {
    RenderState& st = render_state();
    Object* const* ends = st.object_ends.at(c);
    for (int32_t i = 0, n = st.object_ends.count(c); i < n; ++i) {
        for (int32_t j = 0; j < st.active_object_count; ++j) {
            if (st.active_objects[j].object != ends[i]) continue;
            ActiveObject* slot = &st.active_objects[j];
            std::memmove(slot, slot + 1, sizeof(ActiveObject) * (st.active_object_count - j - 1));
            --st.active_object_count;
            break;
        }
    }
}

void draw_object_column(const Object& o, fixed zi, int32_t k, int32_t c, fixed clip_top,
                        fixed clip_bottom, const View& view) {
    RenderState& st = render_state();
    const Framebuffer& fb = st.framebuffer;
    int64_t bottom =
        static_cast<int64_t>(zi) * (static_cast<int64_t>(to_fixed(o.z)) - view.eye_height) / 65536;
    int64_t top = static_cast<int64_t>(zi) * to_fixed(o.height) / 65536 + bottom;
    if (bottom > clip_top || top < clip_bottom || top - bottom < 256) return;
    const Texture* p = drawable(o.pixmaps[choose_face(o)]);
    if (!p) return;
    const fixed s =
        trunc_to_i32(p->height * 65536.0 / (static_cast<double>(top - bottom) * fb.height) * 65536);
    fixed v = 0;
    // The rows holding the window's edges belong to what frames it (the sill's top row, the
    // lintel's bottom row), so a cut picture starts one row inside each edge it is cut at, and
    // so does one whose foot or head lies inside such a row. The screen's bottom edge lies
    // inside the bottom row, which nothing frames: it is drawn.
    const int32_t inside = clip_bottom > -0x8000 ? 1 : 0;
    const int64_t sill_row = row_of_ratio(clip_bottom, fb.height);
    int64_t rb = row_of_ratio(bottom, fb.height);
    if (bottom < clip_bottom || (inside && rb == sill_row)) {
        rb = sill_row - inside;
        v = trunc_to_i32(static_cast<double>(clip_bottom - bottom) *
                             (static_cast<double>(s) * fb.height) / 65536 +
                         s * inside);
    }
    int64_t rt = std::max(row_of_ratio(top, fb.height), row_of_ratio(clip_top, fb.height) + 1);
    rb = std::clamp<int64_t>(rb, 0, fb.height - 1);
    rt = std::clamp<int64_t>(rt, 0, fb.height - 1);
    if (rb < rt) return;
    // The picture column comes from the first face's width; it must stay within the face drawn.
    const int32_t column = std::clamp(k, 0, p->width - 1);
    const int32_t x = fb.width - 1 - c;
    const Pixel* texels = p->pixels + (static_cast<size_t>(column) << p->height_shift);
    // The rows reach a little past the picture's top where the head lies low in its row; the
    // drawer wraps texel rows, which would put the foot's texels there, so those rows show the
    // top texel instead.
    const int32_t rows = static_cast<int32_t>(rb - rt + 1);
    const int64_t limit = int64_t{p->height} << 16;
    const int32_t fit =
        s > 0 ? static_cast<int32_t>(std::clamp<int64_t>((limit - v + s - 1) / s, 0, rows)) : rows;
    Pixel* bottom_pixel = fb.pixels + st.row_offset[static_cast<int32_t>(rb)] + x;
    draw_sprite_column(bottom_pixel, fit, texels, static_cast<uint32_t>(v), s, p->height_shift,
                       fb.width);
    if (fit < rows)
        draw_sprite_column(bottom_pixel - static_cast<ptrdiff_t>(fit) * fb.width, rows - fit,
                           texels, static_cast<uint32_t>(limit - 1), 0, p->height_shift, fb.width);
}
