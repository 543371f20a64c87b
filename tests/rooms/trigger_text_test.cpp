/*
 * Checks how parse_trigger_text turns a region's trigger text into a trigger kind and an argument,
 * in a home world made by new_world. The fixture gives each test its own world, parses each text
 * into a new Region and returns that for inspection.
 */
#include "rooms/triggers.h"

#include "../world/world_fixture.h"
#include "world/universe.h"

#include <gtest/gtest.h>

namespace {

// A world with its two registered kinds and nothing else.
class TriggerTextTest : public ::testing::Test {
  protected:
    TriggerTextTest() {
        world_test::make_home_directory(home.path());
        universe.home_path = home.path();
        world = world_test::kept(new_world("home", "", &universe, false));
    }
    Region parse(std::string_view text) {
        Region r;
        parse_trigger_text(text, &r, world);
        return r;
    }
    // Declared before universe, so it exists when the constructor body fills it and is destroyed
    // after universe.
    world_test::TempDir home;
    Universe universe;
    World* world;
};

TEST_F(TriggerTextTest, KindsInTheirOrder) {
    EXPECT_EQ(find_trigger("subscribe", world), &world->triggers[0]);
    EXPECT_EQ(find_trigger("doortrigger", world), &world->triggers[1]);
    EXPECT_EQ(find_trigger("door", world), nullptr);
}

TEST_F(TriggerTextTest, DoorTriggerInBrackets) {
    Region r = parse("[doortrigger gate]");
    EXPECT_EQ(r.trigger, &world->triggers[1]);
    EXPECT_EQ(r.trigger_arg.door_name, "gate");
    r = parse("x [doortrigger  gate other] ; rest");
    EXPECT_EQ(r.trigger_arg.door_name, "gate") << "the first space-separated word";
}

TEST_F(TriggerTextTest, NumberFormSubscribes) {
    Region r = parse("12abc");
    EXPECT_EQ(r.trigger, &world->triggers[0]);
    EXPECT_EQ(r.trigger_arg.room, 12u);
}

TEST_F(TriggerTextTest, TextsThatSetNothing) {
    // Room 0 counts as no room, a ] ahead of the first [ spoils the text even when another ]
    // follows, and 99999999999 exceeds the 4294967295 that 32 bits hold.
    for (const char* text :
         {"", "0", "abc", "[doortrigger]", "[doortrigger ]", "[elevator 3]", "[subscribe]",
          "[subscribe 5]", "]x[doortrigger gate]", "[]", "99999999999"}) {
        Region r = parse(text);
        EXPECT_EQ(r.trigger, nullptr) << text;
        EXPECT_EQ(r.trigger_arg.room, 0u) << text;
        EXPECT_EQ(r.trigger_arg.door_name, "") << text;
    }
}

} // namespace
