// The home world shipped in data/ is read by the real reader without a single warning.
#include "rooms/triggers.h"
#include "world/check_world.h"
#include "world/tokens.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"
#include "world_fixture.h"

#include "image/texture.h"
#include "objects/object.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace world_test;

const std::string data_dir = MOXZEL_SOURCE_DIR "/data";

TEST(ShippedHomeWorld, ReadsWithoutAWarning) {
    TraceCapture trace;
    Universe* u = kept(new_universe_in(data_dir, ""));
    ASSERT_NE(u, nullptr);
    std::string path = u->home_path + "/home", text;
    ASSERT_TRUE(read_text_file(path, text));
    World* w = kept(read_world(path, text, u->home_path, "home", u));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(trace.text.find("Warning"), std::string::npos) << trace.text;
    EXPECT_EQ(trace.text.find("Could not"), std::string::npos) << trace.text;

    // Worth walking: several heights, steps, sky, a door with its trigger, a start.
    std::set<fixed> floors, ceilings;
    int open_sky = 0, door_triggers = 0;
    for (int32_t i = 0; i < w->regions.count; ++i) {
        const Region& r = w->regions[i];
        floors.insert(r.floor);
        ceilings.insert(r.ceiling);
        open_sky += r.ceiling_texture == nullptr;
        door_triggers += r.trigger && r.trigger->name == "doortrigger";
    }
    EXPECT_GE(floors.size(), 5u);
    EXPECT_GE(ceilings.size(), 4u);
    EXPECT_GE(open_sky, 1);
    EXPECT_EQ(door_triggers, 2);
    int sky_walls = 0;
    for (int32_t i = 0; i < w->walls.count; ++i)
        sky_walls += w->walls[i].sky;
    EXPECT_GE(sky_walls, 3);
    ASSERT_EQ(w->doors.count, 2);
    EXPECT_EQ(w->doors[0].name, "eastdoor");
    EXPECT_EQ(w->doors[1].name, "example");
    for (int32_t i = 0; i < w->regions.count; ++i) {
        if (w->regions[i].trigger) {
            EXPECT_EQ(w->regions[i].trigger_arg.door_name,
                      w->regions[i].name == "alcove" ? "example" : "eastdoor");
        }
    }
    // The way out: the alcove's door names the example world, arriving in its room 1.
    for (DoorRef* r : {w->doors[1].wall1_ref, w->doors[1].wall2_ref}) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->host, "WORLD");
        EXPECT_EQ(r->world, "example");
        EXPECT_EQ(r->room, 1u);
    }
    EXPECT_NE(w->start.x, 0);
}

// The user's avatar pushed along +x or +y with the client's physics: one push per input
// sample (every tenth frame, a fast machine's rate), each frame one physics step.
Object* walk(World* w, double x, double y, double fx, double fy, int frames = 600) {
    Object* me = get_controlled_object(w);
    object_set_position(me, x, y, 0);
    object_set_velocity(me, 0, 0, 0, 0, 0);
    for (int i = 0; i < frames; ++i) {
        if (i % 10 == 0) object_apply_force(me, fx, fy, 0);
        object_update(me);
    }
    return me;
}

TEST(ShippedHomeWorld, WalksLikeItLooks) {
    Universe* u = kept(new_universe_in(data_dir, ""));
    ASSERT_NE(u, nullptr);
    std::string text;
    ASSERT_TRUE(read_text_file(u->home_path + "/home", text));
    World* w = kept(read_world("home", text, u->home_path, "home", u));
    ASSERT_NE(w, nullptr);
    w->empty = false;

    Region* start = find_region(w, w->start.x, w->start.y);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->name, "hall");

    // East from the start: the doorstep's trigger opens the door, and the walk goes on
    // through the passage to the far wall of the gallery.
    ASSERT_EQ(w->doors[0].state, 1);
    Object* me = walk(w, from_fixed(w->start.x), from_fixed(w->start.y), 30, 0);
    EXPECT_EQ(w->doors[0].state, 0);
    ASSERT_NE(me->region, nullptr);
    EXPECT_EQ(me->region->name, "gallery");
    EXPECT_NEAR(me->x, 74.5, 1e-3);
    EXPECT_EQ(me->z, 0.0);

    // North through the porch into the courtyard, up to the garden wall, never onto it.
    me = walk(w, 20, 15, 0, 30, 1200);
    ASSERT_NE(me->region, nullptr);
    EXPECT_EQ(me->region->name, "courtyard");
    EXPECT_GT(me->y, 80.0);
    EXPECT_LT(me->y, 84.0);
    EXPECT_EQ(me->z, 0.0);

    // Up the gallery's steps onto the platform; the window stops the walk.
    me = walk(w, 61, 5, 0, 30);
    ASSERT_NE(me->region, nullptr);
    EXPECT_EQ(me->region->name, "platform");
    EXPECT_EQ(me->z, 4.0);
    EXPECT_LE(me->y, 28.5 + 1e-3);
}

TEST(ShippedHomeWorld, PicturesSuitTheRenderer) {
    Universe* u = kept(new_universe_in(data_dir, ""));
    ASSERT_NE(u, nullptr);
    std::string text;
    ASSERT_TRUE(read_text_file(u->home_path + "/home", text));
    World* w = kept(read_world("home", text, u->home_path, "home", u));
    ASSERT_NE(w, nullptr);
    auto power_of_two = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
    for (int32_t i = 0; i < w->regions.count; ++i) {
        for (Texture* t : {w->regions[i].floor_texture, w->regions[i].ceiling_texture}) {
            if (!t) continue;
            EXPECT_EQ(t->width, t->height) << "region " << i;
            EXPECT_TRUE(t->width == 64 || t->width == 128 || t->width == 256) << "region " << i;
        }
    }
    for (int32_t i = 0; i < w->walls.count; ++i) {
        const Texture* t = w->walls[i].texture;
        EXPECT_TRUE(power_of_two(t->width) && power_of_two(t->height)) << "wall " << i;
    }
}

// What the check tool wrote; building the Universe traces its remote worlds first.
std::string check_output(FILE* out) {
    rewind(out);
    std::string all;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, out))
        all += buffer;
    fclose(out);
    return all;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ShippedHomeWorld, CheckToolAcceptsIt) {
    testing::internal::CaptureStdout();
    FILE* out = tmpfile();
    int status = check_world_file(data_dir + "/home/home", out);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    std::string all = check_output(out);
    EXPECT_TRUE(ends_with(all, data_dir + "/home/home: accepted\n")) << all;
    EXPECT_EQ(all.find("Warning in file"), std::string::npos) << all;
}

TEST(ShippedHomeWorld, CheckToolRejects) {
    TempDir dir;
    write_file(dir / "bad", "vertex 1.5");
    FILE* out = tmpfile();
    EXPECT_EQ(check_world_file(dir / "bad", out), 1);
    std::string all = check_output(out);
    EXPECT_TRUE(ends_with(all, "Warning in file " + (dir / "bad") + " (line 0): number expected\n" +
                                   (dir / "bad") + ": rejected\n"))
        << all;
    EXPECT_EQ(check_world_file(dir / "absent", out = tmpfile()), 1);
    fclose(out);
}

} // namespace
