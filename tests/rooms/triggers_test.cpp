/*
 * Exercises trigger parsing and the subscribe handler in the hand-built RoomWorld. A parameterized
 * suite feeds texts to parse_trigger_text, while the later tests call handlers with a TriggerInfo,
 * as a walk between regions would, and compare the lines SentLines captured. The world's
 * trigger_room carries over from one handler call to the next, so the order of calls decides what
 * is sent.
 */
#include "room_world.h"

#include <gtest/gtest.h>

using room_test::RoomWorld;
using room_test::SentLines;

namespace {

// With a null kind, room and door are not compared: the test returns once it has seen that no
// trigger was set.
struct TriggerCase {
    const char* text;
    const char* kind; // nullptr: no trigger
    uint32_t room;
    const char* door;
};

// GoogleTest finds this by argument-dependent lookup and shows the text for a failing case instead
// of the struct's raw bytes.
void PrintTo(const TriggerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class TriggerText : public testing::TestWithParam<TriggerCase> {};

} // namespace

TEST_P(TriggerText, SetsTheKindAndArgument) {
    const TriggerCase& c = GetParam();
    RoomWorld rw;
    Region region{};
    parse_trigger_text(c.text, &region, &rw.w);
    if (!c.kind) {
        EXPECT_EQ(region.trigger, nullptr) << c.text;
        return;
    }
    ASSERT_NE(region.trigger, nullptr) << c.text;
    EXPECT_EQ(region.trigger->name, c.kind);
    EXPECT_EQ(region.trigger_arg.room, c.room);
    EXPECT_EQ(region.trigger_arg.door_name, c.door);
}

// A tab separates as well as a space, and leading zeros are allowed. Subscribe has only the bare
// number form: in brackets it sets nothing, even with a number.
INSTANTIATE_TEST_SUITE_P(
    Triggers, TriggerText,
    testing::Values(
        TriggerCase{"[doortrigger gate]", "doortrigger", 0, "gate"},
        TriggerCase{"[doortrigger  gate   ]", "doortrigger", 0, "gate"},
        TriggerCase{"[doortrigger\tgate extra]", "doortrigger", 0, "gate"},
        TriggerCase{"before [doortrigger gate] after", "doortrigger", 0, "gate"},
        TriggerCase{"[doortrigger]", nullptr, 0, ""}, TriggerCase{"[doortrigger ]", nullptr, 0, ""},
        TriggerCase{"[teleport gate]", nullptr, 0, ""}, TriggerCase{"[subscribe]", nullptr, 0, ""},
        TriggerCase{"[subscribe 12]", nullptr, 0, ""}, TriggerCase{"12abc", "subscribe", 12, ""},
        TriggerCase{"7", "subscribe", 7, ""}, TriggerCase{"007 ", "subscribe", 7, ""},
        TriggerCase{"0", nullptr, 0, ""}, TriggerCase{"abc", nullptr, 0, ""},
        TriggerCase{"] [doortrigger gate", nullptr, 0, ""}, TriggerCase{"[]", nullptr, 0, ""},
        TriggerCase{"", nullptr, 0, ""}, TriggerCase{"99999999999", nullptr, 0, ""}));

TEST(Triggers, KindsAreFoundByExactNameInRegistrationOrder) {
    RoomWorld rw;
    Trigger* subscribe = find_trigger("subscribe", &rw.w);
    ASSERT_NE(subscribe, nullptr);
    EXPECT_EQ(subscribe, &rw.w.triggers[0]);
    EXPECT_EQ(find_trigger("doortrigger", &rw.w), &rw.w.triggers[1]);
    EXPECT_EQ(find_trigger("Subscribe", &rw.w), nullptr);
    EXPECT_EQ(find_trigger("", &rw.w), nullptr);
}

namespace {

// Two regions whose subscribe triggers name rooms 5 and 6, and the avatar walking between them.
struct TwoSubscribeRegions : RoomWorld {
    Region five{}, six{};
    // Constructed after the RoomWorld base and destroyed before it, so the senders are reset while
    // the world still exists.
    SentLines sent;
    TwoSubscribeRegions() {
        parse_trigger_text("5", &five, &w);
        parse_trigger_text("6", &six, &w);
        w.logged_in = true;
    }
    // What object_update does as o moves from one region to the other: entering, then leaving.
    void move(Object* o, Region* from, Region* to) {
        // Both calls share this info and differ only in the region argument. The region entered
        // must have a trigger; from may be null, as on a first step.
        TriggerInfo info{o, from, to};
        to->trigger->handler(&info, to);
        if (from) from->trigger->handler(&info, from);
    }
};

} // namespace

TEST(Triggers, SubscribeAsksOnceForEachNewRoom) {
    TwoSubscribeRegions t;
    t.move(t.avatar, nullptr, &t.five);
    t.move(t.avatar, &t.five, &t.six);
    t.move(t.avatar, &t.six, &t.five);
    // Three moves make five handler calls but three lines, as leaving sends nothing. Room 5 is
    // asked for again because room 6 came between.
    EXPECT_EQ(t.sent.lines,
              (std::vector<std::string>{"test: os 5 0", "test: os 6 0", "test: os 5 0"}));
    EXPECT_EQ(t.w.trigger_room, 5u);
}

TEST(Triggers, LingeringOrReenteringTheLastRoomAsksNothing) {
    TwoSubscribeRegions t;
    t.w.trigger_room = 5;
    Region plain{}; // a region without a trigger, inside the region of room 5
    TriggerInfo in{t.avatar, &plain, &t.five};
    subscribe_handler(&in, &t.five);
    TriggerInfo out{t.avatar, &t.five, &plain};
    subscribe_handler(&out, &t.five);
    EXPECT_TRUE(t.sent.lines.empty());
}

TEST(Triggers, OnlyTheControlledObjectSubscribes) {
    TwoSubscribeRegions t;
    Object* robot = t.add_object_numbered(9);
    t.move(robot, &t.six, &t.five);
    EXPECT_TRUE(t.sent.lines.empty());
    // Still 0, so a robot's walk does not change which room counts as the avatar's last.
    EXPECT_EQ(t.w.trigger_room, 0u);
}
