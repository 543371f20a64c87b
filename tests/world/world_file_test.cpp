/*
 * Feeds short world texts to the reader and checks the records, pointers and warnings that come
 * out; an accepted text returns 1 and a rejected one 0. WorldFileTest reads into a local world,
 * where a missing picture ends the process. RemoteTextureTest reads into a remote one, where a
 * copy of a default texture steps in and the file is asked of a mirror through fake loader
 * callbacks. Repeated reads within a case add to the same world, so record numbers and trace text
 * carry over unless the case resets them.
 */
#include "world/world_file.h"

#include "image/texture.h"
#include "world/universe.h"
#include "world/world.h"
#include "world_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace {

using namespace world_test;

// A home directory with the default textures and pictures of every size the cases use.
class WorldFileTest : public ::testing::Test {
  protected:
    // The sizes matter to the cases: scales and phases are worked out from a picture's width and
    // height, and t64x32 differs in the two so that a mix-up would show.
    void SetUp() override {
        make_home_directory(dir.path());
        write_ppm(dir / "t64x32.ppm", 64, 32);
        write_ppm(dir / "t16.ppm", 16, 16);
        write_ppm(dir / "other.ppm", 16, 16, 10, 200, 10);
        universe.home_path = dir.path();
        Texture_error error;
        universe.default_floor_texture = kept(load_texture(dir / "default_floor_texture", error));
        universe.default_ceiling_texture =
            kept(load_texture(dir / "default_ceiling_texture", error));
        universe.default_wall_texture = kept(load_texture(dir / "default_wall_texture", error));
        ASSERT_NE(universe.default_wall_texture, nullptr);
    }

    // Reads text as a whole world; the world stays available even when rejected.
    int read(const std::string& text, const FragmentBase* base = nullptr) {
        // The world is made on the first read and kept for later ones, which lets a case read a
        // fragment on top of a base. Setting world to null makes the next read start with empty
        // tables.
        if (!world) world = kept(new_world("home", "", &universe, false));
        return read_world_file("test.world", text, base, world, dir.path(), &universe);
    }

    TempDir dir;
    Universe universe;
    World* world = nullptr;
    TraceCapture trace;
};

// Statements of the cases below: two textures, a square of four vertices and a region.
const char* const square = "texture t t16.ppm\n"
                           "texture sky t16.ppm\n"
                           "vertex 0 0\nvertex 4 0\nvertex 4 4\nvertex 0 4\nvertex 9 9\n"
                           "region 0 10 t t\n";

TEST_F(WorldFileTest, CommentsAndBlankLinesAddNothing) {
    EXPECT_EQ(read("; a world with nothing in it\n\n   ; still nothing\n\n"), 1);
    EXPECT_EQ(world->vertices.count, 0);
    EXPECT_EQ(world->textures.count, 0);
    EXPECT_EQ(trace.text, "");
}

TEST_F(WorldFileTest, VertexCoordinatesAreFixedPoint) {
    ASSERT_EQ(read("vertex 1.5 -2\nnamedvertex corner 0.25 0\n"), 1);
    ASSERT_EQ(world->vertices.count, 2);
    // A coordinate is stored times 65536: 1.5 becomes 98304 and -2 becomes -131072.
    EXPECT_EQ(world->vertices[0].x, 98304);
    EXPECT_EQ(world->vertices[0].y, -131072);
    EXPECT_EQ(world->vertices[0].name, "");
    EXPECT_EQ(world->vertices[1].name, "corner");
    EXPECT_EQ(world->vertices[1].x, 16384);
}

// Each case: the text, the message, the line it is reported on.
struct Rejection {
    std::string text;
    const char* message;
    int line;
};

// Stable test names: the case's message, never its bytes.
void PrintTo(const Rejection& r, std::ostream* os) {
    *os << r.message;
}

class WorldFileRejection : public WorldFileTest, public ::testing::WithParamInterface<Rejection> {};

// The whole trace is compared, so a second warning or a statement read on after the bad one and
// complained about would fail the case.
TEST_P(WorldFileRejection, WarnsOnceAndStops) {
    const Rejection& c = GetParam();
    EXPECT_EQ(read(c.text), 0);
    EXPECT_EQ(trace.text, std::string("Warning in file test.world (line ") +
                              std::to_string(c.line) + "): " + c.message + "\n");
}

const std::string sq = square; // 5 vertices, 1 region, textures t and sky

// Several cases sit right at a limit. The long texture name has 32 characters, one more than
// allowed, and vertex 5 is one past the last of the five. A region that ends at the end of the
// text lacks its trigger, although a line feed in the same place would mean that it has none. An
// out-of-range number for the first region of a wall is reported as "region3", for the second as
// "region".
INSTANTIATE_TEST_SUITE_P(
    Statements, WorldFileRejection,
    ::testing::Values(
        Rejection{"vertex 1.5", "number expected", 0},
        Rejection{"vertex 1.5\n", "number expected", 1},
        Rejection{"vertex 0 0\nfrobnicate\nvertex 1 1\n", "unknown structure type", 1},
        Rejection{"namedvertex", "vertex name expected", 0},
        Rejection{"texture", "texture name expected", 0},
        Rejection{"texture abcdefghijklmnopqrstuvwxyz012345 t16.ppm", "texture name too long", 0},
        Rejection{"texture t\n", "texture file name expected", 1},
        Rejection{"texture t t16.ppm\nregion 0 10 t", "texture name expected", 1},
        Rejection{"texture t t16.ppm\nregion 0 10 nope t\n", "non-existent texture", 1},
        Rejection{"texture t t16.ppm\nregion 0 10 t nope\n", "non-existent texture", 1},
        Rejection{"texture t t16.ppm\nregion 0 x t t\n", "number expected", 1},
        Rejection{"texture t t16.ppm\nregion 0 10 t t", "trigger expected", 1},
        Rejection{"namedregion", "region name expected", 0},
        Rejection{"namedwall", "wall name expected", 0},
        Rejection{sq + "wall 0 5 t 0 0 1 1 0 0\n", "invalid vertex number", 8},
        Rejection{sq + "wall -1 1 t 0 0 1 1 0 0\n", "invalid vertex number", 8},
        Rejection{sq + "wall 0 x t 0 0 1 1 0 0\n", "integer expected", 8},
        Rejection{sq + "wall 0 1 u 0 0 1 1 0 0\n", "non-existent texture", 8},
        Rejection{sq + "wall 0 1 t 1 0 1 1 0 0\n", "non-existent region3", 8},
        Rejection{sq + "wall 0 1 t 0 1 1 1 0 0\n", "non-existent region", 8},
        Rejection{sq + "wall 0 1 t x 0 1 1 0 0\n", "non-existent region", 8},
        Rejection{sq + "wall 0 1 t 0 0 1 1 0\n", "number expected", 9},
        Rejection{sq + "skywall 0 1 t 0 0 1 1 0 0 x\n", "non-existent scale", 8},
        Rejection{"door", "door name expected", 0},
        Rejection{sq + "wall 0 1 t 0 0 1 1 0 0\ndoor d [0] [1]\n", "invalid wall number", 9},
        Rejection{"start 1", "number expected", 0}),
    [](const ::testing::TestParamInfo<Rejection>& info) {
        // Test names may hold only letters, digits and underscores, so other characters are
        // replaced. The index in front keeps the names apart, since several cases share a message.
        std::string name = std::to_string(info.index) + "_";
        for (const char* c = info.param.message; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST_F(WorldFileTest, AddressFailuresWarnTwice) {
    struct Case {
        const char* statement;
        const char* message;
    } cases[] = {{"exit [3:] [1] t 0 0 1 1 0 0\n", "bad exit definition"},
                 {"exitwall 0 1 t [] [0] 1 1 0 0\n", "bad exitwall definition"},
                 {"door d 7 [0]\n", "bad door definition"},
                 {"door d [0] [WORLD::2:gate]\n", "bad door definition"}};
    for (const Case& c : cases) {
        // A new world for each case, so that wall 0 is the one from this text; the trace is
        // emptied too because it goes on growing from case to case.
        world = nullptr;
        trace.text.clear();
        EXPECT_EQ(read(sq + "wall 0 1 t 0 0 1 1 0 0\n" + c.statement), 0) << c.statement;
        EXPECT_EQ(trace.text, std::string("Warning in file test.world (line 9): object address "
                                          "expected\nWarning in file test.world (line 9): ") +
                                  c.message + "\n")
            << c.statement;
    }
}

TEST_F(WorldFileTest, SecondTextureOfTheSameNameIsIgnored) {
    ASSERT_EQ(read("texture t t16.ppm\ntexture t other.ppm\n"), 1);
    EXPECT_EQ(world->textures.count, 1);
    // The first definition keeps its place at 0. The second takes no slot, so its file is not
    // found under any number, and this is no error.
    EXPECT_EQ(find_texture(world, "t"), 0);
    EXPECT_EQ(find_textures_by_file(world, "other.ppm").size(), 0u);
    EXPECT_EQ(trace.text, "");
}

TEST_F(WorldFileTest, TextureNameOf31IsAccepted) {
    std::string name(31, 'n');
    // 31 characters is the longest name that is accepted; one more is refused with "texture name
    // too long".
    ASSERT_EQ(read("texture " + name + " t16.ppm\n"), 1);
    EXPECT_EQ(find_texture(world, name), 0);
    EXPECT_EQ(find_texture(world, name.substr(1)), -1) << "names match exactly";
}

TEST_F(WorldFileTest, TexturesByFileNewestFirst) {
    ASSERT_EQ(read("texture a t16.ppm\ntexture b other.ppm\ntexture c t16.ppm\n"), 1);
    // Slots 0 and 2 show the same file and the higher number comes first; slot 1 has another file
    // and is left out.
    EXPECT_EQ(find_textures_by_file(world, "t16.ppm"), (std::vector<int32_t>{2, 0}));
}

TEST_F(WorldFileTest, SkyTextureNameMakesASkyWall) {
    // The texture's name makes the sky, not its picture: t and sky are both read from t16.ppm.
    ASSERT_EQ(read(sq + "wall 0 1 sky 0 0 1 1 0 0\nwall 1 2 t 0 0 1 1 0 0\n"), 1);
    EXPECT_TRUE(world->walls[0].sky);
    EXPECT_FALSE(world->walls[1].sky);
}

TEST_F(WorldFileTest, SkywallScale) {
    // A skywall has one field more than a wall, the 4 at the end, and is refused if that is not a
    // number. The y scale is the 2 from its own field times the texture height of 16.
    ASSERT_EQ(read(sq + "skywall 0 1 t 0 0 1 2 0 0 4\n"), 1);
    const Wall& w = world->walls[0];
    EXPECT_TRUE(w.sky);
    EXPECT_EQ(w.xscale, 16 * 4 * 65536);
    EXPECT_EQ(w.yscale, 2 * 16 * 65536);
}

TEST_F(WorldFileTest, WallRecordFromItsFields) {
    ASSERT_EQ(read("texture t t64x32.ppm\nvertex 0 0\nvertex 3 4\nregion 0 10 t t\n"
                   "region 2 8 t sky\nnamedwall w1 0 1 t 0 1 1.0 0.5 0.25 2\n"),
              1);
    // The wall from (0, 0) to (3, 4) is 5 long and the texture is 64 by 32. So xscale is 1.0 * 5 *
    // 64 = 320 and yscale 0.5 * 32 = 16; the phases are 0.25 * 64 = 16 and 2 * 32 = 64. The raw
    // fields keep 1.0 and 0.5 as they were written.
    const Wall& w = world->walls[0];
    EXPECT_EQ(w.name, "w1");
    EXPECT_EQ(w.vertex1, &world->vertices[0]);
    EXPECT_EQ(w.vertex2, &world->vertices[1]);
    EXPECT_EQ(w.region1, &world->regions[0]);
    EXPECT_EQ(w.region2, &world->regions[1]);
    EXPECT_EQ(w.texture, world->textures[0]);
    EXPECT_EQ(w.xscale, to_fixed(320.0));
    EXPECT_EQ(w.yscale, to_fixed(16.0));
    EXPECT_EQ(w.xphase, to_fixed(16.0));
    EXPECT_EQ(w.yphase, to_fixed(64.0));
    EXPECT_EQ(w.xscale_raw, 65536);
    EXPECT_EQ(w.yscale_raw, 32768);
    EXPECT_EQ(world->regions[1].ceiling_texture, nullptr) << "sky: open ceiling";
    EXPECT_EQ(world->regions[1].floor, to_fixed(2.0));
}

TEST_F(WorldFileTest, FragmentNumbersCountFromTheBase) {
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "vertex " + std::to_string(i) + " 0\n";
    ASSERT_EQ(read("texture t t16.ppm\n" + forty + "region 0 10 t t\n"), 1);
    // Taken between the two reads, when 40 vertices and one region are in the tables. Vertex 0 of
    // the fragment is then number 40 of the world, and its region 0 is number 1.
    FragmentBase base{world->vertices.count, world->regions.count, world->walls.count};
    ASSERT_EQ(read("vertex 100 0\nvertex 101 0\nregion 0 5 t t\nwall 0 1 t 0 0 1 1 0 0\n"
                   "door d [0] [0]\n",
                   &base),
              1);
    const Wall& w = world->walls[0];
    EXPECT_EQ(w.vertex1, &world->vertices[40]);
    EXPECT_EQ(w.vertex2, &world->vertices[41]);
    EXPECT_EQ(w.region1, &world->regions[1]);
    EXPECT_EQ(world->doors[0].wall1, &world->walls[0]);
    // Numbers of the base's own range only: 2 vertices in the fragment.
    EXPECT_EQ(read("wall 0 2 t 0 0 1 1 0 0\n", &base), 0);
}

TEST_F(WorldFileTest, RegionTriggerFollowsTheLineRule) {
    ASSERT_EQ(read("texture t t16.ppm\n"
                   "region 0 10 t t\n"                    // line feed right after: no trigger
                   "region 0 10 t t ; comment\n\n  12\n"  // the next non-blank line
                   "region 0 10 t t [doortrigger gate]\n" // bracket form
                   "region 0 10 t t\tabc\n"),             // not a trigger
              1);
    // A region without a trigger takes no slot in the trigger table, so regions 1 and 2 own
    // triggers 0 and 1. A bare number gives a room, the bracket form a door name, and other text
    // such as "abc" is dropped without rejecting the file.
    ASSERT_EQ(world->regions.count, 4);
    EXPECT_EQ(world->regions[0].trigger, nullptr);
    EXPECT_EQ(world->regions[1].trigger, &world->triggers[0]);
    EXPECT_EQ(world->regions[1].trigger_arg.room, 12u);
    EXPECT_EQ(world->regions[2].trigger, &world->triggers[1]);
    EXPECT_EQ(world->regions[2].trigger_arg.door_name, "gate");
    EXPECT_EQ(world->regions[3].trigger, nullptr);
}

TEST_F(WorldFileTest, TriggerLineSwallowsTheNextStatement) {
    // A blank after the ceiling name makes the next line the trigger text, even a statement.
    ASSERT_EQ(read("texture t t16.ppm\nregion 0 10 t t \nvertex 1 1\n"), 1);
    EXPECT_EQ(world->vertices.count, 0);
    EXPECT_EQ(world->regions[0].trigger, nullptr);
}

TEST_F(WorldFileTest, ExitAndExitwallAddresses) {
    // An exit has addresses where a wall has its vertices, an exitwall where a wall has its
    // regions; the other fields are plain numbers. An address that leads elsewhere is kept in the
    // matching ref field, which stays null for a local number.
    ASSERT_EQ(read(sq + "exit [3:doorway] [gateway:4000:3:doorway] t 0 0 1 1 0 0\n"
                        "exitwall 2 3 t [7:hall] [0] 1 1 0 0\n"),
              1);
    const Wall& e = world->walls[0];
    EXPECT_EQ(e.vertex1, &world->vertices[0]) << "an address elsewhere stands for record 0";
    ASSERT_NE(e.vertex1_ref, nullptr);
    EXPECT_EQ(e.vertex1_ref->host, "");
    EXPECT_EQ(e.vertex1_ref->room, 3u);
    EXPECT_EQ(e.vertex1_ref->name, "doorway");
    ASSERT_NE(e.vertex2_ref, nullptr);
    EXPECT_EQ(e.vertex2_ref->host, "gateway");
    EXPECT_EQ(e.vertex2_ref->port, 4000);
    EXPECT_EQ(e.region1_ref, nullptr);
    const Wall& x = world->walls[1];
    ASSERT_NE(x.region1_ref, nullptr);
    EXPECT_EQ(x.region1_ref->room, 7u);
    EXPECT_EQ(x.region1_ref->name, "hall");
    EXPECT_EQ(x.region2_ref, nullptr) << "[0] names a local region";
    EXPECT_EQ(x.vertex1, &world->vertices[2]);
}

TEST_F(WorldFileTest, DoorAddresses) {
    // "[1]" names a wall of this world and sets wall1 directly. The other address leads elsewhere,
    // so wall2 points at wall 0 to stay valid while wall2_ref holds the address itself.
    ASSERT_EQ(read(sq + "wall 0 1 t 0 0 1 1 0 0\nwall 1 2 t 0 0 1 1 0 0\n"
                        "door front [1] [WORLD:plaza:2:gate]\n"),
              1);
    const Door& d = world->doors[0];
    EXPECT_EQ(d.name, "front");
    EXPECT_EQ(d.state, 1);
    EXPECT_EQ(d.wall1, &world->walls[1]);
    EXPECT_EQ(d.wall1_ref, nullptr);
    EXPECT_EQ(d.wall2, &world->walls[0]);
    ASSERT_NE(d.wall2_ref, nullptr);
    EXPECT_EQ(d.wall2_ref->host, "WORLD");
    EXPECT_EQ(d.wall2_ref->world, "plaza");
    EXPECT_EQ(d.wall2_ref->room, 2u);
    EXPECT_EQ(d.wall2_ref->name, "gate");
}

TEST_F(WorldFileTest, StartStatementSetsTheStartPosition) {
    ASSERT_EQ(read("start 12.5 -3\n"), 1);
    EXPECT_EQ(world->start.x, to_fixed(12.5));
    EXPECT_EQ(world->start.y, to_fixed(-3.0));
}

TEST_F(WorldFileTest, ReadWorldMakesALocalWorldOrRejects) {
    // read_world makes its own world, so the fixture's pointer plays no part here. The result is
    // local, and its name comes from the fourth argument and not from the file name.
    World* w = kept(read_world("home.world", sq, dir.path(), "home", &universe));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->name, "home");
    EXPECT_FALSE(w->remote);
    EXPECT_EQ(w->vertices.count, 5);
}

TEST_F(WorldFileTest, LocalWorldWithoutItsTextureIsFatal) {
    // Runs in a child process, because the missing picture makes the reader exit with code 1. A
    // remote world would go on with a default texture.
    EXPECT_EXIT(read("texture t missing.ppm\n"), ::testing::ExitedWithCode(1),
                "Can't continue without texture .*/missing.ppm");
}

// A remote world's cache with a fake mirror fetcher that records its requests.
class RemoteTextureTest : public WorldFileTest {
  protected:
    void SetUp() override {
        WorldFileTest::SetUp();
        // Set before any read, so the world that read would otherwise make, a local one, never
        // comes about. Making it also scans the cache directory, and files written later are not
        // known to it.
        world = kept(new_world("plaza", "127.0.0.1_4000", &universe, true));
        ASSERT_NE(world, nullptr);
        trace.text.clear(); // object 1 has no cached drawing info: its fallback lines
        // Three callbacks: may this url still be asked for, ask for it, and note that it failed.
        // The first and the last share the failed set, so a url noted by one is refused by the
        // other.
        set_texture_loader({[this](const char* url) { return failed.count(url) ? 0 : 1; },
                            [this](const char* url, const char* output, const char* dihandle,
                                   int32_t number, World*) {
                                requests.push_back(std::string(url) + " " + output + " " +
                                                   dihandle + " " + std::to_string(number));
                                return accept ? 1 : 0;
                            },
                            [this](const char* url) { failed.insert(url); }});
    }
    // The callbacks hold this, and the fixture is destroyed after each test, so they have to be
    // taken out first.
    void TearDown() override { set_texture_loader({}); }

    // Reads without a base, so numbers count from record 0 of the world, and texture files are
    // looked for in the world's cache directory.
    int read_room(const std::string& text) {
        return read_world_file("room", text, nullptr, world, world->di_dir, &universe);
    }

    std::vector<std::string> requests;
    std::set<std::string> failed;
    bool accept = true;
};

TEST_F(RemoteTextureTest, MissingFileGetsAPlaceholderAndOneFetch) {
    world->mirrors[0] = "http://127.0.0.1:8000/m";
    ASSERT_EQ(read_room("ceilingtexture c sky.ppm\nfloortexture f grass.ppm\n"), 1);
    ASSERT_EQ(world->textures.count, 2);
    EXPECT_EQ(world->textures[0]->pixels, universe.default_ceiling_texture->pixels);
    // The placeholder has the default's pixels but is a texture of its own, so it can be replaced
    // later without changing the default. The statement's word picks which default is copied,
    // ceiling or floor.
    EXPECT_NE(world->textures[0], universe.default_ceiling_texture);
    EXPECT_EQ(world->textures[1]->pixels, universe.default_floor_texture->pixels);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              "http://127.0.0.1:8000/m/sky.ppm " + world->di_dir + "/sky.ppm sky.ppm 0");
    EXPECT_EQ(trace.text, world->di_dir +
                              "/sky.ppm: Could not open texture\n"
                              "Couldn't find drawing_info sky.ppm locally.  Trying mirror.\n"
                              "Temporarily using default drawing info for sky.ppm\n" +
                              world->di_dir +
                              "/grass.ppm: Could not open texture\n"
                              "Couldn't find drawing_info grass.ppm locally.  Trying mirror.\n"
                              "Temporarily using default drawing info for grass.ppm\n");
    // The same room again: its names are defined, so nothing more is asked for.
    ASSERT_EQ(read_room("ceilingtexture c sky.ppm\n"), 1);
    EXPECT_EQ(requests.size(), 2u);
}

// The name a server gave asks the mirror for that very file: taken raw, "50%?.ppm" would ask
// for "50%" with a query, and store what came back as the picture.
TEST_F(RemoteTextureTest, AFetchAsksForTheFileOfTheNameWhateverItHolds) {
    world->mirrors[0] = "http://127.0.0.1:8000/m";
    ASSERT_EQ(read_room("floortexture f 50%?.ppm\n"), 1);
    ASSERT_EQ(requests.size(), 1u);
    // Only the url is escaped, '%' to "%25" and '?' to "%3F"; the output path and the name keep
    // the characters as the room gave them.
    EXPECT_EQ(requests[0],
              "http://127.0.0.1:8000/m/50%25%3F.ppm " + world->di_dir + "/50%?.ppm 50%?.ppm 0");
}

TEST_F(RemoteTextureTest, FileOnDiskButNotInTheCacheSetIsNotOpened) {
    // The world scanned its cache directory in SetUp, before this file was there. The reader goes
    // by that scan and not by the disk, so it asks the mirror and shows the default meanwhile.
    write_ppm(world->di_dir + "/late.ppm", 16, 16);
    ASSERT_EQ(read_room("texture w late.ppm\n"), 1);
    EXPECT_EQ(world->textures[0]->pixels, universe.default_wall_texture->pixels);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(RemoteTextureTest, FailedUrlIsNotAskedForAgain) {
    // Built just as the reader builds it, mirror base, slash and file name, so that it matches the
    // url to be asked about.
    failed.insert(world->mirrors[0] + "/gone.ppm");
    ASSERT_EQ(read_room("walltexture w gone.ppm\n"), 1);
    EXPECT_TRUE(requests.empty());
    EXPECT_NE(trace.text.find("Couldn't find drawing_info gone.ppm locally or on mirror\n"
                              "Using default drawing info for gone.ppm\n"),
              std::string::npos);
}

TEST_F(RemoteTextureTest, RefusedRequestGoesOnTheFailureList) {
    accept = false;
    ASSERT_EQ(read_room("texture w gone.ppm\n"), 1);
    std::string url = world->mirrors[0] + "/gone.ppm";
    // With the url noted after the refusal, a later room that names the same file would be told so
    // before asking.
    EXPECT_EQ(failed.count(url), 1u);
    EXPECT_NE(trace.text.find("Couldn't locate resource " + url +
                              ".\nUsing default drawing info for gone.ppm\n"),
              std::string::npos);
}

TEST_F(RemoteTextureTest, UnusableFileIsDeletedForALaterFetch) {
    write_file(world->di_dir + "/bad.ppm", "this is no picture");
    // A new world is needed for the file to be listed; the one from SetUp would ask the mirror and
    // never open it.
    world = kept(new_world("plaza", "127.0.0.1_4000", &universe, true)); // rescans
    ASSERT_EQ(read_room("texture w bad.ppm\n"), 1);
    EXPECT_FALSE(fs::exists(world->di_dir + "/bad.ppm"));
    // The broken file is deleted but not fetched in the same read. Once it is gone, a later
    // world's scan no longer lists it.
    EXPECT_TRUE(requests.empty());
    EXPECT_NE(trace.text.find("There is a problem with drawing_info " + world->di_dir +
                              "/bad.ppm\nUsing default drawing info for bad.ppm\n"),
              std::string::npos);
}

// A good cached picture refused only because the world's texture memory is used up is not the
// file's fault: it stays in the cache.
TEST_F(RemoteTextureTest, AFileRefusedForWantOfWorldMemoryIsKept) {
    write_ppm(world->di_dir + "/good.ppm", 16, 16);
    world = kept(new_world("plaza", "127.0.0.1_4000", &universe, true)); // rescans
    // The count is set to the limit by hand, so that even a 16 by 16 picture no longer fits.
    world->texture_bytes = WORLD_TEXTURE_BYTES;
    ASSERT_EQ(read_room("texture w good.ppm\n"), 1);
    EXPECT_EQ(world->textures[0]->pixels, universe.default_wall_texture->pixels);
    EXPECT_TRUE(fs::exists(world->di_dir + "/good.ppm"));
    EXPECT_TRUE(requests.empty());
}

TEST_F(RemoteTextureTest, NamesLeavingTheCacheAreNeverOpenedNorFetched) {
    // A picture that is really there, one level up, and listed as if it were in the cache.
    write_ppm(world->di_dir + "/../outside.ppm", 16, 16);
    for (const char* name : {"../outside.ppm", "..", ".", "sub/x.ppm", "/etc/passwd"}) {
        // Listed as fetched, these names would pass as cached files, so it is the check of the
        // name itself that has to stop them.
        hashTable_insert(world->fetched_files, name, static_cast<void*>(world));
        trace.text.clear();
        // The texture count makes each name new. A name already defined would be ignored, and the
        // check below would then look at the texture of the round before.
        ASSERT_EQ(read_room(std::string("texture n") + std::to_string(world->textures.count) + " " +
                            name + "\n"),
                  1)
            << name;
        EXPECT_EQ(world->textures[world->textures.count - 1]->pixels,
                  universe.default_wall_texture->pixels)
            << name;
        EXPECT_EQ(trace.text.find("Trying mirror"), std::string::npos) << name;
    }
    EXPECT_TRUE(requests.empty());
}

TEST_F(RemoteTextureTest, ReplaceTexturePutsTheFetchedFileEverywhere) {
    ASSERT_EQ(read_room("texture w late.ppm\nfloortexture f late.ppm\nvertex 0 0\nvertex 1 0\n"
                        "region 0 5 f w\nwall 0 1 w 0 0 1 1 0 0\n"),
              1);
    write_ppm(world->di_dir + "/late.ppm", 32, 32);
    // Two textures name this file and each has its own placeholder, so the replacement is made
    // once for each number.
    for (int32_t number : find_textures_by_file(world, "late.ppm"))
        replace_texture(number, "late.ppm", world);
    EXPECT_EQ(world->textures[0]->width, 32);
    EXPECT_EQ(world->textures[1]->width, 32);
    // Walls and regions point at the texture itself and not at its number, so each of those
    // pointers has to follow to the new one. Texture 0 is also the region's ceiling and 1 its
    // floor.
    EXPECT_EQ(world->walls[0].texture, world->textures[0]);
    EXPECT_EQ(world->regions[0].floor_texture, world->textures[1]);
    EXPECT_EQ(world->regions[0].ceiling_texture, world->textures[0]);
    EXPECT_EQ(universe.default_wall_texture->width, 64) << "the default is untouched";
}

TEST_F(RemoteTextureTest, ReplaceTextureKeepsThePlaceholderWhenTheFileIsBad) {
    ASSERT_EQ(read_room("texture w late.ppm\n"), 1);
    Texture* placeholder = world->textures[0];
    // The header promises 4 by 3 pixels and no data follows, so the load fails after the header
    // has been read.
    write_file(world->di_dir + "/late.ppm", "P6 4 3 255\n");
    trace.text.clear();
    replace_texture(0, "late.ppm", world);
    // Number 5 is past the single texture in the table; it is ignored without a message, which is
    // why the trace below holds one line.
    replace_texture(5, "late.ppm", world);
    EXPECT_EQ(world->textures[0], placeholder);
    EXPECT_EQ(trace.text, world->di_dir + "/late.ppm: Incomplete ppm data\n");
}

} // namespace
