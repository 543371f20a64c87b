#include "image/texture.h"
#include "render/pipeline.h"
#include "render/render_math.h"
#include "render/spans.h"
#include "render/world_access.h"

#include <algorithm>

namespace {
// The leftover ceiling runs of a column stop at the final window's top, the limit every other
// ceiling run uses.
fixed leftover_limit(const ColumnRecord& end) {
    return end.clip_top;
}

// The floor (or ceiling) rows of one call of flat_rows, for a texture of side 2^S (S = 0: a
// texture the drawer cannot address, whose runs still count as drawn).
struct FlatRows {
    const Pixel* texels;
    int32_t k;
    int64_t r0, r1;
    fixed dh;
    int64_t su, sv;
    uint32_t u0, v0;
};

// What a run on a row of height ratio `ratio` (reciprocal `inverse`) needs of a surface at
// height dh from the eye, whatever its column.
inline void set_row_depth(RenderState::FlatRow& d, fixed dh, fixed ratio, double inverse,
                          const FrameTables& t) {
    // Sixteen times the depth of the surface seen on this row at the centre column:
    // div(dh, ratio) << 4, the quotient taken through the row's reciprocal.
    const int64_t g =
        ratio > -256 && ratio < 256
            ? 65536
            : static_cast<int32_t>(static_cast<uint32_t>(trunc_to_i32(dh * inverse)) << 4);
    d.dh = dh;
    d.g = static_cast<int32_t>(g);
    d.du = static_cast<uint32_t>(t.ray_cos * g / 65536);
    d.dv = static_cast<uint32_t>(t.ray_sin * g / 65536);
}

template <int S> HOT_LOOPS void flat_rows_of_side(const FlatRows& f) {
    RenderState& st = render_state();
    const FrameTables& t = st.tables;
    Pixel* start = st.framebuffer.pixels + (st.framebuffer.width - 1 - f.k);
    const Pixel* end = st.framebuffer.pixels +
                       static_cast<ptrdiff_t>(st.framebuffer.width) * st.framebuffer.height;
    for (int64_t r = f.r0; r >= f.r1; --r) {
        // A run fills to the right up to the runs drawn before it on its row; those always
        // end at the highest column drawn so far (-1 before any: the run reaches column 0,
        // the screen's rightmost).
        RenderState::FlatRow& d = st.flat_rows[r];
        if (f.k <= d.drawn_to) continue;
        const int32_t count = f.k - d.drawn_to;
        d.drawn_to = f.k;
        if constexpr (S != 0) {
            // What depends on the row and the height alone is kept for the row's next run.
            if (d.dh != f.dh) set_row_depth(d, f.dh, t.row_ratio[r], t.row_inverse[r], t);
            const int64_t g = d.g;
            const uint32_t u = static_cast<uint32_t>(f.su * g / 65536) - f.u0;
            const uint32_t v = static_cast<uint32_t>(f.sv * g / 65536) - f.v0;
            Pixel* run = start + st.row_offset[r];
            draw_floor_span<S>(run, count, f.texels, u, v, d.du, d.dv, end - run);
        }
    }
}

// Rows ra up to rb (as height ratios times H) of region r's floor (or ceiling) at column k,
// each drawn as a run filling to the right.
[[gnu::noinline]] void flat_rows_between(const Region* r, bool ceiling, int64_t ra, int64_t rb,
                                         int32_t k, const View& view) {
    RenderState& st = render_state();
    const Framebuffer& fb = st.framebuffer;
    const Texture* x = ceiling ? r->ceiling_texture : r->floor_texture;
    if (!x || !x->pixels) return; // no ceiling texture: open sky
    const FrameTables& t = st.tables;
    FlatRows f;
    f.texels = x->pixels;
    f.k = k;
    f.r0 = std::min<int64_t>((fb.height >> 1) - 1 - ra, fb.height - 1);
    f.r1 = std::max<int64_t>((fb.height >> 1) - 1 - rb, 0);
    f.dh = wrap_sub(ceiling ? r->ceiling : r->floor, view.eye_height);
    f.su = static_cast<int64_t>(t.sin_a) - t.column_cos[k];
    f.sv = -static_cast<int64_t>(t.cos_a) - t.column_sin[k];
    f.u0 = static_cast<uint32_t>(view.y) << 4;
    f.v0 = static_cast<uint32_t>(view.x) << 4;
    with_floor_side(x->width, x->height, [&f](auto side) { flat_rows_of_side<side>(f); });
}

// Rows of height ratios a up to b (none when b <= a). Most pairs of neighbouring columns show
// none: b <= a, or less than a row between them. Both tests are made here, inline, before
// anything else, the first without the products (the rows only grow with the heights, so
// ra < rb needs a < b).
inline void flat_rows(const Region* r, bool ceiling, fixed a, fixed b, int32_t k,
                      const View& view) {
    if (a >= b) return;
    const int32_t height = render_state().framebuffer.height;
    const int64_t ra = (static_cast<int64_t>(a) * height) >> 16;
    const int64_t rb = (static_cast<int64_t>(b) * height) >> 16;
    if (ra < rb && r) flat_rows_between(r, ceiling, ra, rb, k, view);
}

void floor_rows(const Region* r, fixed a, fixed b, int32_t k, const View& view) {
    flat_rows(r, false, a, b, k, view);
}

void ceiling_rows(const Region* r, fixed a, fixed b, int32_t k, const View& view) {
    flat_rows(r, true, a, b, k, view);
}

// Floors and ceilings that end at column i - 1, found by walking its records (P) beside
// those of column i (Q).
void flats_between(int32_t i, const View& view) {
    const RenderState& st = render_state();
    const ColumnRecord* rec = st.records.data();
    const ColumnRecord* const p_begin = rec + st.column_first_record[i - 1];
    const ColumnRecord* const p_end = rec + st.column_first_record[i] - 1; // its terminating record
    const ColumnRecord* const q_begin = p_end + 1;
    const ColumnRecord* const q_end = rec + st.column_first_record[i + 1] - 1;
    const ColumnRecord* P = p_begin;
    for (const ColumnRecord* Q = q_begin; P < p_end && Q < q_end;) {
        // A record whose floor lies wholly below its window shows none beside any partner.
        if (P->floor1 > P->clip_bottom) {
            // Both candidates are loaded so that the choice is a select, not a branch.
            const fixed q_floor = Q->floor1, q_bottom = Q->clip_bottom;
            const fixed a =
                std::max(P->clip_bottom, P->near_region == Q->near_region ? q_floor : q_bottom);
            const fixed b = std::min(P->floor1, Q->far_floor);
            floor_rows(P->near_region, a, b, i - 1, view);
        }
        // A branch, not a select: which side moves on follows much the same pattern from one
        // pair of columns to the next, which the predictor learns, and the branch is shorter.
        if (P->far_floor < Q->far_floor)
            ++P;
        else
            ++Q;
    }
    // Floor rows of column i - 1 above the last far floor of column i have no partner there:
    // column i shows no floor at those heights (its view ended there, or stays open), so those
    // runs end here. Without this, a room whose outside floor is level with its own floor would
    // keep the rows beside a wall's foot undrawn wherever the foot rises to the left.
    const fixed floor_limit = q_end->clip_bottom;
    for (; P < p_end; ++P) {
        const fixed a = std::max(P->clip_bottom, floor_limit);
        floor_rows(P->near_region, a, P->floor1, i - 1, view);
    }
    P = p_begin;
    for (const ColumnRecord* Q = q_begin; P < p_end && Q < q_end;) {
        if (P->ceiling1 < P->clip_top) {
            const fixed q_ceiling = Q->ceiling1, q_top = Q->clip_top;
            const fixed b =
                std::min(P->clip_top, P->near_region == Q->near_region ? q_ceiling : q_top);
            const fixed a = std::max(P->ceiling1, Q->far_ceiling);
            ceiling_rows(P->near_region, a, b, i - 1, view);
        }
        if (P->far_ceiling > Q->far_ceiling)
            ++P;
        else
            ++Q;
    }
    // Ceiling rows of column i - 1 left over by the pairing end here where they lie below the
    // top of column i's final window. Every row from the near ceiling up counts (a lower limit
    // taken from column i - 1's own final window would leave some of them undrawn).
    const fixed current_limit = leftover_limit(*q_end);
    for (; P < p_end; ++P) {
        const fixed a = P->ceiling1;
        const fixed b = std::min(current_limit, P->clip_top);
        ceiling_rows(P->near_region, a, b, i - 1, view);
    }
}
} // namespace

void draw_floors_and_ceilings(const View& view) {
    const RenderState& st = render_state();
    const int32_t width = st.framebuffer.width;
    for (int32_t i = 1; i < width; ++i)
        flats_between(i, view);
    const int32_t last = width - 1;
    for (int32_t p = st.column_first_record[last]; p < st.column_first_record[last + 1] - 1; ++p) {
        const ColumnRecord& P = st.records[p];
        // The whole of each visible floor and ceiling, as in every other column: cut at the
        // eye's height, a ceiling seen from above (the top of a low block) or a floor seen from
        // below would leave the rows next to the horizon undrawn.
        const fixed fa = std::max<fixed>(P.clip_bottom, -0x8000);
        const fixed fb = P.floor1;
        floor_rows(P.near_region, fa, fb, last, view);
        const fixed ca = P.ceiling1;
        const fixed cb = std::min<fixed>(P.clip_top, 0x8000);
        ceiling_rows(P.near_region, ca, cb, last, view);
    }
}
