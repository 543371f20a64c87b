// gprot: the graphics-protocol commands: the command table, line splitting, the handlers of
// the commands the server sends, and the version negotiation.
#pragma once

#include "base/hash_table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct World;

// Handler results; the dispatcher's caller ignores them.
using GPROT_ERR = int;
inline constexpr GPROT_ERR GPROT_DONE = 0;          // carried out, or the world is not ready
inline constexpr GPROT_ERR GPROT_NOTHING = 1;       // accepted, nothing to do
inline constexpr GPROT_ERR GPROT_WORD_TOO_LONG = 2; // command word above 16 characters
inline constexpr GPROT_ERR GPROT_MALFORMED = 4;     // unknown word, missing or bad argument

using gprot_role = int;
inline constexpr gprot_role GPROT_CLIENT = 1;

// The highest protocol version the client speaks, and the only role bit it supports.
inline constexpr uint32_t GPROT_Version = 1;
inline constexpr uint32_t GPROT_Roles = 4;

inline constexpr int GPROT_MAX_ARGS = 20;
inline constexpr size_t GPROT_MAX_WORD = 16;

using GprotArgs = std::vector<std::string>;
using GprotHandler = GPROT_ERR (*)(void* peer, gprot_role role, World* world,
                                   const GprotArgs& argv);

struct GprotCommand {
    const char* word;
    GprotHandler handler;
};

// The client's one command table, created by gprot_init and never released.
struct CommandTable {
    int32_t count = 0;
    HashTable<GprotHandler>* commands = nullptr; // 103 buckets
};
extern CommandTable* command_table;

int gprot_init();
CommandTable* gprot_table_new();
int gprot_add_commands(CommandTable* table, const GprotCommand* entries, int n);
int gprot_add_command(CommandTable* table, const char* word, GprotHandler handler);
GprotHandler gprot_find_command(CommandTable* table, std::string_view word);
int gprot_remove_command(CommandTable* table, const char* word);
void gprot_table_delete(CommandTable* table);

GPROT_ERR gprot_dispatch(void* peer, gprot_role role, World* world, CommandTable* table,
                         const char* line);

// The callbacks every world's connection is opened with (context: the World).
int world_line_callback(const char* line, void* world);
void world_login_callback(void* world);
// The connection ended without being closed by the client: the world is logged out and
// forgets it, so that going there again connects anew.
void world_lost_callback(void* world);

// Line splitting. Only the space character separates.
GPROT_ERR gprot_split_command(std::string_view line, GprotArgs& argv, std::string& word);
void gprot_split_args(std::string_view text, GprotArgs& argv, int max);
void gprot_split_oc(std::string_view text, GprotArgs& argv);

// Whole-argument decimal numbers: optional white space, optional sign, digits, nothing
// after; values out of range become the type's limit (as a 32-bit strtoul/strtol reads them).
bool gprot_parse_unsigned(const std::string& text, uint32_t& value);
bool gprot_parse_signed(const std::string& text, int32_t& value);

GPROT_ERR gprot_pn(void* peer, gprot_role role, World* world, const GprotArgs& argv);
GPROT_ERR gprot_os(void* peer, gprot_role role, World* world, const GprotArgs& argv);
GPROT_ERR gprot_oku(void* peer, gprot_role role, World* world, const GprotArgs& argv);
GPROT_ERR gprot_oi(void* peer, gprot_role role, World* world, const GprotArgs& argv);
GPROT_ERR gprot_ot(void* peer, gprot_role role, World* world, const GprotArgs& argv);
GPROT_ERR gprot_od(void* peer, gprot_role role, World* world, const GprotArgs& argv);
GPROT_ERR gprot_oc(void* peer, gprot_role role, World* world, const GprotArgs& argv);
GPROT_ERR gprot_st(void* peer, gprot_role role, World* world, const GprotArgs& argv);
GPROT_ERR gprot_or(void* peer, gprot_role role, World* world, const GprotArgs& argv);
GPROT_ERR gprot_ou(void* peer, gprot_role role, World* world, const GprotArgs& argv);

void gprot_agreed(World* world);
// The avatar's last position, sent when the world disconnects (only while logged in).
void report_final_state(World* world);

// Where a received room or exit description is loaded: if the room (exit) is not live yet,
// room_load (exit_load). The rooms module fills these in; until then the file only lands in
// the cache.
struct RoomHooks {
    std::function<void(World* world, uint32_t roomid)> room_arrived;
    std::function<void(World* world, uint32_t exitid)> exit_arrived;
};
void set_room_hooks(RoomHooks hooks);
