/*
 * Builds the camera, sizes the render target and runs a frame from empty lists to finished pixels.
 * The setup and frame steps share the state that render_state() returns, so render_init has to run
 * before render_world: it fixes the width and height from which the later steps size their tables
 * and loops. Each frame then resets its counts and lists, derives the trigonometry and step tables
 * from the view, projects walls and objects with them, and draws column by column.
 */
#include "render/view.h"

#include "render/pipeline.h"
#include "render/spans.h"
#include "render/world_access.h"

#include <array>
#include <cmath>

std::unique_ptr<View> new_view(fixed fov) {
    // Half the angle must stay below a quarter turn, where the tangent runs off to infinity.
    if (fov >= 205887) return nullptr;
    auto view = std::make_unique<View>();
    view->fov = fov;
    view->near = 65536;
    const fixed t = trunc_to_i32(std::tan(fov / 65536.0 / 2) * 65536);
    // With near at 65536 this leaves t unchanged: a fov of 102944 gives 65536, or 1.0.
    view->tan_half_fov = trunc_to_i32(static_cast<double>(t) * view->near / 65536);
    return view;
}

Framebuffer* render_init(int32_t width, int32_t height, Pixel* pixels, const CubeColour* colours) {
    // Static, because the framebuffer keeps a pointer into it after the call returns.
    static const std::array<CubeColour, 256> surface_colours = surface_colour_table();
    RenderState& st = render_state();
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    st.framebuffer.width = width;
    st.framebuffer.height = height;
    st.framebuffer.colours = colours ? colours : surface_colours.data();
    if (pixels) {
        st.own_pixels.clear();
        st.framebuffer.pixels = pixels;
    } else {
        st.own_pixels.assign(static_cast<size_t>(width) * height, 0);
        st.framebuffer.pixels = st.own_pixels.data();
    }
    st.row_offset.resize(height);
    for (int32_t r = 0; r < height; ++r)
        st.row_offset[r] = width * r;
    st.wall_starts.resize(width + 1);
    st.wall_ends.resize(width + 1);
    st.object_starts.resize(width + 1);
    st.object_ends.resize(width + 1);
    // The extra entry takes render_columns' write to c + 1 after the last column.
    st.column_first_record.assign(width + 1, 0);
    // Differs from the next frame's wall count, so begin_frame sizes the wall pool and records
    // afresh.
    st.remembered_wall_count = -1;
    st.records.clear();
    return &st.framebuffer;
}

void begin_frame(World& world) {
    RenderState& st = render_state();
    st.wall_starts.clear();
    st.wall_ends.clear();
    st.object_starts.clear();
    st.object_ends.clear();
    const int32_t walls = world_wall_count(world);
    if (walls != st.remembered_wall_count) {
        // May move the pool; render_columns notices by size and address and rebuilds active_order,
        // which points into it.
        st.active_walls.resize(walls > 0 ? walls : 1);
        st.records.resize(st.remembered_wall_count < 0 ? FIRST_RECORD_CAPACITY
                                                       : RESIZED_RECORD_CAPACITY);
        st.remembered_wall_count = walls;
    }
    if (st.active_objects.empty()) st.active_objects.resize(ACTIVE_OBJECT_CAPACITY);
    if (st.sprites.empty()) st.sprites.resize(SPRITE_RECORD_CAPACITY);
    st.active_wall_count = 0;
    st.active_object_count = 0;
    st.record_count = 0;
    st.sprite_count = 0;
    st.flat_rows.assign(st.framebuffer.height, RenderState::FlatRow{});
}

void render_frame_tables(const View& view) {
    RenderState& st = render_state();
    FrameTables& t = st.tables;
    const int32_t w = st.framebuffer.width;
    const int32_t h = st.framebuffer.height;
    if (static_cast<int32_t>(t.row_ratio.size()) != h) {
        t.row_ratio.resize(h);
        t.row_inverse.resize(h);
    }
    if (static_cast<int32_t>(t.column_sin.size()) != w) {
        t.column_sin.resize(w);
        t.column_cos.resize(w);
    }
    // The angle is taken modulo a whole turn of 411774 (2 pi in 16.16) first, as the sky's
    // columns are, so that a view turned by whole turns draws exactly the same frame.
    constexpr int32_t TURN = 411774;
    // The first remainder can be negative: -100000 becomes 311774, and 511774 becomes 100000.
    const int32_t in_turn = ((view.angle % TURN) + TURN) % TURN;
    // Negated because the world turns against the camera, which makes depth grow along the facing
    // direction.
    const double a = -in_turn / 65536.0;
    t.sin_a = trunc_to_i32(std::sin(a) * 65536);
    t.cos_a = trunc_to_i32(std::cos(a) * 65536);
    t.width = w;
    // A tan_half_fov of 65536 across 320 columns gives 409, truncated from 409.6.
    t.column_step = trunc_to_i32(2.0 * view.tan_half_fov / (w * 65536.0) * 65536);
    t.row_step = trunc_to_i32(65536.0 / (h * 65536.0) * 65536);
    t.ray_sin = trunc_to_i32(static_cast<double>(t.sin_a) * t.column_step / 65536);
    t.ray_cos = trunc_to_i32(static_cast<double>(t.cos_a) * t.column_step / 65536);
    for (int32_t c = 0; c < w; ++c) {
        t.column_sin[c] = wrap_mul(t.ray_sin, c - (w >> 1));
        t.column_cos[c] = wrap_mul(t.ray_cos, c - (w >> 1));
    }
    for (int32_t r = 0; r < h; ++r) {
        // Positive above the middle row, negative below: with 200 rows the step is 327, so row 0
        // holds 32700 and row 100 holds 0.
        t.row_ratio[r] = wrap_mul((h >> 1) - r, t.row_step);
        // The middle row's zero ratio has no inverse, so 0.0 is stored instead of dividing.
        t.row_inverse[r] = t.row_ratio[r] ? 65536.0 / t.row_ratio[r] : 0.0;
    }
}

Framebuffer* render_world(World& world, const View& view) {
    RenderState& st = render_state();
    begin_frame(world);
    // Must precede projection, which turns vertices with this frame's sine, cosine and column
    // step.
    render_frame_tables(view);
    project_walls(world, view); // turns the vertices it needs into the view's frame
    project_objects(world, view);
    clear_framebuffer(st.framebuffer);
    render_columns(world, view);
    return &st.framebuffer;
}
