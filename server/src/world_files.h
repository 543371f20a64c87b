// world_files: the files of the one world a server holds, read once at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A place where a user who starts in this world by name is put, so that two users starting at
// once do not stand on one spot. Map units x 65536, facing in radians x 65536.
struct StartSpot {
    uint32_t room = 0;
    int32_t x = 0, y = 0, facing = 0;
};

// The rooms, exits and object drawing infos of a world directory, kept as the encoded texts
// of their "oc" lines, and which exits go with each room. Lives as long as the server.
struct WorldFiles {
    std::string name;                        // the directory's base name; the mirror's URL prefix
    std::filesystem::path pictures;          // the mirror serves this directory only
    std::filesystem::path accounts;          // "accounts"
    std::filesystem::path robots;            // "robots"
    std::map<uint32_t, std::string> rooms;   // number -> encoded file text
    std::map<uint32_t, std::string> exits;   // number -> encoded file text
    std::map<uint32_t, std::string> objects; // number -> encoded drawing-info text
    std::map<uint32_t, std::vector<uint32_t>> room_exits; // room -> exits sent with it
    std::vector<StartSpot> starts;                        // "starts"; may be empty

    const std::string* room(uint32_t n) const;
    const std::string* exit(uint32_t n) const;
    const std::string* object(uint32_t n) const;
    const std::vector<uint32_t>& exits_of_room(uint32_t n) const;
};

// Reads WORLD_DIR: "rooms", "exits", "objects", "pictures" and the optional "starts" (the short
// names "room", "exit", "obj" and "di" of a client's cache layout are taken when the long ones are
// absent). Files that cannot be sent are left out with a warning. False, with `error`, when the
// directory or its rooms cannot be read.
bool read_world_files(const std::filesystem::path& dir, WorldFiles& world,
                      std::vector<std::string>& warnings, std::string& error);

// The rooms (for an exit file) or exits (for a room file) that a fragment's addresses name:
// the room of each two-field address in its "exit" and "door" statements, or of each in its
// "exitwall" statements. Addresses with a host lead to other servers and are left out.
std::vector<uint32_t> exit_file_rooms(std::string_view text);

// The start spots of a "starts" text: "#" comment lines, blank lines, and "ROOM X Y [FACING]"
// a line, in map units and radians. A line that is not that is left out with a warning.
std::vector<StartSpot> read_start_spots(std::string_view text, const std::string& label,
                                        std::vector<std::string>& warnings);
std::vector<uint32_t> room_file_exits(std::string_view text);
