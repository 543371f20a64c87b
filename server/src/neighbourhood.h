// neighbourhood: which rooms lie near which, and whose avatar stands in which room.
#pragma once

#include "login_checker.h"
#include "world_files.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

// Two rooms are near each other when they are the same room or an exit goes with both. A
// user's pushes and positions reach the users whose avatars stand in rooms near its own.
class Neighbourhood {
  public:
    explicit Neighbourhood(const WorldFiles& world);

    // The room itself and the rooms joined to it by an exit, in order; empty for a room
    // the world does not have.
    const std::vector<uint32_t>& near(uint32_t room) const;
    bool are_near(uint32_t a, uint32_t b) const;
    // The session's avatar goes from one room to another; 0 is nowhere.
    void move(SessionId id, uint32_t from, uint32_t to);
    // The sessions whose avatars stand in rooms near `room`.
    template <typename F> void for_each_near(uint32_t room, F f) const {
        for (uint32_t r : near(room)) {
            auto it = occupants_.find(r);
            if (it == occupants_.end()) continue;
            for (SessionId id : it->second)
                f(id);
        }
    }

  private:
    std::map<uint32_t, std::vector<uint32_t>> near_;
    std::map<uint32_t, std::set<SessionId>> occupants_;
};
