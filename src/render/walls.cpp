#include "image/texture.h"
#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/spans.h"
#include "render/world_access.h"

#include <algorithm>

namespace {
constexpr fixed TURN = 411774; // 2 pi in 16.16

struct Part {
    fixed bottom, top; // height ratios
    fixed reference;   // map height seen at the bottom
};

int32_t clamp_row(int64_t r, int32_t height) {
    return static_cast<int32_t>(std::clamp<int64_t>(r, 0, height - 1));
}

// Texture column of a sky wall: the ray's angle as a fraction of a turn.
int32_t sky_column(int32_t c, const View& view, const Wall& w, int32_t width) {
    const double offset = (c - (width >> 1)) * static_cast<double>(view.fov) / (width * 65536.0);
    fixed a = wrap_add(trunc_to_i32(offset * 65536), view.angle);
    const int32_t turns = trunc_to_i32(a / static_cast<double>(TURN) * 65536) >> 16;
    a = wrap_i32(static_cast<int64_t>(a) - static_cast<int64_t>(turns) * TURN);
    const int64_t u = trunc_to_i32(a / static_cast<double>(TURN) * 65536);
    return static_cast<int32_t>((u * w.xscale / 65536) >> 16);
}

// wall_fraction, inlined into the column loop, given the negated tangent (the same for all the
// column's records).
[[gnu::always_inline]] inline fixed ray_fraction(fixed minus_tangent, const Wall& wall) {
    // The near distance n = 1.0 multiplies the laterals, a product that is the lateral itself.
    const Vertex& a = *wall.vertex1;
    const Vertex& b = *wall.vertex2;
    const fixed den = wrap_add(render_mul(minus_tangent, wrap_sub(b.depth, a.depth)),
                               wrap_sub(b.lateral, a.lateral));
    const fixed num = wrap_add(render_mul(minus_tangent, a.depth), a.lateral);
    if (den == 256) return 0;
    const fixed q = render_div(num, wrap_sub(0, den));
    return den > 256 ? q : wrap_sub(65536, q);
}

// What the records of a column read from the frame, taken from the renderer's state once per
// column: the pixel stores may alias any of the state, which would otherwise be loaded again
// after every part.
struct ColumnFrame {
    Pixel* screen; // the column in the framebuffer's top row
    const int32_t* row_offset;
    int32_t width, height;
    double height_per_unit; // height / 65536, for wall_row_step
};

// What both parts of a record's column share, read before either is drawn for the same reason.
struct WallColumn {
    const Pixel* texels; // the texture column
    int32_t shift;       // log2 of the texture's height
    fixed row_step;      // texels per screen row, 16.16
    fixed clip_top, clip_bottom, inverse_depth;
    fixed yscale, yphase;
    bool sky;
};

[[gnu::always_inline]] inline void draw_part(Part part, const WallColumn& col, const ColumnFrame& f,
                                             const View& view) {
    if (part.bottom < col.clip_bottom) {
        part.bottom = col.clip_bottom;
        part.reference = wrap_add(render_div(col.clip_bottom, col.inverse_depth), view.eye_height);
    }
    if (part.top >= col.clip_top) part.top = col.clip_top - 1;
    const int32_t rb = clamp_row(row_of_ratio(part.bottom, f.height), f.height);
    const int32_t rt = clamp_row(row_of_ratio(part.top, f.height), f.height);
    if (rb < rt) return;
    const int64_t base = col.sky ? render_state().tables.row_ratio[rb] : part.reference;
    const uint32_t v =
        static_cast<uint32_t>(wrap_add(wrap_i32(base * col.yscale / 65536), col.yphase));
    draw_wall_column(f.screen + f.row_offset[rb], rb - rt + 1, col.texels, v, col.row_step,
                     col.shift, f.width);
}

[[gnu::always_inline]] inline void draw_wall_record(const ColumnRecord& rec, int32_t c,
                                                    fixed minus_tangent, const View& view,
                                                    const ColumnFrame& f) {
    const Wall& w = *rec.wall;
    // Record heights are those of the near region (1) and the far region (2), whichever side
    // the eye is on: the lower part rises from the near floor, the upper part from the far ceiling.
    Part lower{rec.floor1, std::min(rec.floor2, rec.ceiling1), 0};
    Part upper{std::max(rec.ceiling2, rec.floor1), rec.ceiling1, 0};
    const bool lower_visible = lower.bottom < rec.clip_top && lower.top > rec.clip_bottom &&
                               static_cast<int64_t>(lower.top) - rec.floor1 > 256;
    const bool upper_visible = upper.bottom < rec.clip_top && upper.top > rec.clip_bottom &&
                               static_cast<int64_t>(upper.top) - rec.ceiling2 > 256;
    // Most records show nothing; they are passed over before their texture is looked at.
    if (!lower_visible && !upper_visible) return;
    const Texture* x = w.texture;
    if (!x || !x->pixels || x->width <= 0 || x->height_shift < 4 || x->height_shift > 12) return;
    const RegionHeights h = region_heights(rec.near_region, rec.far_region);
    lower.reference = h.near_floor;
    upper.reference = h.far_ceiling;
    const int32_t height = f.height;
    int32_t column;
    fixed row_step;
    if (w.sky) {
        column = sky_column(c, view, w, f.width);
        row_step = trunc_to_i32(w.yscale / (height * 65536.0) * 65536);
    } else {
        const int64_t fraction = ray_fraction(minus_tangent, w);
        column = wrap_add(wrap_i32(fraction * w.xscale / 65536), w.xphase) >> 16;
        row_step = rec.inverse_depth < 256
                       ? 0
                       : wall_row_step(w.yscale, rec.inverse_depth, f.height_per_unit);
    }
    // Masking keeps any width inside the texture; widths that are not a power of two skip
    // some of their columns.
    column &= x->width - 1;
    const WallColumn col{x->pixels + (static_cast<size_t>(column) << x->height_shift),
                         x->height_shift,
                         row_step,
                         rec.clip_top,
                         rec.clip_bottom,
                         rec.inverse_depth,
                         w.yscale,
                         w.yphase,
                         w.sky};
    if (lower_visible) draw_part(lower, col, f, view);
    if (upper_visible) draw_part(upper, col, f, view);
}

void draw_column_sprites(const ColumnRecord& end, int32_t c, const View& view) {
    const RenderState& st = render_state();
    for (int32_t i = end.sprites_end - 1; i >= 0 && st.sprites[i].column == c; --i) {
        const SpriteRecord& s = st.sprites[i];
        draw_object_column(*s.object, s.z >> 14, s.texture_position >> 16, c, s.clip_top,
                           s.clip_bottom, view);
    }
}

// The column's records, walls and sprites in turn. Built for each processor kind, with both
// parts of each wall and their pixel loops inlined: one call per column, not per part.
HOT_LOOPS void draw_column(int32_t c, const View& view) {
    const RenderState& st = render_state();
    const fixed tangent =
        wrap_add(-view.tan_half_fov, wrap_mul(c, st.tables.column_step)); // the column's ray
    const fixed minus_tangent = wrap_sub(0, tangent);
    const ColumnFrame f{st.framebuffer.pixels + (st.framebuffer.width - 1 - c),
                        st.row_offset.data(), st.framebuffer.width, st.framebuffer.height,
                        st.framebuffer.height / 65536.0};
    // The column's last record is the one without a wall, which ends it; all before it have one.
    const ColumnRecord* rec = st.records.data() + st.column_first_record[c];
    const ColumnRecord* const end = st.records.data() + (st.column_first_record[c + 1] - 1);
    for (; rec != end; ++rec)
        draw_wall_record(*rec, c, minus_tangent, view, f);
    // Most columns show no sprite: they make no call.
    if (end->sprites_end > 0) draw_column_sprites(*end, c, view);
}
} // namespace

fixed wall_fraction(fixed tangent, const Wall& wall) {
    return ray_fraction(wrap_sub(0, tangent), wall);
}

void draw_walls_and_sprites(int32_t c, const View& view) {
    draw_column(c, view);
}
