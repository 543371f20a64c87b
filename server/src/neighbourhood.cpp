/*
 * Turns the world's table of rooms and their exits into sorted lists of near rooms once, at
 * construction; after that only the occupant sets change, as avatars move.
 */
#include "neighbourhood.h"

#include <algorithm>

Neighbourhood::Neighbourhood(const WorldFiles& world) {
    std::map<uint32_t, std::set<uint32_t>> rooms_of_exit;
    for (const auto& [room, exits] : world.room_exits)
        for (uint32_t e : exits)
            rooms_of_exit[e].insert(room);
    for (const auto& [room, text] : world.rooms) {
        std::set<uint32_t> near{room};
        // When rooms 3 and 5 share exit 7, each gets the other in its list. The set drops repeats
        // and keeps the order that the binary search in are_near needs.
        for (uint32_t e : world.exits_of_room(room))
            near.insert(rooms_of_exit[e].begin(), rooms_of_exit[e].end());
        near_[room] = std::vector<uint32_t>(near.begin(), near.end());
    }
}

const std::vector<uint32_t>& Neighbourhood::near(uint32_t room) const {
    static const std::vector<uint32_t> none;
    auto it = near_.find(room);
    return it == near_.end() ? none : it->second;
}

bool Neighbourhood::are_near(uint32_t a, uint32_t b) const {
    const std::vector<uint32_t>& rooms = near(a);
    return std::binary_search(rooms.begin(), rooms.end(), b);
}

void Neighbourhood::move(SessionId id, uint32_t from, uint32_t to) {
    if (from == to) return;
    // Room 0 is never stored, so an avatar coming from nowhere has nothing to erase.
    auto it = occupants_.find(from);
    if (it != occupants_.end()) {
        it->second.erase(id);
        if (it->second.empty()) occupants_.erase(it);
    }
    if (to != 0) occupants_[to].insert(id);
}
