#include "objects/frame_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/trace.h"
#include "objects/drawing_info.h"
#include "objects/world_fixture.h"
#include "render/view.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

namespace fs = std::filesystem;

namespace {

void write_ppm(const fs::path& path, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int i = 0; i < width * height; i++)
        out << '\x60' << '\x60' << '\x60';
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// A hall from x = 0 to 20 with its floor at -2 and a step up to a floor at -1 from x = 20
// to 30, both 10 units across; region 0 is the solid outside (no height). The start lies in
// the hall, above its floor.
const char* HOME_WORLD = R"(texture wall wall.ppm
floortexture floor floor.ppm
ceilingtexture ceiling ceiling.ppm
vertex 0 0
vertex 20 0
vertex 20 10
vertex 0 10
vertex 30 0
vertex 30 10
region 0 0 floor ceiling
region -2 6 floor ceiling
region -1 6 floor ceiling
wall 0 1 wall 1 0 1 1 0 0
wall 1 4 wall 2 0 1 1 0 0
wall 4 5 wall 2 0 1 1 0 0
wall 5 2 wall 2 0 1 1 0 0
wall 2 3 wall 1 0 1 1 0 0
wall 3 0 wall 1 0 1 1 0 0
wall 1 2 wall 1 2 1 1 0 0
start 5 5
)";

// An installation directory with a home holding the default textures and objects, and the
// home world above, read the way start-up reads it.
class HomeWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install = make_temp_dir("objects_frame_");
        fs::path home = install / "home";
        fs::create_directories(home / "di");
        fs::create_directories(home / "obj");
        for (const char* name :
             {"default_floor_texture", "default_ceiling_texture", "default_wall_texture",
              "wall.ppm", "floor.ppm", "ceiling.ppm", "face.ppm"})
            write_ppm(home / name, 64, 64);
        std::string faces;
        for (int face = 0; face < OBJECT_FACES; face++)
            faces += std::to_string(face) + " face.ppm\n";
        write_text(home / "default_object", faces);
        write_text(home / "default_avatar", faces);

        u = new_universe_in(install.string(), "");
        ASSERT_NE(u, nullptr);
        w = read_world((home / "home").string(), HOME_WORLD, home.string(), "home", u);
        ASSERT_NE(w, nullptr);
        w->empty = false;
        attach_world(u, w);
        avatar = get_controlled_object(w);
        ASSERT_NE(avatar, nullptr);
        // Start-up places the avatar at the start statement's position.
        object_set_position(avatar, 5.0, 5.0, 0);
    }
    void TearDown() override { fs::remove_all(install); }

    // Frames at 60 a second with input sampled ten times a second: one push every sixth
    // frame, as the frame loop delivers them.
    void run_frames(int frames, double forward, double side, double turn) {
        for (int frame = 0; frame < frames; frame++) {
            if (frame % 6 == 0) apply_input_to_object(avatar, forward, side, turn);
            advance_worlds(u);
        }
    }

    fs::path install;
    Universe* u = nullptr;
    World* w = nullptr;
    Object* avatar = nullptr;
};

TEST_F(HomeWorldTest, ObjectOneIsControlledAndViewpoint) {
    EXPECT_EQ(avatar->objid, 1u);
    EXPECT_EQ(get_viewpoint_object(w), avatar);
    EXPECT_EQ(find_world_object(1, w), avatar);
    EXPECT_EQ(avatar->x, 5.0);
    EXPECT_EQ(avatar->y, 5.0);
}

TEST_F(HomeWorldTest, AvatarFallsOntoTheFloor) {
    run_frames(60, 0, 0, 0);
    EXPECT_EQ(avatar->z, -2.0);
    EXPECT_EQ(avatar->dz, 0.0);
    EXPECT_EQ(avatar->x, 5.0);
}

TEST_F(HomeWorldTest, WalksClimbsTheStepAndStopsShortOfTheWall) {
    run_frames(30, 0, 0, 0);
    run_frames(60, 30, 0, 0); // one second of Up
    EXPECT_GT(avatar->x, 10.0);
    EXPECT_NEAR(avatar->y, 5.0, 1e-3);
    run_frames(600, 30, 0, 0);
    EXPECT_EQ(avatar->region, &w->regions[2]);
    EXPECT_EQ(avatar->z, -1.0);
    EXPECT_NEAR(avatar->x, 28.5, 1e-3);
    EXPECT_LE(avatar->z + avatar->height, 6.0);
}

TEST_F(HomeWorldTest, TurnsAndWalksAlongItsFacing) {
    run_frames(60, 0, 0, 5); // Left for a second
    EXPECT_GT(avatar->facing, 0.3);
    double facing = avatar->facing;
    double x = avatar->x, y = avatar->y;
    run_frames(6, 30, 0, 0);
    double moved = std::atan2(avatar->y - y, avatar->x - x);
    EXPECT_NEAR(moved, facing, 0.05);
}

TEST_F(HomeWorldTest, SideStepGoesLeftOfTheFacing) {
    ObjectPush push = apply_input_to_object(avatar, 0, 30, 0);
    EXPECT_NEAR(push.fx, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(push.fy, 30.0);
    EXPECT_EQ(push.torque, 0.0);
    avatar->facing = M_PI / 2;
    push = apply_input_to_object(avatar, 30, 0, -5);
    EXPECT_NEAR(push.fx, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(push.fy, 30.0);
    EXPECT_EQ(push.torque, -5.0);
    EXPECT_DOUBLE_EQ(avatar->dy, 60.0 / 70.0);
    EXPECT_DOUBLE_EQ(avatar->dfacing, -5.0 / 70.0);
}

TEST_F(HomeWorldTest, ViewFollowsTheViewpoint) {
    run_frames(30, 0, 0, 0);
    View view{};
    view_from_viewpoint(w, &view);
    EXPECT_EQ(view.x, to_fixed(5.0));
    EXPECT_EQ(view.eye_height, to_fixed(3.0));
    object_attachviewpoint(w, nullptr);
    EXPECT_EXIT(view_from_viewpoint(w, &view), ::testing::ExitedWithCode(1), "No viewpoint object");
}

TEST_F(HomeWorldTest, EmptyWorldsAreNotAdvanced) {
    w->empty = true;
    run_frames(10, 30, 0, 0);
    EXPECT_EQ(avatar->x, 5.0);
    EXPECT_EQ(avatar->z, 0.0);
}

} // namespace
