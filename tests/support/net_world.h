// net_world: a remote world in a temporary home directory, for tests of the protocol.
#pragma once

#include "base/lifetime.h"
#include "world/universe.h"
#include "world/world.h"

#include <filesystem>
#include <string>

// A Universe with only a home path (with empty default object and avatar files) and one
// remote world made by new_world, cached under that home. Removes the home at the end.
class NetWorld {
  public:
    explicit NetWorld(const std::string& tag);
    ~NetWorld();
    NetWorld(const NetWorld&) = delete;
    NetWorld& operator=(const NetWorld&) = delete;

    Universe universe{};
    World* world = nullptr;
    std::filesystem::path home;
};
