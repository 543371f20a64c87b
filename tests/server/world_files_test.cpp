/*
 * Checks how world files on disk become rooms, exits and objects joined by number. The first tests
 * hand text straight to the two scanners that pull room or exit numbers out of bracketed
 * addresses. The later ones run read_world_files over a directory, either a temporary one filled
 * by the test or the example world of the source tree, and then query the resulting WorldFiles for
 * its links, object texts and warnings.
 */
#include "world_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// An exit joining room 1 (vertices plaza_e, plaza_w) to room 2, and a door into room 3.
constexpr std::string_view hall_exit = "texture stone stone.ppm\n"
                                       "vertex 12 -3\n"
                                       "region 0 0 stone stone\n"
                                       "namedregion hallw 0 10 stone stone 2\n" // trigger 2
                                       "exit [1:plaza_e] [0] stone 1 0 1 1 0 0\n"
                                       "exit [0] [2:gallery_w] stone 1 0 1 1 0 0\n"
                                       "exit [7] [far:4000:9:x] stone 1 0 1 1 0 0\n"
                                       "door d [3:gatewall] [0]\n";

// Only addresses with a part after the number count: [0] and [7] add nothing, nor does the
// trailing 2 of the namedregion line.
TEST(WorldFiles, AnExitFileNamesTheRoomsOfItsExitsAndDoors) {
    // Room 9 sits behind an address with a host: another server's, not this world's.
    EXPECT_EQ(exit_file_rooms(hall_exit), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(WorldFiles, ARoomFileNamesTheExitsOfItsExitWalls) {
    constexpr std::string_view room = "texture stone stone.ppm\n"
                                      "vertex 0 0 vertex 1 0\n"
                                      "region 0 10 stone stone\n"
                                      "region 0 10 stone stone [doortrigger x]\n"
                                      "[4:not_a_statement]\n"
                                      "exitwall 0 1 stone [0] [9:hallw] 1 1 0 0\n";
    // The trigger text is no statement; the stray address after it ends the walk, as the
    // client's reader would reject the file there.
    EXPECT_TRUE(room_file_exits(room).empty());
    // The walls name exit 9 before exit 5, yet the result is in ascending order. Either bracket of
    // a wall may hold the address.
    EXPECT_EQ(room_file_exits("region 0 10 a b\nexitwall 0 1 s [0] [9:hallw] 1 1 0 0\n"
                              "exitwall 1 2 s [5:w] [1] 1 1 0 0\n"),
              (std::vector<uint32_t>{5, 9}));
}

struct TempDir {
    fs::path path;
    TempDir() {
        char name[] = "/tmp/moxzel-world-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable array, not a pointer
        // to a literal.
        path = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
    void write(const fs::path& relative, std::string_view text) const {
        fs::create_directories((path / relative).parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the world is read.
        std::ofstream(path / relative, std::ios::binary) << text;
    }
};

TEST(WorldFiles, ReadsNumberedFilesAndJoinsRoomsToExits) {
    TempDir dir;
    dir.write("rooms/1", "exitwall 0 1 s [0] [4:hallw] 1 1 0 0\n");
    dir.write("rooms/2", "vertex 0 0\n");
    dir.write("rooms/3", "vertex 0 0\n");
    dir.write("rooms/3.bak", "ignored: not a number");
    dir.write("rooms/007", "ignored: not as the client names it");
    // Room 2's own file names no exit; this address alone joins it to exit 4. Room 1 is joined
    // from the other side, by its exitwall.
    dir.write("exits/4", "exit [2:a] [0] s 1 0 1 1 0 0\n");
    dir.write("objects/500", "0 robot.gif\n");
    // The explicit length 4 keeps the NUL; built from the bare literal, the string would end
    // before it.
    dir.write("objects/501", std::string("0 a\0", 4)); // cannot travel
    WorldFiles world;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(read_world_files(dir.path, world, warnings, error)) << error;
    EXPECT_EQ(world.rooms.size(), 3u);
    EXPECT_EQ(*world.object(500), "0 robot.gif|");
    EXPECT_EQ(world.object(501), nullptr);
    // Only object 501 warns; 3.bak and 007 are passed over silently. The assertion must stop the
    // test here, as warnings[0] is read next.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("501"), std::string::npos);
    EXPECT_EQ(world.exits_of_room(1), (std::vector<uint32_t>{4}));
    EXPECT_EQ(world.exits_of_room(2), (std::vector<uint32_t>{4}));
    EXPECT_TRUE(world.exits_of_room(3).empty());
    EXPECT_EQ(world.pictures, dir.path / "pictures");
}

TEST(WorldFiles, AWorldWithoutRoomsIsRefused) {
    TempDir dir;
    WorldFiles world;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(read_world_files(dir.path, world, warnings, error));
    EXPECT_NE(error, "");
}

TEST(WorldFiles, TheShippedExampleWorldMatchesItsLinks) {
    fs::path example = fs::path(MOXZEL_SOURCE_DIR) / "data/worlds/example";
    if (!fs::exists(example / "links")) GTEST_SKIP() << "no example world in this tree";
    WorldFiles world;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(read_world_files(example, world, warnings, error)) << error;
    EXPECT_TRUE(warnings.empty());
    // "links": a room number, then the exits the example's author sends with it.
    std::ifstream links(example / "links");
    std::string line;
    int checked = 0;
    while (std::getline(links, line)) {
        if (line.empty() || line[0] == ';') continue;
        std::istringstream words(line);
        uint32_t room, exit;
        words >> room;
        std::vector<uint32_t> exits;
        while (words >> exit)
            exits.push_back(exit);
        // Vectors compare in order, so each line of links must list its exits in the order
        // exits_of_room returns them.
        EXPECT_EQ(world.exits_of_room(room), exits) << "room " << room;
        ++checked;
    }
    // Without this, a links file holding only comments would pass with nothing compared.
    EXPECT_GT(checked, 0);
}

} // namespace
