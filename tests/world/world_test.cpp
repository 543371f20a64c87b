/*
 * These tests check how a world is built and filled: the paths and cache directories new_world
 * sets up, the tables that records are appended to, the fixed-point scales of walls, the names and
 * URLs of cached files, and the limit on texture memory. The NewWorldTest cases work on a
 * temporary home directory on disk and read failures back through the captured trace. The
 * remaining tests need no Universe and call the functions directly on values or on records they
 * build themselves.
 */
#include "world/world.h"

#include "image/texture.h"
#include "world/universe.h"
#include "world_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace world_test;

// Members are destroyed in reverse order, so the trace observer is removed first and the directory
// is deleted last. The observer holds a pointer to the capture and must not outlive it.
class NewWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The files must exist before a test calls new_world, because a missing description of
        // object 1 is traced while the world is created.
        make_home_directory(dir.path());
        universe.home_path = dir.path();
    }
    TempDir dir;
    Universe universe;
    TraceCapture trace;
};

TEST_F(NewWorldTest, HomeWorldUsesTheHomePath) {
    World* w = kept(new_world("home", "", &universe, false));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->name, "home");
    EXPECT_TRUE(w->empty);
    EXPECT_FALSE(w->remote);
    EXPECT_EQ(w->di_dir, dir / "di");
    EXPECT_EQ(w->obj_dir, dir / "obj");
    EXPECT_EQ(w->room_dir, "");
    EXPECT_EQ(w->exit_dir, "");
    EXPECT_EQ(w->cache_name, "");
    EXPECT_EQ(w->mirrors[0], DEFAULT_MIRROR_BASE);
    // Only "di" can show this, since the fixture itself has already made "obj" in the same home
    // directory.
    EXPECT_FALSE(fs::exists(dir / "di")) << "the home world makes no directories";
}

TEST_F(NewWorldTest, TablesAndTriggerKinds) {
    World* w = kept(new_world("home", "", &universe, false));
    // Each may grow far past the 2000 records a world once held, up to its share of memory.
    EXPECT_EQ(w->vertices.capacity, stable_table_records<Vertex>(WORLD_TABLE_BYTES));
    EXPECT_GT(w->walls.capacity, 100000);
    EXPECT_GT(w->regions.capacity, 100000);
    EXPECT_FALSE(w->doors.fixed_size);
    EXPECT_EQ(w->textures.count, 0);
    // A new world already holds these two triggers, so the first one a caller adds gets index 2,
    // as RecordsAppendAtTheirIndex expects.
    ASSERT_EQ(w->triggers.count, 2);
    EXPECT_EQ(w->triggers[0].name, "subscribe");
    EXPECT_EQ(w->triggers[1].name, "doortrigger");
    EXPECT_NE(w->fetched_files, nullptr);
    EXPECT_EQ(w->texture_names->next, nullptr);
}

TEST_F(NewWorldTest, RemoteWorldMakesItsCacheDirectories) {
    World* w = kept(new_world("plaza", "127.0.0.1_4000", &universe, true));
    ASSERT_NE(w, nullptr);
    std::string root = dir / "127.0.0.1_4000";
    EXPECT_EQ(w->di_dir, root + "/di");
    EXPECT_EQ(w->obj_dir, root + "/obj");
    EXPECT_EQ(w->room_dir, root + "/room");
    EXPECT_EQ(w->exit_dir, root + "/exit");
    for (const char* leaf : {"di", "obj", "room", "exit"})
        EXPECT_TRUE(fs::is_directory(root + "/" + leaf)) << leaf;
    // An empty trace means no failure was reported; the capture has already dropped the lines
    // about the user's own avatar.
    EXPECT_EQ(trace.text, "");

    // Again, with everything already there: accepted without a word.
    World* again = kept(new_world("plaza", "127.0.0.1_4000", &universe, true));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(trace.text, "");
}

TEST_F(NewWorldTest, CacheFileSetHoldsPlainFilesOnly) {
    // The cache is filled before the world is made, because the set of fetched files is expected
    // to be ready when new_world returns. "12.bak" shows that the extension does not matter, and
    // "subdir" that directories are left out.
    std::string di = dir / "h_1/di";
    fs::create_directories(di + "/subdir");
    write_file(di + "/wall.gif", "x");
    write_file(di + "/12.bak", "x");
    World* w = kept(new_world("w", "h_1", &universe, true));
    ASSERT_NE(w, nullptr);
    EXPECT_NE(hashTable_lookup(w->fetched_files, "wall.gif"), nullptr);
    EXPECT_NE(hashTable_lookup(w->fetched_files, "12.bak"), nullptr);
    EXPECT_EQ(hashTable_lookup(w->fetched_files, "subdir"), nullptr);
    EXPECT_EQ(hashTable_lookup(w->fetched_files, "."), nullptr);
}

// A fetch or description cut off by a killed client leaves its ".part" file: the next start
// removes it, and it is never taken for a cached file.
TEST_F(NewWorldTest, PartialFilesOfTheCacheGoAtStartUp) {
    std::string root = dir / "h_4";
    for (const char* leaf : {"di", "obj", "room", "exit"})
        fs::create_directories(root + "/" + leaf);
    // One leftover in each of the four cache directories, so a clean-up that passes over any of
    // them fails the test.
    const char* partial[] = {"/di/wall.gif.part", "/obj/7.part", "/room/5.part", "/exit/3.part"};
    for (const char* path : partial)
        write_file(root + path, "half");
    // The finished file shares its stem with a partial one: removal has to go by the ".part"
    // ending and leave "wall.gif" both on disk and in the set.
    write_file(root + "/di/wall.gif", "x");
    World* w = kept(new_world("w", "h_4", &universe, true));
    ASSERT_NE(w, nullptr);
    for (const char* path : partial)
        EXPECT_FALSE(fs::exists(root + path)) << path;
    EXPECT_TRUE(fs::exists(root + "/di/wall.gif"));
    EXPECT_NE(hashTable_lookup(w->fetched_files, "wall.gif"), nullptr);
    EXPECT_EQ(hashTable_lookup(w->fetched_files, "wall.gif.part"), nullptr);
}

TEST_F(NewWorldTest, CacheDirectoryThatCannotBeMadeFailsTheWorld) {
    // A plain file in the root's place makes creating the directory fail, and the message names
    // the root itself, not "di" beneath it.
    write_file(dir / "h_2", "a file where the cache root should be");
    EXPECT_EQ(new_world("w", "h_2", &universe, true), nullptr);
    EXPECT_EQ(trace.text, "Couldn't find or create world cache directory '" + (dir / "h_2") + "'.");
    // The first path that fails is the one named: here the room directory.
    fs::create_directories(dir / "h_3/di");
    fs::create_directories(dir / "h_3/obj");
    write_file(dir / "h_3/room", "");
    // The capture appends, so the message from "h_2" has to be cleared before the next exact
    // comparison.
    trace.text.clear();
    EXPECT_EQ(new_world("w", "h_3", &universe, true), nullptr);
    EXPECT_EQ(trace.text,
              "Couldn't find or create world cache directory '" + (dir / "h_3/room") + "'.");
}

TEST_F(NewWorldTest, RecordsAppendAtTheirIndex) {
    World* w = kept(new_world("home", "", &universe, false));
    Vertex v;
    v.x = 5;
    EXPECT_EQ(world_add_vertex(w, v), 0);
    EXPECT_EQ(world_add_vertex(w, v), 1);
    Door d;
    EXPECT_EQ(world_add_door(w, d), 0);
    EXPECT_EQ(world_add_texture(w, nullptr), 0);
    // The count is read first, not assumed to be zero, so the test holds even if a new world
    // starts with face textures.
    int32_t faces = w->face_textures.count;
    EXPECT_EQ(world_add_face_texture(w, nullptr), faces);
    EXPECT_EQ(world_add_region(w, Region{}), 0);
    EXPECT_EQ(world_add_wall(w, Wall{}), 0);
    EXPECT_EQ(world_add_trigger(w, Trigger{}), 2);
    free_remote_ref(new RemoteRef{"h", 1, 2, "n"});
    free_door_ref(new DoorRef{"WORLD", "w", 0, 2, "n"});
}

TEST(WallScale, LengthAndScalesFromTheFormulas) {
    // A 3-4-5 triangle gives an exact length. The x scale is then 1.0 * 64 * 5 = 320, while the y
    // scale is 0.5 * 32 = 16 and takes no length.
    fixed length = wall_length(0, 0, to_fixed(3), to_fixed(4));
    EXPECT_EQ(length, to_fixed(5));
    EXPECT_EQ(wall_xscale(to_fixed(1.0), 64, length), to_fixed(320.0));
    EXPECT_EQ(wall_yscale(to_fixed(0.5), 32), to_fixed(16.0));
    // Truncation at each step: 1/3 of a texel width does not round up.
    EXPECT_EQ(wall_xscale(21845, 3, to_fixed(1)), 65535);
    EXPECT_EQ(wall_length(0, 0, 1, 1), 1) << "sqrt(2)/65536 truncated to 16.16";
}

TEST(WallScale, ComputedFromTheWallsOwnRecords) {
    Vertex a, b;
    b.x = to_fixed(3);
    b.y = to_fixed(4);
    Texture t;
    t.width = 64;
    t.height = 32;
    Wall w;
    // The wall only points at its vertices and texture, so these locals must stay alive until the
    // scales are computed.
    w.vertex1 = &a;
    w.vertex2 = &b;
    w.texture = &t;
    w.xscale_raw = to_fixed(1.0);
    w.yscale_raw = to_fixed(0.5);
    w.xphase_raw = to_fixed(0.5);
    w.yphase_raw = to_fixed(-0.25);
    wall_compute_scales(&w);
    EXPECT_EQ(w.xscale, to_fixed(320.0));
    EXPECT_EQ(w.yscale, to_fixed(16.0));
    // Phases are multiplied by the texture's size alone: 0.5 * 64 = 32 and -0.25 * 32 = -8. The
    // wall's length of 5 plays no part, and the sign is kept.
    EXPECT_EQ(w.xphase, to_fixed(32.0));
    EXPECT_EQ(w.yphase, to_fixed(-8.0));
}

// Dots are refused only when they make up the whole name "." or "..", while a slash is refused
// wherever it stands. The last case passes its length explicitly, since a view built from the bare
// literal would end at the zero byte.
TEST(SafeCacheFileName, PlainNamesOnly) {
    struct Case {
        std::string_view name;
        bool safe;
    } cases[] = {{"brick.gif", true},
                 {"12", true},
                 {"..x", true},
                 {"a..b.ppm", true},
                 {"", false},
                 {".", false},
                 {"..", false},
                 {"../brick.gif", false},
                 {"sub/brick.gif", false},
                 {"/etc/passwd", false},
                 {"a/", false},
                 {std::string_view("a\0b", 3), false}};
    for (const Case& c : cases)
        EXPECT_EQ(safe_cache_file_name(c.name), c.safe) << c.name;
}

// A name from a server asks the mirror for that file, whatever characters it holds.
TEST(WorldTest, MirrorUrlsEncodeWhatWouldChangeTheResource) {
    // The slash in "pics/" stays as it is, so a name may reach into a subdirectory of the mirror.
    // Escaping goes byte by byte: the two UTF-8 bytes C3 A9 become "%C3%A9".
    struct Case {
        std::string_view name, url;
    } cases[] = {{"brick.gif", "http://m/w/brick.gif"},
                 {"pics/Stone-1_a~.ppm", "http://m/w/pics/Stone-1_a~.ppm"},
                 {"a b?c#d%e.gif", "http://m/w/a%20b%3Fc%23d%25e.gif"},
                 {"\xc3\xa9+&=.gif", "http://m/w/%C3%A9%2B%26%3D.gif"}};
    for (const Case& c : cases)
        EXPECT_EQ(mirror_url("http://m/w", c.name), c.url) << c.name;
}

} // namespace

namespace {

// The pictures of one world share its texture memory: one that would go beyond what is left
// is refused from its header, and the memory it would have taken stays free.
TEST(WorldTextureMemory, APictureBeyondWhatIsLeftIsRefused) {
    world_test::TempDir dir;
    world_test::write_ppm(dir / "a.ppm", 16, 16, 10, 20, 30);
    World w{};
    // This leaves 300 bytes. The 16 x 16 picture is charged 256, one byte per pixel, so the first
    // load fits and leaves 44, too few for the second.
    w.texture_bytes = WORLD_TEXTURE_BYTES - 300;
    Texture_error error{};
    Texture* first = world_load_texture(&w, dir / "a.ppm", error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(w.texture_bytes, WORLD_TEXTURE_BYTES - 300 + 256);
    EXPECT_EQ(world_load_texture(&w, dir / "a.ppm", error), nullptr);
    EXPECT_EQ(error, Texture_error::world_textures_full);
    // A refused load must leave the count untouched, or later pictures would be charged for memory
    // nobody holds.
    EXPECT_EQ(w.texture_bytes, WORLD_TEXTURE_BYTES - 300 + 256);
    delete first;
}

} // namespace
