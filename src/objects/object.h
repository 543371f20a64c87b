// objects/: objects, physics, object tables and drawing info. Includes base/, image/, world/
// and objects/.
// object: the movable bodies of a world and the per-frame physics step that moves them.
#pragma once

#include <array>
#include <cstdint>

#include "base/fixed.h"

struct World;
struct Region;
struct Texture;

// An object's number in its world (unique per world, assigned by the server; 1 is the user).
using ObjectID = uint32_t;

inline constexpr int OBJECT_FACES = 8;

// A body in a world. Physics is in double-precision world units; the world's geometry is
// fixed point. Objects live from creation to the end of the process: one deleted by the
// server leaves its world's lists but is never released.
struct Object {
    double mass = 70.0;                  // divides applied forces and torques
    double xsize = 8.0;                  // picture width in world units
    double ysize = 1.0;                  // second horizontal size; no behaviour reads it
    double height = 5.0;                 // body height; the eye height of a viewpoint object
    double x = 0.0, y = 0.0, z = 0.0;    // position; z is the height of the base
    double dx = 0.0, dy = 0.0, dz = 0.0; // free motion: step per frame; timed: units per second
    double facing = 0.0;                 // radians, kept within [0, 2 pi]
    uint32_t duration = 0;               // ms of timed motion still to run; 0 = free motion
    uint32_t start_time = 0;             // wall-clock ms up to which timed motion was applied
    double dfacing = 0.0;                // radians added to facing per frame
    double drag = 0.8;                   // damping factor applied each frame
    World* world = nullptr;
    Region* region = nullptr; // region holding (x, y); empty while outside every region
    std::array<Texture*, OBJECT_FACES> pixmaps{}; // pictures for eight viewing directions
    ObjectID objid = 0;
};

// Handed to a region's trigger handler when an object changes region.
struct TriggerInfo {
    Object* object; // the moving object
    Region* from;   // the region left, or empty
    Region* to;     // the region entered
};

// Allocation (fatal on exhaustion) with these five fields set; the others take their
// defaults above.
Object* new_object(double mass, double xsize, double ysize, double height, double drag);
// A new object of w at the origin, at rest, without pictures; not yet in w's list.
Object* create_object(World* w);
// Makes o the first object of w's list.
void add_object(World* w, Object* o);
// Takes o out of w's list; 1 if it was there. The object is not released.
int remove_object(World* w, Object* o);

Object* get_viewpoint_object(World* w);
Object* get_controlled_object(World* w);
int object_attachviewpoint(World* w, Object* o);
int object_attachcontrol(World* w, Object* o);

void object_apply_force(Object* o, double fx, double fy, double fz);
void object_apply_torque(Object* o, double torque);
void object_apply_gravity(Object* o);

// Looks the region up again when x or y changes, or while the object has none.
void object_set_position(Object* o, double x, double y, double z);
// Only the heading is kept; the other two angles are ignored.
void object_set_facing(Object* o, double xfac, double yfac, double zfac);
// duration in whole seconds; nonzero starts timed motion at start_time (wall-clock ms).
void object_set_velocity(Object* o, double dx, double dy, double dz, uint32_t duration,
                         uint32_t start_time);
// One physics step of o in its world.
void object_update(Object* o);

// The region containing the point (x, y), or empty. Looks at the walls of the grid cells the
// ray east from the point crosses, up to the nearest wall (wall_queries.h has the full scan).
Region* find_region(World* w, fixed x, fixed y);
// Cuts back the planned step from (x, y) so that the body keeps 1.5 units from walls;
// returns the final distance to the nearest wall feature. Looks at the walls of the grid
// cells round the step's target, further out only while none is found there.
fixed collide_walls(World* w, fixed x, fixed y, fixed& step_x, fixed& step_y);
// Recomputes wall index's texture scales after its vertices changed; fatal for a bad index.
void wall_set_scale(World* w, int32_t index, fixed xscale_raw, fixed yscale_raw);

// Source of the wall-clock millisecond stamps timed motion reads; empty restores
// wall_clock_ms. Tests install a fake clock here.
using ObjectClock = uint32_t (*)();
void set_object_clock(ObjectClock clock);
