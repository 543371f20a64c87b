// Damaged world files (flipped bytes, cut ends, stray separators) are rejected or read, never
// crash the reader: room files come from servers.
#include "image/texture.h"
#include "world/tokens.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"
#include "world_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace world_test;

TEST(WorldFileRobustness, DamagedFragmentsNeverCrashTheReader) {
    TempDir dir;
    make_home_directory(dir.path());
    Universe universe;
    universe.home_path = dir.path();
    Texture_error error;
    universe.default_floor_texture = kept(load_texture(dir / "default_floor_texture", error));
    universe.default_ceiling_texture = kept(load_texture(dir / "default_ceiling_texture", error));
    universe.default_wall_texture = kept(load_texture(dir / "default_wall_texture", error));
    std::string original;
    ASSERT_TRUE(read_text_file(MOXZEL_SOURCE_DIR "/data/home/home", original));

    TraceCapture quiet;
    // The world is remote on purpose: in a local one a damaged texture file name would end the
    // process, while here a default texture takes its place.
    World* w = new_world("fuzz", "127.0.0.1_1", &universe, true);
    ASSERT_NE(w, nullptr);
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    // The text holds a zero byte before the final x. sizeof less one counts it and drops just the
    // terminator, where strlen would stop short.
    const char noise[] = " \t\n;[]:0123456789.-+e\r\0x";
    int accepted = 0;
    for (int round = 0; round < 200; ++round) {
        std::string text = original;
        int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % text.size();
            switch (random() % 4) {
            case 0:
                text[at] = noise[random() % (sizeof noise - 1)];
                break;
            case 1:
                text.erase(at, 1 + random() % 20);
                break;
            case 2:
                text.insert(at, 1, noise[random() % (sizeof noise - 1)]);
                break;
            default:
                text.resize(at);
                break;
            }
            // Cutting at 0 or erasing can leave nothing, and the next edit takes a remainder by
            // text.size(), which must not be zero.
            if (text.empty()) text = "v";
        }
        // Each damaged file is read as a fragment after the records already there, as a
        // room is; the fixed tables' limit is not what this test is about.
        if (w->vertices.count > 1500 || w->walls.count > 1500 || w->regions.count > 1500) {
            w = new_world("fuzz", "127.0.0.1_1", &universe, true);
            ASSERT_NE(w, nullptr);
        }
        // Taken afresh each round, so the numbers in this text count from the records that earlier
        // rounds left in the tables.
        FragmentBase base{w->vertices.count, w->regions.count, w->walls.count};
        accepted += read_world_file("room", text, &base, w, w->di_dir, &universe);
        for (int32_t i = 0; i < w->walls.count; ++i) {
            // Checked whether or not the text was accepted: a wall that is in the table must point
            // into this world's own vertices and regions, whatever numbers the damaged text held.
            const Wall& wall = w->walls[i];
            ASSERT_TRUE(wall.vertex1 >= &w->vertices[0] &&
                        wall.vertex1 < &w->vertices[0] + w->vertices.count);
            ASSERT_TRUE(wall.region2 >= &w->regions[0] &&
                        wall.region2 < &w->regions[0] + w->regions.count);
        }
    }
    EXPECT_LT(accepted, 200) << "some damage must be noticed";
}

} // namespace
