/*
 * Builds a fresh home directory with its default files, makes the remote world in it, and removes
 * the directory at the end.
 */
#include "support/net_world.h"

#include <fstream>
#include <unistd.h>

NetWorld::NetWorld(const std::string& tag) {
    // The process id keeps test processes that run side by side out of each other's directories.
    home = std::filesystem::temp_directory_path() /
           ("moxzel_net_" + tag + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    // Empty drawing-info files: the defaults exist and set no picture.
    std::ofstream(home / "default_object").flush();
    std::ofstream(home / "default_avatar").flush();
    universe.home_path = home.string();
    world = new_world("test", "127.0.0.1_4000", &universe, true);
    if (world) world->empty = false;
}

NetWorld::~NetWorld() {
    std::filesystem::remove_all(home);
}
