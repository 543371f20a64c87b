#include "objects/object.h"

#include "base/lifetime.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "base/clock.h"
#include "base/fatal.h"
#include "base/list.h"
#include "base/memory.h"
#include "base/table.h"
#include "image/texture.h"
#include "world/world.h"

namespace {

constexpr double TWO_PI = 6.2831853072;
constexpr fixed BODY_RADIUS = 98304;     // 1.5 units
constexpr fixed PASSAGE_HEIGHT = 196608; // 3.0 units: taller regions on both sides let us pass
constexpr fixed NEARLY_LEVEL = 256;      // 1/256 unit
constexpr double GRAVITY = -0.05;
constexpr double AVOID_DISTANCE_SQ = 4.0; // keep 2.0 units from other objects
constexpr int AVOID_ROUNDS = 100;
constexpr double REGION_CHECK_SPEED = 0.00001;

ObjectClock object_clock = nullptr;

uint32_t now_ms() {
    return object_clock ? object_clock() : wall_clock_ms();
}

int32_t abs_i32(int32_t v) {
    return v < 0 ? wrap_sub(0, v) : v;
}

// Squared distance of two fixed points as a fixed value. Kept in 64 bits and saturated:
// beyond about 181 units the square no longer fits, and such a feature is never the nearest.
int32_t squared_distance(fixed ax, fixed ay, fixed bx, fixed by) {
    double ddx = static_cast<double>(ax) - bx;
    double ddy = static_cast<double>(ay) - by;
    int64_t sum =
        static_cast<int64_t>(ddx * ddx / 65536.0) + static_cast<int64_t>(ddy * ddy / 65536.0);
    return sum >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// Foot of the perpendicular from (nx, ny) to the line of the wall from (x1, y1) to (x2, y2).
void wall_foot(fixed x1, fixed y1, fixed x2, fixed y2, fixed nx, fixed ny, fixed& cx, fixed& cy) {
    if (abs_i32(wrap_sub(x1, x2)) < NEARLY_LEVEL) {
        cx = x1;
        cy = ny;
        return;
    }
    if (abs_i32(wrap_sub(y1, y2)) < NEARLY_LEVEL) {
        cx = nx;
        cy = y1;
        return;
    }
    fixed m = trunc_to_i32(static_cast<double>(wrap_sub(y2, y1)) / wrap_sub(x2, x1) * 65536.0);
    if (abs_i32(m) < NEARLY_LEVEL) {
        cx = nx;
        cy = y1;
        return;
    }
    double mm = from_fixed(m);
    double wx1 = from_fixed(x1), wy1 = from_fixed(y1);
    double wcx = (mm * (from_fixed(ny) - wy1) + from_fixed(nx) + mm * mm * wx1) / (mm * mm + 1.0);
    cx = to_fixed(wcx);
    cy = to_fixed(wy1 + mm * (wcx - wx1));
}

bool open_passage(const Wall& wall) {
    if (!wall.region1 || !wall.region2) return false;
    return wrap_sub(wall.region1->ceiling, wall.region1->floor) > PASSAGE_HEIGHT &&
           wrap_sub(wall.region2->ceiling, wall.region2->floor) > PASSAGE_HEIGHT;
}

bool between(fixed v, fixed a, fixed b) {
    return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

// The nearest wall feature (vertex or point of a wall) to the target; its squared distance.
int32_t nearest_wall_point(World* w, fixed nx, fixed ny, fixed& px, fixed& py) {
    int32_t best = INT32_MAX;
    for (int32_t i = 0; i < w->walls.count; i++) {
        const Wall& wall = w->walls[i];
        fixed x1 = wall.vertex1->x, y1 = wall.vertex1->y;
        fixed x2 = wall.vertex2->x, y2 = wall.vertex2->y;
        fixed cx, cy;
        wall_foot(x1, y1, x2, y2, nx, ny, cx, cy);
        int32_t d = open_passage(wall) ? INT32_MAX : squared_distance(nx, ny, cx, cy);
        if (d >= best) continue;
        int32_t d1 = squared_distance(x1, y1, nx, ny);
        if (d1 < best) {
            best = d1;
            px = x1;
            py = y1;
        }
        int32_t d2 = squared_distance(x2, y2, nx, ny);
        if (d2 < best) {
            best = d2;
            px = x2;
            py = y2;
        }
        if (d < best && between(cx, x1, x2) && between(cy, y1, y2)) {
            best = d;
            px = cx;
            py = cy;
        }
    }
    return best;
}

// Moves the target to exactly 1.5 units from the nearest point, along the line from that
// point through the target. A target on the point itself has no such line; it is pushed
// back toward where the step began, or along +x when that too coincides, rather than
// dividing by a zero distance.
void push_out(fixed x, fixed y, fixed px, fixed py, fixed dist, fixed& nx, fixed& ny) {
    if (dist > 0) {
        fixed delta_x = wrap_sub(nx, px), delta_y = wrap_sub(ny, py);
        nx = wrap_add(px,
                      trunc_to_i32((static_cast<double>(delta_x) + delta_x / 2) / dist * 65536.0));
        ny = wrap_add(py,
                      trunc_to_i32((static_cast<double>(delta_y) + delta_y / 2) / dist * 65536.0));
        return;
    }
    double ux = static_cast<double>(x) - px, uy = static_cast<double>(y) - py;
    double len = std::sqrt(ux * ux + uy * uy);
    if (len == 0.0) {
        ux = 1.0;
        uy = 0.0;
        len = 1.0;
    }
    nx = wrap_add(px, trunc_to_i32(ux / len * BODY_RADIUS));
    ny = wrap_add(py, trunc_to_i32(uy / len * BODY_RADIUS));
}

void call_trigger(Region* region, TriggerInfo& info) {
    if (region && region->trigger && region->trigger->handler)
        region->trigger->handler(&info, region);
}

// Free motion near other objects: the step is halved while its target comes within 2.0
// units of an object that lies ahead on the line of motion.
void avoid_objects(Object* o, double& sx, double& sy) {
    constexpr float epsilon = 0.001f;
    Region* start_region = o->region;
    Region* new_region = find_region(o->world, to_fixed(o->x + sx), to_fixed(o->y + sy));
    const double x = o->x, y = o->y;
    for (List<Object>* node = o->world->objects->next; node; node = node->next) {
        if (sx == 0.0 && sy == 0.0) return;
        Object* other = node->data;
        if (other == o) continue;
        if (other->region != start_region && other->region != new_region) continue;
        const double xo = other->x, yo = other->y;
        bool next_object = false;
        while (!next_object) {
            double xn, yn;
            if (std::fabs(sx) > epsilon) {
                double slope = sy / sx;
                xn = (slope * slope * x + xo + (yo - y) * slope) / (slope * slope + 1.0);
                yn = (xn - x) * slope + y;
            } else {
                xn = x;
                yn = yo;
            }
            double tn = std::fabs(sy) > std::fabs(sx) ? (yn - y) / sy : (xn - x) / sx;
            for (int round = 0; round < AVOID_ROUNDS; round++) {
                double ex = x + sx - xo, ey = y + sy - yo;
                if (!(ex * ex + ey * ey < AVOID_DISTANCE_SQ && tn > 0)) {
                    next_object = true;
                    break;
                }
                sx /= 2;
                sy /= 2;
                if (std::fabs(sx) < epsilon && std::fabs(sy) < epsilon) {
                    sx = sy = 0.0;
                    return;
                }
            }
        }
    }
}

void timed_motion(Object* o) {
    uint32_t elapsed = now_ms() - o->start_time;
    if (elapsed > o->duration) {
        elapsed = o->duration;
        o->duration = 0;
    } else {
        o->duration -= elapsed;
    }
    double step_x = o->dx / 1000.0 * elapsed;
    double step_y = o->dy / 1000.0 * elapsed;
    double step_z = o->dz / 1000.0 * elapsed;
    fixed sx = to_fixed(step_x), sy = to_fixed(step_y);
    collide_walls(o->world, to_fixed(o->x), to_fixed(o->y), sx, sy);
    o->x += from_fixed(sx);
    o->y += from_fixed(sy);
    o->z += step_z;
    o->start_time += elapsed;
    if (o->duration == 0) o->dx = o->dy = o->dz = 0.0;
}

void free_motion(Object* o) {
    constexpr float epsilon = 0.001f;
    fixed fsx = to_fixed(o->dx), fsy = to_fixed(o->dy);
    collide_walls(o->world, to_fixed(o->x), to_fixed(o->y), fsx, fsy);
    double sx = from_fixed(fsx), sy = from_fixed(fsy);
    if (std::fabs(sx) > epsilon || std::fabs(sy) > epsilon) avoid_objects(o, sx, sy);
    o->x += sx;
    o->y += sy;
    o->z += o->dz;
}

} // namespace

void set_object_clock(ObjectClock clock) {
    object_clock = clock;
}

Object* new_object(double mass, double xsize, double ysize, double height, double drag) {
    auto* o = new (zelmalloc(sizeof(Object))) Object;
    o->mass = mass;
    o->xsize = xsize;
    o->ysize = ysize;
    o->height = height;
    o->drag = drag;
    keep_for_process(o);
    return o;
}

Object* create_object(World* w) {
    Object* o = new_object(1.0, 1.0, 1.0, 1.0, 0.6);
    o->pixmaps.fill(nullptr);
    o->region = nullptr;
    o->world = w;
    object_set_position(o, 0, 0, 0);
    object_set_velocity(o, 0, 0, 0, 0, 0);
    o->facing = 0;
    o->dfacing = 0;
    o->xsize = 8.0;
    o->ysize = 1.0;
    o->height = 5.0;
    o->drag = 0.8;
    o->mass = 70.0;
    return o;
}

void add_object(World* w, Object* o) {
    add_node(w->objects, o);
}

int remove_object(World* w, Object* o) {
    List<Object>* before = scan_list(w->objects, o, find_node<Object>);
    if (!before) return 0;
    remove_node(before);
    return 1;
}

Object* get_viewpoint_object(World* w) {
    return w->viewpoint;
}
Object* get_controlled_object(World* w) {
    return w->controlled;
}

int object_attachviewpoint(World* w, Object* o) {
    w->viewpoint = o;
    return 1;
}

int object_attachcontrol(World* w, Object* o) {
    w->controlled = o;
    return 1;
}

void object_apply_force(Object* o, double fx, double fy, double fz) {
    o->dx += fx / o->mass;
    o->dy += fy / o->mass;
    o->dz += fz / o->mass;
}

void object_apply_torque(Object* o, double torque) {
    o->dfacing += torque / o->mass;
}

void object_apply_gravity(Object* o) {
    o->dz += GRAVITY;
}

void object_set_position(Object* o, double x, double y, double z) {
    if (x != o->x || y != o->y || !o->region)
        o->region = find_region(o->world, to_fixed(x), to_fixed(y));
    o->x = x;
    o->y = y;
    o->z = z;
}

void object_set_facing(Object* o, double xfac, double, double) {
    o->facing = xfac;
}

void object_set_velocity(Object* o, double dx, double dy, double dz, uint32_t duration,
                         uint32_t start_time) {
    o->dx = dx;
    o->dy = dy;
    o->dz = dz;
    o->duration = duration * 1000u;
    o->start_time = start_time;
}

Region* find_region(World* w, fixed x, fixed y) {
    int32_t best = INT32_MAX;
    Region* result = nullptr;
    for (int32_t i = 0; i < w->walls.count; i++) {
        const Wall& wall = w->walls[i];
        fixed x1 = wall.vertex1->x, y1 = wall.vertex1->y;
        fixed x2 = wall.vertex2->x, y2 = wall.vertex2->y;
        if (!((y1 <= y && y < y2) || (y2 <= y && y < y1))) continue;
        int32_t d;
        if (abs_i32(wrap_sub(y1, y2)) < NEARLY_LEVEL) {
            d = std::min(wrap_sub(x1, x), wrap_sub(x2, x));
        } else {
            fixed slope =
                trunc_to_i32(static_cast<double>(wrap_sub(x1, x2)) / wrap_sub(y1, y2) * 65536.0);
            d = wrap_add(trunc_to_i32(static_cast<double>(slope) * wrap_sub(y, y1) / 65536.0),
                         wrap_sub(x1, x));
        }
        if (0 < d && d < best) {
            best = d;
            result = y1 < y2 ? wall.region1 : wall.region2;
        }
    }
    return result;
}

fixed collide_walls(World* w, fixed x, fixed y, fixed& step_x, fixed& step_y) {
    fixed nx = wrap_add(x, step_x), ny = wrap_add(y, step_y);
    for (int pass = 0; pass < 2; pass++) {
        fixed px = nx, py = ny;
        int32_t best = nearest_wall_point(w, nx, ny, px, py);
        fixed dist = fixed_sqrt(best);
        if (dist >= BODY_RADIUS) {
            step_x = wrap_sub(nx, x);
            step_y = wrap_sub(ny, y);
            return dist;
        }
        push_out(x, y, px, py, dist, nx, ny);
        step_x = wrap_sub(nx, x);
        step_y = wrap_sub(ny, y);
    }
    // Still within reach of a wall after two pushes: a corner. Stay put.
    step_x = 0;
    step_y = 0;
    return BODY_RADIUS;
}

void wall_set_scale(World* w, int32_t index, fixed xscale_raw, fixed yscale_raw) {
    if (index < 0 || index >= w->walls.count) fatal_error("invalid wall number");
    Wall& wall = w->walls[index];
    fixed length = wall_length(wall.vertex1->x, wall.vertex1->y, wall.vertex2->x, wall.vertex2->y);
    int32_t width = wall.texture ? wall.texture->width : 0;
    int32_t height = wall.texture ? wall.texture->height : 0;
    wall.yscale = wall_yscale(yscale_raw, height);
    wall.xscale = wall_xscale(xscale_raw, width, length);
}

void object_update(Object* o) {
    if (o->drag != 1.0) {
        if (o->duration == 0) {
            o->dx *= o->drag;
            o->dy *= o->drag;
        }
        o->dfacing *= o->drag;
    }
    object_apply_gravity(o);
    if (o->duration > 0)
        timed_motion(o);
    else
        free_motion(o);

    o->facing += o->dfacing;
    while (o->facing > TWO_PI)
        o->facing -= TWO_PI;
    while (o->facing < 0)
        o->facing += TWO_PI;

    if (std::fabs(o->dx) >= REGION_CHECK_SPEED || std::fabs(o->dy) >= REGION_CHECK_SPEED ||
        !o->region) {
        Region* old = o->region;
        Region* entered = find_region(o->world, to_fixed(o->x), to_fixed(o->y));
        o->region = entered;
        if (!entered) return;
        if (entered != old) {
            // Entering is reported before leaving.
            TriggerInfo info{o, old, entered};
            call_trigger(entered, info);
            call_trigger(old, info);
        }
    }
    // A trigger may have moved the object; the limits are those of where it is now.
    Region* region = o->region;
    if (!region) return;
    double ceiling = from_fixed(region->ceiling), floor = from_fixed(region->floor);
    if (o->z + o->height > ceiling) {
        o->z = ceiling - o->height;
        o->dz = 0;
    }
    if (floor > o->z) {
        o->z = floor;
        o->dz = 0;
    }
}
