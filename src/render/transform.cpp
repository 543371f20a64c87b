#include "render/pipeline.h"
#include "render/view_space.h"
#include "render/world_access.h"

#include <bit>

void transform_vertices(World& world, const View& view) {
    const VertexTurn turn(render_state().tables, view);
    for_each_vertex_run(world, [&turn](Vertex* v, int32_t n) { turn.run(v, n); });
}

namespace {
// One vertex as the four-lane loop below turns it, for the vertices left over.
inline void turn_vertex(Vertex& p, const QuickTurn& q) {
    const double dx = wrap_sub(p.x, q.x);
    const double dy = wrap_sub(p.y, q.y);
    const fixed depth = wrap_sub(static_cast<fixed>(dx * q.cos), static_cast<fixed>(dy * q.sin));
    const fixed lateral = wrap_add(static_cast<fixed>(dx * q.sin), static_cast<fixed>(dy * q.cos));
    p.depth = depth;
    p.lateral = lateral;
    p.column = -1;
    if (depth <= q.near) return;
    const double d = depth;
    // |lateral / depth| < 2^31 here, so the scaled quotient truncates exactly in 64 bits.
    const fixed slope = saturate_i32(static_cast<int64_t>(lateral / d * 65536.0));
    p.slope = slope;
    if (slope < -q.edge || slope > q.edge) return;
    if (slope == -q.edge)
        p.column = 0;
    else if (slope == q.edge)
        p.column = q.right;
    else
        p.column = std::max(
            std::min((static_cast<fixed>(slope / q.divisor * 65536.0) >> 16) + q.centre, q.right),
            0);
    p.z = static_cast<fixed>(q.near_z / d * 65536.0);
}

using Doubles = double __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(16)));
using Words = uint32_t __attribute__((vector_size(16)));
} // namespace

// Three divisions a vertex, each waiting on the one before, bound the scalar loop; four lanes
// divide side by side. Every lane's value is the scalar loop's: the same double operations,
// and where a lane's vertex does not reach a step, operands that keep its conversions in range
// and results that are not stored.
HOT_LOOPS void turn_vertices(Vertex* v, int32_t n, const QuickTurn& q) {
    // The turn's wrap-around sums, lane by lane.
    auto plus = [](Ints a, Ints b) {
        return std::bit_cast<Ints>(std::bit_cast<Words>(a) + std::bit_cast<Words>(b));
    };
    auto minus = [](Ints a, Ints b) {
        return std::bit_cast<Ints>(std::bit_cast<Words>(a) - std::bit_cast<Words>(b));
    };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Vertex* p = v + i;
        const Ints x = {p[0].x, p[1].x, p[2].x, p[3].x}, y = {p[0].y, p[1].y, p[2].y, p[3].y};
        const Doubles dx = __builtin_convertvector(minus(x, Ints{} + q.x), Doubles);
        const Doubles dy = __builtin_convertvector(minus(y, Ints{} + q.y), Doubles);
        const Ints depth = minus(__builtin_convertvector(dx * q.cos, Ints),
                                 __builtin_convertvector(dy * q.sin, Ints));
        const Ints lateral = plus(__builtin_convertvector(dx * q.sin, Ints),
                                  __builtin_convertvector(dy * q.cos, Ints));
        // Lanes at or behind the near plane divide by 2^31 instead, which keeps every quotient
        // of theirs small; nothing of theirs past depth and lateral is stored.
        const Doubles dd = __builtin_convertvector(depth, Doubles);
        const Doubles d = dd > q.near ? dd : Doubles{} + 2147483648.0;
        Doubles s = __builtin_convertvector(lateral, Doubles) / d * 65536.0;
        s = s < -2147483648.0 ? Doubles{} - 2147483648.0 : s;
        s = s > 2147483647.0 ? Doubles{} + 2147483647.0 : s;
        const Ints slope = __builtin_convertvector(s, Ints);
        // Slopes beyond the edges take no column; kept within them, their quotients stay small.
        const Ints kept = slope < -q.edge  ? Ints{} - q.edge
                          : slope > q.edge ? Ints{} + q.edge
                                           : slope;
        const Ints quotient =
            (__builtin_convertvector(__builtin_convertvector(kept, Doubles) / q.divisor * 65536.0,
                                     Ints) >>
             16) +
            q.centre;
        const Ints clamped = quotient > q.right ? Ints{} + q.right
                             : quotient < 0     ? Ints{}
                                                : quotient;
        const Ints on_edges = slope == -q.edge  ? Ints{}
                              : slope == q.edge ? Ints{} + q.right
                                                : clamped;
        const Ints beyond = depth > q.near;
        const Ints seen = beyond & (slope >= -q.edge) & (slope <= q.edge);
        const Ints column = seen ? on_edges : Ints{} - 1;
        const Ints z = __builtin_convertvector(q.near_z / d * 65536.0, Ints);
        for (int k = 0; k < 4; ++k) {
            Vertex& o = p[k];
            o.depth = depth[k];
            o.lateral = lateral[k];
            o.column = column[k];
            if (beyond[k]) o.slope = slope[k];
            if (seen[k]) o.z = z[k];
        }
    }
    for (; i < n; ++i)
        turn_vertex(v[i], q);
}
