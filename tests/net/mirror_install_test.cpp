// Fetched files installed in the world: textures through the world file reader, pictures
// through drawing info, with the network's start-up seams in place and a loopback mirror.
#include "net/loadurl.h"
#include "net/picture_install.h"

#include "image/texture.h"
#include "net/gprot.h"
#include "net/moxgp.h"
#include "objects/drawing_info.h"
#include "objects/objtab.h"
#include "support/loopback_server.h"
#include "support/net_world.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"
#include "world/world_fixture.h"

#include <gtest/gtest.h>

using namespace world_test;

namespace {

// Builds a binary PPM picture: a text header, then three bytes for each pixel, all with the value
// 77. A 32 by 32 picture has 3072 bytes after the header. The tests tell pictures apart by width,
// so the colour doesn't matter.
std::string ppm_bytes(int width, int height) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes.append(static_cast<size_t>(width * height * 3), static_cast<char>(77));
    return bytes;
}

class MirrorInstall : public ::testing::Test {
  protected:
    // The home directory is made and its path set before the default textures are loaded and
    // network_init is called, since both work from it. The loader's tables come before the world,
    // whose files may start loads as soon as they are read.
    void SetUp() override {
        make_home_directory(dir.path());
        universe.home_path = dir.path();
        load_default_textures(&universe);
        ASSERT_EQ(loadurl_init(&universe), 1);
        ASSERT_EQ(network_init(universe.home_path), 1);
        world = new_world("plaza", "127.0.0.1_4000", &universe, true);
        ASSERT_NE(world, nullptr);
        // The test's Universe holds these as the client's does: for the process.
        for (const void* record : {static_cast<const void*>(universe.pending_loads),
                                   static_cast<const void*>(universe.failed_loads),
                                   static_cast<const void*>(universe.default_floor_texture),
                                   static_cast<const void*>(universe.default_ceiling_texture),
                                   static_cast<const void*>(universe.default_wall_texture)})
            keep_for_process(record);
        // With this prefix brick.ppm is requested as /m/brick.ppm, which is why the tests add
        // their files under /m/.
        world->mirrors[0] = mirror.base_url() + "/m";
    }
    // Work still under way is finished while the loaders are in place. Then each seam is set back
    // to an empty one, so that the next test starts from its own network_init.
    void TearDown() override {
        EXPECT_TRUE(settle());
        set_texture_loader({});
        set_facing_loader({});
        set_world_connector({});
        set_room_hooks({});
        libwww_cleanup();
    }
    // Waits for two things, because the load count can reach zero while a decoded picture still
    // waits to be installed. Checking only the loads would let a test look at the old texture.
    bool settle() {
        // Fetched pictures are decoded off the frame and installed by a later poll.
        return wait_until(
            [] { return loadurl_loads_in_progress() == 0 && pictures_to_install() == 0; },
            libwww_check);
    }

    TempDir dir;
    Universe universe{};
    World* world = nullptr;
    HttpServer mirror;
    TraceCapture trace;
};

TEST_F(MirrorInstall, OneFetchReplacesThePlaceholderOfEveryNameUsingTheFile) {
    mirror.add("/m/brick.ppm", ppm_bytes(32, 32));
    // Three of the four names share brick.ppm, and the textures keep the order of the lines, so
    // indexes 0 to 2 are the shared ones and index 3 is other.ppm.
    ASSERT_EQ(read_world_file("room",
                              "texture a brick.ppm\ntexture b brick.ppm\n"
                              "floortexture c brick.ppm\ntexture d other.ppm\n",
                              nullptr, world, world->di_dir, &universe),
              1);
    ASSERT_EQ(world->textures.count, 4);
    // The placeholder is 64 wide and the mirror's picture 32, so the width alone tells which of
    // them a texture holds.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(world->textures[i]->width, 64) << i;
    ASSERT_TRUE(settle());
    EXPECT_EQ(mirror.requests("/m/brick.ppm"), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(world->textures[i]->width, 32) << i;
    // other.ppm is not on the mirror: it keeps its placeholder and its URL is given up.
    EXPECT_EQ(world->textures[3]->width, 64);
    EXPECT_EQ(loadurl_should_we_try_again((world->mirrors[0] + "/other.ppm").c_str()), 0);
    EXPECT_FALSE(fs::exists(world->di_dir + "/other.ppm"));
    EXPECT_NE(trace.text.find("terminate:" + world->mirrors[0] + "/brick.ppm status:200\n"),
              std::string::npos);
}

TEST_F(MirrorInstall, ATextureFetchedOnceServesTheRoomsReadAfterIt) {
    mirror.add("/m/slate.ppm", ppm_bytes(32, 32));
    ASSERT_EQ(
        read_world_file("room1", "texture a slate.ppm\n", nullptr, world, world->di_dir, &universe),
        1);
    ASSERT_TRUE(settle());
    ASSERT_EQ(mirror.requests("/m/slate.ppm"), 1);
    EXPECT_TRUE(diTable_findFile(world->fetched_files, "slate.ppm"));
    // The file is in the cache now: a later room takes it from there at once.
    ASSERT_EQ(
        read_world_file("room2", "texture b slate.ppm\n", nullptr, world, world->di_dir, &universe),
        1);
    ASSERT_EQ(world->textures.count, 2);
    // Checked before any further poll, so the width of 32 can't come from a new fetch.
    EXPECT_EQ(world->textures[1]->width, 32);
    ASSERT_TRUE(settle());
    // Settling first gives a mistaken second fetch time to reach the server before the count is
    // read.
    EXPECT_EQ(mirror.requests("/m/slate.ppm"), 1);
}

TEST_F(MirrorInstall, APictureGoesToTheFaceOfTheFirstRequester) {
    mirror.add("/m/chair.ppm", ppm_bytes(4, 16));
    // Each line of the object's file gives a face number and its picture, so faces 0 and 1 both
    // want chair.ppm.
    write_file(world->obj_dir + "/9", "0 chair.ppm\n1 chair.ppm\n");
    objTable_addObjectNum(world->object_table, 9);
    Object* o = new_world_object(world, 9);
    ASSERT_NE(o, nullptr);
    // Kept from before the first poll, to show that the second face still has the very same
    // texture after the picture has arrived.
    Texture* before = o->pixmaps[1];
    ASSERT_TRUE(settle());
    EXPECT_EQ(mirror.requests("/m/chair.ppm"), 1);
    EXPECT_TRUE(diTable_findFile(world->fetched_files, "chair.ppm"));
    ASSERT_NE(o->pixmaps[0], nullptr);
    EXPECT_EQ(o->pixmaps[0]->width, 4) << trace.text;
    // The second face asked while the fetch ran; the file is cached for later loads.
    EXPECT_EQ(o->pixmaps[1], before);
}

// A texture asked while the same file comes as an object's picture gets it too.
TEST_F(MirrorInstall, ATextureAskedDuringAPictureFetchOfItsFileGetsIt) {
    // The stall keeps the object's picture fetch open while the room file asks for the same file,
    // so the two requests surely overlap.
    mirror.add("/m/crate.ppm", ppm_bytes(32, 32), HttpServer::Mode::stall);
    write_file(world->obj_dir + "/9", "0 crate.ppm\n");
    objTable_addObjectNum(world->object_table, 9);
    Object* o = new_world_object(world, 9);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(
        read_world_file("room", "texture a crate.ppm\n", nullptr, world, world->di_dir, &universe),
        1);
    ASSERT_EQ(world->textures.count, 1);
    EXPECT_EQ(world->textures[0]->width, 64);
    mirror.release_stalls();
    ASSERT_TRUE(settle());
    // One request has to serve both kinds of user: the object's face and the room's texture each
    // end up with the picture 32 wide.
    EXPECT_EQ(mirror.requests("/m/crate.ppm"), 1);
    ASSERT_NE(o->pixmaps[0], nullptr);
    EXPECT_EQ(o->pixmaps[0]->width, 32) << trace.text;
    EXPECT_EQ(world->textures[0]->width, 32) << trace.text;
}

TEST_F(MirrorInstall, APictureForADeletedObjectIsOnlyRecorded) {
    mirror.add("/m/ghost.ppm", ppm_bytes(4, 4), HttpServer::Mode::stall);
    write_file(world->obj_dir + "/7", "0 ghost.ppm\n");
    objTable_addObjectNum(world->object_table, 7);
    // Creating the object starts the fetch. Deleting it at once, with the body still held back,
    // leaves the load without the face it was meant for.
    new_world_object(world, 7);
    delete_world_object(world, 7);
    // Read after the deletion, so what the object itself held is already out of the figure and any
    // change must come from the late picture.
    const uint64_t counted = world->texture_bytes;
    mirror.release_stalls();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(diTable_findFile(world->fetched_files, "ghost.ppm"));
    EXPECT_TRUE(fs::exists(world->di_dir + "/ghost.ppm"));
    EXPECT_EQ(find_world_object(7, world), nullptr);
    EXPECT_EQ(world->texture_bytes, counted) << "the picture no one took is not counted";
}

TEST_F(MirrorInstall, TheRequestLogIsAppendedInTheHomePath) {
    std::string log = dir / "wwwlib.log";
    EXPECT_TRUE(fs::exists(log));
    // SetUp has already created the log. It is replaced with a known line here, so that the second
    // network_init shows whether it appends or starts the file anew.
    write_file(log, "earlier entry\n");
    ASSERT_EQ(network_init(universe.home_path), 1);
    LineServer server;
    GraphicsConnection* conn =
        opensock("127.0.0.1", server.port_text().c_str(), nullptr, nullptr, nullptr);
    ASSERT_EQ(graphics_connect(conn, "alice", Password("hidden!")), 1);
    ASSERT_TRUE(wait_until([&] { return server.lines().size() == 1; }, libwww_check));
    graphics_close(conn);
    graphics_free(conn);
    // The close happens in a later pass, so the test polls until no connection is left before it
    // shuts the network down.
    ASSERT_TRUE(wait_until([] { return moxgp_open_connections() == 0; }, libwww_check));
    // TearDown calls this again, so a repeated cleanup has to be harmless.
    libwww_cleanup();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the earlier entry.
    EXPECT_EQ(text.str().rfind("earlier entry\n", 0), 0u);
    // The entry names the user, host and port, and the next check makes sure that no part of the
    // password came along.
    EXPECT_NE(text.str().find("moxgp://alice@127.0.0.1:" + server.port_text() + " 200\n"),
              std::string::npos);
    EXPECT_EQ(text.str().find("hidden"), std::string::npos);
}

} // namespace
