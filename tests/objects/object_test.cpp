/*
 * Checks how objects move through a world: damping, gravity, timed motion, walls, other bodies,
 * regions and their triggers, plus the helpers for forces, views, lists and wall scales. A typical
 * test builds a little map with WorldBuilder, places an object with body(), sets a velocity, calls
 * object_update once per frame and compares position, velocity and region. Timed motion depends on
 * a clock, so the fixture installs a fake one and the tests move fake_now by hand. Horizontal
 * positions are mostly compared with a small tolerance for fixed-point rounding.
 */
#include "objects/object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/list.h"
#include "image/texture.h"
#include "objects/world_fixture.h"
#include "render/view.h"
#include "world/world.h"

namespace {

constexpr double UNIT = 1.0 / 65536; // one step of the map's fixed point

uint32_t fake_now = 0;
uint32_t fake_clock() {
    return fake_now;
}

// An object in free flight: no damping, so a velocity set is the step taken.
Object* body(World* w, double x, double y, double z = 0.0) {
    Object* o = create_object(w);
    object_set_position(o, x, y, z);
    // The default drag is 0.8, which would turn a velocity of 1.0 into a first step of 0.8 and
    // upset the distances the tests expect.
    o->drag = 1.0;
    add_object(w, o);
    return o;
}

class ObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests advance this global, so it is reset for each one.
        fake_now = 100000;
        set_object_clock(fake_clock);
    }
    void TearDown() override { set_object_clock(nullptr); }
    WorldBuilder world;
};

TEST_F(ObjectTest, CreateObjectDefaults) {
    // The room surrounds the origin, where a new object starts, so its region is already known on
    // creation.
    Region* room = world.box(-10, -10, 10, 10, 0, 10);
    Object* o = create_object(world.w);
    EXPECT_EQ(o->mass, 70.0);
    EXPECT_EQ(o->xsize, 8.0);
    EXPECT_EQ(o->ysize, 1.0);
    EXPECT_EQ(o->height, 5.0);
    EXPECT_EQ(o->drag, 0.8);
    EXPECT_EQ(o->duration, 0u);
    EXPECT_EQ(o->world, world.w);
    EXPECT_EQ(o->region, room);
    for (Texture* face : o->pixmaps)
        EXPECT_EQ(face, nullptr);
    // Not in the list until added.
    EXPECT_EQ(world.w->objects->next, nullptr);
}

TEST_F(ObjectTest, OriginOutsideEveryRegionIsLookedUpAgain) {
    Region* room = world.box(10, 10, 20, 20, 0, 10);
    Object* o = create_object(world.w);
    EXPECT_EQ(o->region, nullptr);
    // Outside every region: it keeps falling with no floor to stop it.
    object_update(o);
    EXPECT_EQ(o->region, nullptr);
    EXPECT_LT(o->z, 0.0);
    // Writing x and y directly leaves the region null; the next update has to find the room by
    // itself and lift the fallen object to its floor.
    o->x = 15;
    o->y = 15;
    object_update(o);
    EXPECT_EQ(o->region, room);
    EXPECT_EQ(o->z, 0.0);
}

TEST_F(ObjectTest, DragDampsHorizontalVelocityOnly) {
    // Damping comes before the move: with drag 0.8 a velocity of 0.1 becomes 0.08, and the first
    // step is already 0.08 long. The fall speed is -0.05 in both cases, untouched by drag.
    struct Case {
        double drag, dx_after;
    } cases[] = {{0.8, 0.08}, {1.0, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drag);
        WorldBuilder open;
        open.box(-100, -100, 100, 100, 0, 50);
        Object* o = body(open.w, 0, 0, 10);
        o->drag = c.drag;
        o->dx = 0.1;
        o->dy = -0.1;
        object_update(o);
        EXPECT_DOUBLE_EQ(o->dx, c.dx_after);
        EXPECT_DOUBLE_EQ(o->dy, -c.dx_after);
        EXPECT_DOUBLE_EQ(o->dz, -0.05);
        EXPECT_NEAR(o->x, c.dx_after, 2 * UNIT);
    }
}

TEST_F(ObjectTest, GravityUntilLanding) {
    world.box(-10, -10, 10, 10, 0, 20);
    // Gravity adds 0.05 to the fall speed before each move, so z runs 1.0, 0.95, 0.85, 0.70, 0.50,
    // 0.25 and then lands, since the next value would be -0.05. Landing sets z to the floor and
    // clears dz.
    Object* o = body(world.w, 0, 0, 1.0);
    object_update(o);
    EXPECT_DOUBLE_EQ(o->dz, -0.05);
    EXPECT_DOUBLE_EQ(o->z, 0.95);
    object_update(o);
    EXPECT_DOUBLE_EQ(o->dz, -0.10);
    EXPECT_DOUBLE_EQ(o->z, 0.85);
    int frames = 2;
    while (o->z > 0 && frames < 100) {
        object_update(o);
        frames++;
    }
    EXPECT_EQ(o->z, 0.0);
    EXPECT_EQ(o->dz, 0.0);
    // 0.05 + 0.10 + ... reaches 1.0 on the sixth frame.
    EXPECT_EQ(frames, 6);
}

TEST_F(ObjectTest, TimedMotionRunsForItsDuration) {
    world.box(-100, -10, 100, 10, 0, 20);
    Object* o = body(world.w, 0, 0);
    o->drag = 0.8;
    // The velocity is in units per second and the duration in seconds, stored as 2000
    // milliseconds.
    object_set_velocity(o, 3, 0, 0, 2, fake_now);
    EXPECT_EQ(o->duration, 2000u);
    fake_now += 1000;
    object_update(o);
    EXPECT_NEAR(o->x, 3.0, 2 * UNIT);
    EXPECT_EQ(o->duration, 1000u);
    EXPECT_EQ(o->dx, 3.0); // not damped while timed
    // Only 1000 of these 1500 milliseconds are left to run, so the body covers 3 more units, not
    // 4.5. The start time moves to the moment the motion ended, 500 milliseconds before now.
    fake_now += 1500;
    object_update(o);
    EXPECT_NEAR(o->x, 6.0, 2 * UNIT);
    EXPECT_EQ(o->duration, 0u);
    EXPECT_EQ(o->dx, 0.0);
    EXPECT_EQ(o->start_time, fake_now - 500);
}

TEST_F(ObjectTest, TimedMotionStartingInTheFutureEndsAtOnce) {
    world.box(-100, -10, 100, 10, 0, 20);
    Object* o = body(world.w, 0, 0);
    // With a start 5 seconds ahead of the clock, the first update runs the whole motion: 2 seconds
    // at 3 units each, 6 units in one step.
    object_set_velocity(o, 3, 0, 0, 2, fake_now + 5000);
    object_update(o);
    EXPECT_NEAR(o->x, 6.0, 2 * UNIT);
    EXPECT_EQ(o->duration, 0u);
    EXPECT_EQ(o->dx, 0.0);
}

TEST_F(ObjectTest, TimedMotionOfMoreMillisecondsThanThirtyTwoBitsHoldKeepsGoing) {
    world.box(-100, -10, 100, 10, 0, 20);
    Object* o = body(world.w, 0, 0);
    // 4294968 seconds are 704 milliseconds past what 32 bits of milliseconds count.
    object_set_velocity(o, 3, 0, 0, 4294968, fake_now);
    // The duration is held at the maximum instead of wrapping to 704 milliseconds. A wrapped value
    // would end the motion within the next second, at about x = 2.1 and with dx cleared.
    EXPECT_EQ(o->duration, UINT32_MAX);
    fake_now += 1000;
    object_update(o);
    EXPECT_NEAR(o->x, 3.0, 2 * UNIT);
    EXPECT_EQ(o->dx, 3.0);
}

TEST_F(ObjectTest, TimedMotionIsCutByWalls) {
    world.box(-10, -10, 4, 10, 0, 20);
    Object* o = body(world.w, 0, 0);
    object_set_velocity(o, 3, 0, 0, 2, fake_now);
    // 100 frames of 20 milliseconds use up the 2 seconds. Unhindered the body would reach x = 6;
    // the wall at x = 4 holds it 1.5 units off, and the duration runs out all the same.
    for (int frame = 0; frame < 100; frame++) {
        fake_now += 20;
        object_update(o);
    }
    EXPECT_EQ(o->duration, 0u);
    EXPECT_NEAR(o->x, 2.5, 4 * UNIT);
}

// A step longer than twice a body's radius would end beyond the wall, where no wall is near:
// fast bodies, or a timed motion after a long frame, must still stop short of it.
TEST_F(ObjectTest, AFastBodyStopsAtTheWallItWouldHavePassed) {
    world.box(-10, -10, 4, 10, 0, 20);
    Object* o = body(world.w, 0, 0);
    o->dx = 20.0;
    object_update(o);
    EXPECT_NEAR(o->x, 2.5, 0.001);
    Object* t = body(world.w, 0, 5);
    // Ten seconds give a step of (30, -5). The wall cuts only the part across it: x stops at 2.5
    // while y still slides the full way from 5 to 0.
    object_set_velocity(t, 3, -0.5, 0, 20, fake_now);
    fake_now += 10000;
    object_update(t);
    EXPECT_NEAR(t->x, 2.5, 0.001);
    EXPECT_NEAR(t->y, 0.0, 0.001);
}

// From 1.5 units off a wall, any step longer than 1.5 units toward it ends beyond its line,
// where the push out of the wall's reach goes on to its far side.
TEST_F(ObjectTest, ABodyAtAWallIsNotPushedThroughItByAStepOfUpToThreeUnits) {
    // The wall is at x = 4, so these steps from 2.5 would end at 4.1, 4.5, 5.4 and 5.5, all beyond
    // it. The last is exactly 1.5 units past the wall.
    for (double step : {1.6, 2.0, 2.9, 3.0}) {
        SCOPED_TRACE(step);
        WorldBuilder b;
        b.box(-10, -10, 4, 10, 0, 20);
        Object* o = body(b.w, 2.5, 0);
        o->dx = step;
        object_update(o);
        EXPECT_NEAR(o->x, 2.5, 4 * UNIT);
        Object* t = body(b.w, 2.5, 5);
        // One second at this velocity makes the same step as dx did above, so timed and untimed
        // motion face the same case.
        object_set_velocity(t, step, 0, 0, 2, fake_now);
        fake_now += 1000;
        object_update(t);
        EXPECT_NEAR(t->x, 2.5, 4 * UNIT);
    }
}

// Two 10 x 10 regions side by side, joined by the wall at x = 10: floor 0 below it, a step
// (of 2.5 unless told) beyond.
std::pair<Region*, Region*> step_world(WorldBuilder& b, double step_floor = 2.5,
                                       double ceiling = 20) {
    Region* lower = b.region(0, ceiling);
    Region* step = b.region(step_floor, ceiling);
    int v0 = b.vertex(0, 0), v1 = b.vertex(10, 0), v2 = b.vertex(20, 0);
    int v3 = b.vertex(20, 10), v4 = b.vertex(10, 10), v5 = b.vertex(0, 10);
    // The outer walls run counter-clockwise, which keeps each region on the left of its walls, as
    // region1.
    b.wall(v0, v1, lower, nullptr);
    b.wall(v1, v2, step, nullptr);
    b.wall(v2, v3, step, nullptr);
    b.wall(v3, v4, step, nullptr);
    b.wall(v4, v5, lower, nullptr);
    b.wall(v5, v0, lower, nullptr);
    // Going from (10, 0) to (10, 10) the left side is x < 10, so lower has to come first.
    b.wall(v1, v4, lower, step);
    return {lower, step};
}

// The step that ends a timed motion clears the velocity, but it moved the object all the same:
// the region it ends in holds it, and a later frame at rest looks no further.
TEST_F(ObjectTest, TimedMotionEndingInAnotherRegionIsHeldByThatRegion) {
    WorldBuilder b;
    auto [lower, step] = step_world(b);
    Object* o = body(b.w, 5, 5);
    ASSERT_EQ(o->region, lower);
    // 8 units in one second carry the body from x = 5 to 13, across the shared wall, in the very
    // step that also ends the motion.
    object_set_velocity(o, 8, 0, 0, 1, fake_now);
    fake_now += 1000;
    object_update(o);
    EXPECT_NEAR(o->x, 13.0, 2 * UNIT);
    EXPECT_EQ(o->duration, 0u);
    EXPECT_EQ(o->region, step);
    EXPECT_EQ(o->z, 2.5);
    object_update(o);
    EXPECT_EQ(o->region, step);
    EXPECT_EQ(o->z, 2.5);
}

TEST_F(ObjectTest, FacingStaysWithinOneTurn) {
    // A full turn is about 6.2832. 6.2 + 0.2 = 6.4 wraps to 0.1168; with drag the turn is first
    // damped to 0.16, and 6.36 wraps to 0.0768. Turning below zero adds a full turn: -0.1 becomes
    // 6.1832.
    struct Case {
        double drag, facing, dfacing, expected;
    } cases[] = {
        {1.0, 6.2, 0.2, 0.1168},
        {0.8, 6.2, 0.2, 0.0768},
        {1.0, 0.0, -0.1, 6.1832},
    };
    world.box(-10, -10, 10, 10, 0, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Object* o = body(world.w, 0, 0);
        o->drag = c.drag;
        o->facing = c.facing;
        o->dfacing = c.dfacing;
        object_update(o);
        EXPECT_NEAR(o->facing, c.expected, 5e-5);
    }
}

TEST_F(ObjectTest, StepEndsOneAndAHalfUnitsFromAWall) {
    world.box(-10, -10, 10, 10, 0, 20);
    Object* o = body(world.w, 8.0, 0);
    o->dx = 1.0; // would end 1.0 unit from the wall at x = 10
    object_update(o);
    EXPECT_NEAR(o->x, 8.5, 2 * UNIT);
    EXPECT_NEAR(o->y, 0.0, 2 * UNIT);
}

TEST_F(ObjectTest, StepIntoACornerIsCancelled) {
    world.box(-10, -10, 10, 10, 0, 20);
    // The step would end at (9, 9), 1.0 unit from two walls at once. The body does not slide to
    // (8.5, 8.5) but keeps its exact starting position.
    Object* o = body(world.w, 8.4, 8.4);
    o->dx = 0.6;
    o->dy = 0.6;
    object_update(o);
    EXPECT_EQ(o->x, 8.4);
    EXPECT_EQ(o->y, 8.4);
}

TEST_F(ObjectTest, CollideWallsReportsTheDistance) {
    world.box(-10, -10, 10, 10, 0, 20);
    fixed sx = to_fixed(1.0), sy = 0;
    // The step is passed by reference and may be shortened; the result is the distance to the
    // nearest wall from where the step ends.
    EXPECT_EQ(collide_walls(world.w, 0, 0, sx, sy), to_fixed(9.0));
    EXPECT_EQ(sx, to_fixed(1.0));
    sx = to_fixed(1.0);
    // The step would end 1.0 unit from the wall, but the distance returned is the one after the
    // push: 98304 / 65536 = 1.5.
    EXPECT_EQ(collide_walls(world.w, to_fixed(8.0), 0, sx, sy), 98304);
}

// A step ending exactly on a wall has no direction to be pushed along; it is pushed back
// towards where it began.
TEST_F(ObjectTest, TargetOnTheWallIsPushedBackTowardsTheStart) {
    world.box(-10, -10, 10, 10, 0, 20);
    fixed sx = to_fixed(2.0), sy = 0;
    collide_walls(world.w, to_fixed(8.0), 0, sx, sy);
    EXPECT_EQ(wrap_add(to_fixed(8.0), sx), to_fixed(8.5));
    EXPECT_EQ(sy, 0);
}

TEST_F(ObjectTest, PassageOpensAboveThreeUnits) {
    // Both sides must be more than 3 units high; exactly 3.0 on either side keeps the wall solid.
    struct Case {
        double left_height, right_height;
        bool open;
    } cases[] = {{4.0, 4.0, true}, {3.0, 4.0, false}, {4.0, 3.0, false}, {3.01, 3.01, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left_height << " " << c.right_height);
        WorldBuilder b;
        Region* left = b.region(0, c.left_height);
        Region* right = b.region(0, c.right_height);
        int v0 = b.vertex(0, -10), v1 = b.vertex(10, -10), v2 = b.vertex(20, -10);
        int v3 = b.vertex(20, 10), v4 = b.vertex(10, 10), v5 = b.vertex(0, 10);
        b.wall(v0, v1, left, nullptr);
        b.wall(v1, v2, right, nullptr);
        b.wall(v2, v3, right, nullptr);
        b.wall(v3, v4, right, nullptr);
        b.wall(v4, v5, left, nullptr);
        b.wall(v5, v0, left, nullptr);
        b.wall(v1, v4, left, right); // the shared wall at x = 10
        Object* o = body(b.w, 8.4, 0);
        o->dx = 0.5;
        object_update(o);
        EXPECT_NEAR(o->x, c.open ? 8.9 : 8.5, 2 * UNIT);
        if (c.open) {
            // Five more steps of 0.5 bring the body from 8.9 to 11.4, well past the shared wall.
            for (int i = 0; i < 5; i++)
                object_update(o);
            EXPECT_EQ(o->region, right);
        }
    }
}

TEST_F(ObjectTest, StopsShortOfAnotherObjectAhead) {
    world.box(-50, -50, 50, 50, 0, 20);
    Object* other = body(world.w, 3.0, 0);
    Object* o = body(world.w, 0, 0);
    // The full step would end 1.0 unit from the other body. It is cut to 1.0 so that the two stay
    // 2 units apart.
    o->dx = 2.0;
    object_update(o);
    EXPECT_NEAR(o->x, 1.0, 2 * UNIT);
    EXPECT_GE(std::hypot(o->x - other->x, o->y - other->y), 2.0 - 2 * UNIT);
}

TEST_F(ObjectTest, NeverStoppedByAnObjectBehind) {
    world.box(-50, -50, 50, 50, 0, 20);
    body(world.w, -1.0, 0);
    Object* o = body(world.w, 0, 0);
    o->dx = 0.5; // the target is 1.5 units from the other, which lies behind
    object_update(o);
    EXPECT_NEAR(o->x, 0.5, 2 * UNIT);
}

TEST_F(ObjectTest, ObjectsInOtherRegionsAreIgnored) {
    Region* a = world.box(-50, -50, 50, 50, 0, 20);
    world.box(100, 100, 110, 110, 0, 20);
    Object* other = body(world.w, 3.0, 0);
    // The second box's region is the next entry in the table. The other object still stands at x =
    // 3, so its region alone keeps it from stopping the step at 1.0.
    other->region = a + 1;
    Object* o = body(world.w, 0, 0);
    o->dx = 2.0;
    object_update(o);
    EXPECT_NEAR(o->x, 2.0, 2 * UNIT);
}

TEST_F(ObjectTest, FindRegionIgnoresTheWallAPointLiesOn) {
    WorldBuilder b;
    auto [a, r] = step_world(b, 0, 10);
    // A point on a wall gets the region on the side of larger x: (10, 5) gives r, and (20, 5), on
    // the outer wall, gives none.
    struct Case {
        double x, y;
        Region* expected;
    } cases[] = {
        {5, 5, a}, {15, 5, r}, {10, 5, r}, {20, 5, nullptr}, {-1, 5, nullptr}, {25, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(find_region(b.w, to_fixed(c.x), to_fixed(c.y)), c.expected);
    }
}

TEST_F(ObjectTest, CeilingThenFloor) {
    Region* high = world.box(-10, -10, 10, 10, 1.0, 8.0);
    Region* low = world.box(20, -10, 30, 10, 0.0, 4.0);
    // A body 5 high under a ceiling at 8 can be at most at z = 3.
    Object* o = body(world.w, 0, 0, 6.0);
    object_update(o);
    EXPECT_EQ(o->region, high);
    EXPECT_DOUBLE_EQ(o->z, 3.0); // head against the ceiling at 8
    EXPECT_EQ(o->dz, 0.0);
    // Taller than its region: it stands on the floor.
    object_set_position(o, 25, 0, 2.0);
    object_update(o);
    EXPECT_EQ(o->region, low);
    EXPECT_EQ(o->z, 0.0);
}

TEST_F(ObjectTest, HigherFloorLiftsAtOnce) {
    WorldBuilder b;
    auto [lower, step] = step_world(b);
    Object* o = body(b.w, 9.5, 5);
    o->dx = 1.0;
    object_update(o);
    EXPECT_EQ(o->region, step);
    EXPECT_EQ(o->z, 2.5);
}

// The handler is a plain function and can't capture a test's locals, so the calls are collected
// here and cleared before use.
std::vector<std::string> trigger_calls;
int record_trigger(TriggerInfo* info, Region* region) {
    auto name = [](Region* r) { return r ? r->name : std::string("none"); };
    trigger_calls.push_back(name(region) + ":" + name(info->from) + "->" + name(info->to));
    return 0;
}

TEST_F(ObjectTest, EnteredRegionTriggersBeforeTheLeftOne) {
    WorldBuilder b;
    Trigger kind{};
    kind.handler = record_trigger;
    auto [a, r] = step_world(b, 0);
    a->name = "a";
    r->name = "r";
    a->trigger = &kind;
    r->trigger = &kind;
    trigger_calls.clear();
    Object* o = body(b.w, 9.5, 5);
    object_update(o); // at rest, region known: no lookup, no trigger
    EXPECT_TRUE(trigger_calls.empty());
    o->dx = 1.0;
    object_update(o);
    // Both handlers see the same move from a to r; only the region they are called for differs.
    EXPECT_EQ(trigger_calls, (std::vector<std::string>{"r:a->r", "a:a->r"}));
}

TEST_F(ObjectTest, ForceAndTorqueDivideByMass) {
    Object* o = body(world.w, 0, 0);
    // The default mass is 70, so 35 / 70 = 0.5 and 7 / 70 = 0.1.
    object_apply_force(o, 35, -70, 7);
    object_apply_torque(o, 14);
    EXPECT_DOUBLE_EQ(o->dx, 0.5);
    EXPECT_DOUBLE_EQ(o->dy, -1.0);
    EXPECT_DOUBLE_EQ(o->dz, 0.1);
    EXPECT_DOUBLE_EQ(o->dfacing, 0.2);
}

TEST_F(ObjectTest, ViewFollowsTheEye) {
    Object* o = body(world.w, 1.5, -2.0, 0.25);
    o->facing = 1.0;
    View v{};
    object_view(o, &v);
    // Fixed point is the value times 65536, so 1.5 gives 98304. The eye is at z plus the body's
    // height, 0.25 + 5.0, and an angle of 1.0 becomes 65536.
    EXPECT_EQ(v.x, 98304);
    EXPECT_EQ(v.y, -131072);
    EXPECT_EQ(v.eye_height, to_fixed(5.25));
    EXPECT_EQ(v.angle, 65536);
}

TEST_F(ObjectTest, ListAndAttachments) {
    Object* first = body(world.w, 0, 0);
    Object* second = body(world.w, 0, 0);
    EXPECT_EQ(world.w->objects->next->data, second); // newest first
    EXPECT_EQ(remove_object(world.w, first), 1);
    EXPECT_EQ(remove_object(world.w, first), 0);
    EXPECT_EQ(object_attachviewpoint(world.w, second), 1);
    // The removed object can still be given control: attaching does not require it to be in the
    // list.
    EXPECT_EQ(object_attachcontrol(world.w, first), 1);
    EXPECT_EQ(get_viewpoint_object(world.w), second);
    EXPECT_EQ(get_controlled_object(world.w), first);
}

TEST_F(ObjectTest, WallScaleFromLength) {
    Texture texture{};
    texture.width = 64;
    texture.height = 32;
    int v0 = world.vertex(0, 0), v1 = world.vertex(3, 4);
    Wall* wall = world.wall(v0, v1, nullptr, nullptr);
    wall->texture = &texture;
    wall_set_scale(world.w, 0, to_fixed(1.0), to_fixed(0.5));
    // The wall from (0, 0) to (3, 4) is 5 long, so xscale is 5 * 64 * 1.0 = 320. The length plays
    // no part in yscale: 32 * 0.5 = 16.
    EXPECT_EQ(wall->xscale, to_fixed(320.0));
    EXPECT_EQ(wall->yscale, to_fixed(16.0));
}

TEST_F(ObjectTest, WallScaleOfAMissingWallIsFatal) {
    world.box(0, 0, 1, 1, 0, 1);
    // A box has walls 0 to 3, so 4 is the first number past the end.
    EXPECT_EXIT(wall_set_scale(world.w, 4, 65536, 65536), ::testing::ExitedWithCode(1),
                "invalid wall number");
    EXPECT_EXIT(wall_set_scale(world.w, -1, 65536, 65536), ::testing::ExitedWithCode(1),
                "invalid wall number");
}

} // namespace
