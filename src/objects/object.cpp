#include "objects/object.h"

#include "base/lifetime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "base/clock.h"
#include "base/fatal.h"
#include "base/list.h"
#include "base/memory.h"
#include "base/table.h"
#include "image/texture.h"
#include "objects/wall_queries.h"
#include "world/world.h"

namespace {

constexpr double TWO_PI = 6.2831853072;
constexpr double GRAVITY = -0.05;
constexpr double AVOID_DISTANCE_SQ = 4.0; // keep 2.0 units from other objects
constexpr int AVOID_ROUNDS = 100;
constexpr double REGION_CHECK_SPEED = 0.00001;

ObjectClock object_clock = nullptr;

uint32_t now_ms() {
    return object_clock ? object_clock() : wall_clock_ms();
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

// collide_walls looks only at where a step ends, and pushes a target within a body's radius
// of a wall out along the line from the wall through it: a step from 1.5 units off a wall
// that ends beyond the wall's line is pushed on to its far side, and one of more than 3 units
// may end beyond it with no wall near. So a step longer than one unit along either axis is
// taken in pieces of at most one unit along each, each cut by the walls in turn: from a body
// at rest 1.5 units from a wall no piece reaches the wall's line. The count is bounded so
// that an absurd velocity from a server costs a bounded number of looks.
void collide_walls_in_pieces(World* w, fixed x, fixed y, fixed& step_x, fixed& step_y) {
    constexpr int64_t PIECE = 65536; // one unit
    constexpr int64_t MOST_PIECES = 64;
    const int64_t sx = step_x, sy = step_y;
    const int64_t longest = std::max(std::llabs(sx), std::llabs(sy));
    if (longest <= PIECE) {
        collide_walls_step(w, x, y, step_x, step_y);
        return;
    }
    const int64_t pieces = std::min(MOST_PIECES, (longest + PIECE - 1) / PIECE);
    int64_t moved_x = 0, moved_y = 0;
    for (int64_t i = 0; i < pieces; ++i) {
        fixed px = static_cast<fixed>(sx * (i + 1) / pieces - sx * i / pieces);
        fixed py = static_cast<fixed>(sy * (i + 1) / pieces - sy * i / pieces);
        collide_walls_step(w, wrap_add(x, static_cast<fixed>(moved_x)),
                           wrap_add(y, static_cast<fixed>(moved_y)), px, py);
        moved_x += px;
        moved_y += py;
    }
    const auto in_range = [](int64_t v) {
        return static_cast<fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    step_x = in_range(moved_x);
    step_y = in_range(moved_y);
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
    collide_walls_in_pieces(o->world, to_fixed(o->x), to_fixed(o->y), sx, sy);
    o->x += from_fixed(sx);
    o->y += from_fixed(sy);
    o->z += step_z;
    o->start_time += elapsed;
    if (o->duration == 0) o->dx = o->dy = o->dz = 0.0;
}

void free_motion(Object* o) {
    constexpr float epsilon = 0.001f;
    fixed fsx = to_fixed(o->dx), fsy = to_fixed(o->dy);
    collide_walls_in_pieces(o->world, to_fixed(o->x), to_fixed(o->y), fsx, fsy);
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
    // Beyond what 32 bits of milliseconds count the motion runs as long as they can count.
    o->duration = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{duration} * 1000u, UINT32_MAX));
    o->start_time = start_time;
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
    // The step that ends a timed motion clears the velocity after moving the object.
    const bool timed = o->duration > 0;
    if (timed)
        timed_motion(o);
    else
        free_motion(o);

    o->facing += o->dfacing;
    while (o->facing > TWO_PI)
        o->facing -= TWO_PI;
    while (o->facing < 0)
        o->facing += TWO_PI;

    if (timed || std::fabs(o->dx) >= REGION_CHECK_SPEED || std::fabs(o->dy) >= REGION_CHECK_SPEED ||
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
