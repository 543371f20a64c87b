// render_world_snapshot on the shipped home world: the path behind `moxzel-tool render`.
#include "render/pipeline.h"
#include "render/snapshot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {
namespace fs = std::filesystem;

struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "moxzel-render-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code e;
        fs::remove_all(path, e);
    }
    fs::path path;
};

const std::string HOME_WORLD = MOXZEL_SOURCE_DIR "/data/home/home";

TEST(RenderSnapshot, HomeWorldFromItsStartAndElsewhere) {
    TempDir dir;
    struct Case {
        bool at;
        double x, y, angle;
    } cases[] = {{false, 0, 0, 0}, {true, 60, 10, 1.5708}, {true, 38, 60, 4.2}, {true, 20, 5, 2.4}};
    for (const Case& c : cases) {
        SnapshotRequest r;
        r.world_path = HOME_WORLD;
        r.png_path = (dir.path / "frame.png").string();
        r.place_given = c.at;
        r.x = c.x;
        r.y = c.y;
        r.angle = c.angle;
        ASSERT_EQ(render_world_snapshot(r), 0) << c.x << "," << c.y;
        // A PNG signature, and no pixel left undrawn.
        std::ifstream png(r.png_path, std::ios::binary);
        char signature[8] = {};
        png.read(signature, 8);
        EXPECT_EQ(std::string(signature + 1, 3), "PNG");
        const Framebuffer& fb = render_state().framebuffer;
        for (int row = 0; row < fb.height; ++row)
            for (int x = 0; x < fb.width; ++x)
                ASSERT_NE(fb.pixels[row * fb.width + x], 255) << "at " << x << "," << row;
    }
}

TEST(RenderSnapshot, RefusesWhatItCannotDraw) {
    TempDir dir;
    SnapshotRequest r;
    r.png_path = (dir.path / "frame.png").string();
    r.world_path = (dir.path / "missing").string();
    EXPECT_EQ(render_world_snapshot(r), 1);
    r.world_path = HOME_WORLD;
    r.width = 0;
    EXPECT_EQ(render_world_snapshot(r), 1);
    r.width = 320;
    r.png_path = (dir.path / "no" / "such" / "dir.png").string();
    EXPECT_EQ(render_world_snapshot(r), 1);
    EXPECT_FALSE(fs::exists(r.png_path));
}
} // namespace

#include "objects/object.h"
#include "render/view.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {
World* shipped_home_world() {
    static World* world = [] {
        const std::string install = MOXZEL_SOURCE_DIR "/data";
        std::ifstream in(HOME_WORLD);
        std::ostringstream text;
        text << in.rdbuf();
        Universe* u = new_universe_in(install, "");
        return u ? read_world(HOME_WORLD, text.str(), u->home_path, "home", u) : nullptr;
    }();
    return world;
}

// Distance from (x, y) to the nearest wall of the world, in map units.
double wall_distance(World* world, double x, double y) {
    double best = 1e9;
    for (int i = 0; i < world->walls.count; ++i) {
        const Wall& w = world->walls[i];
        const double ax = from_fixed(w.vertex1->x), ay = from_fixed(w.vertex1->y);
        const double bx = from_fixed(w.vertex2->x), by = from_fixed(w.vertex2->y);
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
}

// Anywhere an avatar can stand: inside a region with room for it, and 1.5 units or more from
// every wall, as the physics keeps it (nearer, a wall can cross the near plane inside the view,
// and what lies in front of the near plane is not drawn).
TEST(RenderSnapshot, HomeWorldHasNoHolesFromAnywhereInside) {
    World* world = shipped_home_world();
    ASSERT_NE(world, nullptr);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x_of(-11, 87), y_of(-1, 85), turn(0, 6.2831853072);
    for (auto [w, h] : {std::pair{320, 200}, std::pair{321, 201}}) {
        render_init(w, h);
        int views = 0;
        while (views < 150) {
            const double x = x_of(random), y = y_of(random);
            const Region* r = find_region(world, to_fixed(x), to_fixed(y));
            if (!r || r->ceiling - r->floor < to_fixed(2) || wall_distance(world, x, y) < 1.5)
                continue;
            ++views;
            // The eye a little below the ceiling or at the avatar's height, whichever is lower.
            View v = *new_view(102943);
            v.x = to_fixed(x);
            v.y = to_fixed(y);
            v.eye_height = std::min(r->floor + to_fixed(5), r->ceiling - to_fixed(0.5));
            v.angle = to_fixed(turn(random));
            const Framebuffer* fb = render_world(*world, v);
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col)
                    ASSERT_NE(fb->pixels[row * w + col], 255)
                        << w << "x" << h << " at " << x << "," << y << " angle " << v.angle
                        << ": pixel " << col << "," << row;
        }
    }
}
} // namespace
