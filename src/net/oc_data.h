// oc_data: object descriptions (the "oc" record in both directions), request strings, the
// cache file of a received description, and the senders of every line the client writes.
#pragma once

#include "objects/object.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct World;

using oc_datatype = uint32_t;
inline constexpr oc_datatype OC_OBJECT_CREATE = 1;
inline constexpr oc_datatype OC_FACING = 2;
inline constexpr oc_datatype OC_ROBOT_REQUEST = 3;
inline constexpr oc_datatype OC_ROOM_REQUEST = 4;
inline constexpr oc_datatype OC_EXIT_REQUEST = 5;
inline constexpr oc_datatype OC_OBJECT_REQUEST = 6;
inline constexpr oc_datatype OC_FACING_EDIT = 7;
inline constexpr oc_datatype OC_KIND_8 = 8;
inline constexpr oc_datatype OC_DRAWING_INFO = 9;
inline constexpr oc_datatype OC_LIST = 10;
inline constexpr oc_datatype OC_DESCRIPTION = 11;
inline constexpr oc_datatype OC_NAME = 12;

// The parameters of each kind, in the order their text lists them.
struct OcObjectCreate {                 // 1
    std::string objtype;                // "avatar", "room", "exit" or an object type
    std::optional<std::string> objfile; // the description file, line breaks restored
};
struct OcFacing { // 2
    int32_t angle = 0;
};
struct OcRobotRequest { // 3
    std::string name;
    std::string password;
};
struct OcRoomRequest { // 4
    std::string name;
};
struct OcExitRequest { // 5
    std::string name;
    uint32_t source_roomid = 0;
    uint32_t dest_roomid = 0;
};
struct OcObjectRequest { // 6
    std::string superclass;
    std::string name;
};
struct OcFacingEdit { // 7
    int32_t angle = 0;
    std::string url;
};
struct OcKind8 { // 8: the server's own; carried, not interpreted
    std::string first;
    std::string second;
    uint32_t number1 = 0;
    uint32_t number2 = 0;
};
struct OcDrawingInfo { // 9
    std::string info;
};
struct OcList { // 10
    std::string list;
};
struct OcDescriptionText { // 11
    std::string description;
};
struct OcName { // 12
    std::string name;
};

// Index = kind; std::monostate means no parameters.
using OcParams = std::variant<std::monostate, OcObjectCreate, OcFacing, OcRobotRequest,
                              OcRoomRequest, OcExitRequest, OcObjectRequest, OcFacingEdit, OcKind8,
                              OcDrawingInfo, OcList, OcDescriptionText, OcName>;

struct OcData {
    oc_datatype datatype = 0;
    std::optional<std::string> description; // the kind's text as it travels
    OcParams params;                        // the same content, parsed
};

// An object description. One made from a received line lives while the line is handled.
struct Oc {
    ObjectID objid = 0; // object, room or exit; 0 in requests for a new thing
    uint32_t handle = 0;
    uint32_t duration = 0;
    OcData data;
};

// A record of the kind with no text and no parameters; the caller sets the parameters (or
// the description) it has.
Oc* new_oc(oc_datatype datatype);
void delete_oc(Oc* oc);
int parse_oc_data(Oc* oc);
int unparse_oc_data(Oc* oc);
void replace_newlines(std::string& client_file);
std::string make_oc_line(Oc* oc);

std::string make_robot_request_string(const std::string& name, const std::string& password);
std::string make_room_request_string(const std::string& name);
std::string make_exit_request_string(const std::string& name, uint32_t source_roomid,
                                     uint32_t dest_roomid);
std::string make_object_request_string(const std::string& superclass, const std::string& name);
std::string make_facing_edit_string(ObjectID objid, uint32_t handle, uint32_t duration,
                                    int32_t angle, const std::string& url);
std::string make_facing_string(ObjectID objid, uint32_t handle, uint32_t duration, int32_t angle);
std::string make_object_create_string(ObjectID objid, const std::string& objtype,
                                      const std::string& objfile);

// Stores a received description file in w's cache (room_dir, exit_dir or obj_dir by the
// type's first four letters), named by the number; 1 on success.
int write_description_file(ObjectID objid, const std::string& objtype, const std::string& text,
                           World* w);

// Senders. send_line drops the line while w is not logged in; send_line_now always sends.
void send_line(World* w, const std::string& line);
void send_line_now(World* w, const std::string& line);
void send_negotiation(uint32_t version, uint32_t mask, World* w);
void send_subscribe(World* w, int count, uint32_t room, uint32_t second);
void send_object_update(World* w, int count, const Object* o, double x, double y, double z,
                        double f1, double f2, double f3, double vx, double vy, double vz,
                        uint32_t duration);
void send_object_query(World* w, const Object* o);
void send_force_report(World* w, int count, const Object* o, double fx, double fy, double fz,
                       uint32_t extra);
void send_torque_report(World* w, int count, const Object* o, double t1, double t2, double t3,
                        uint32_t extra);
void send_stop(World* w);
void send_inventory(World* w, const std::vector<ObjectID>& numbers);
void send_delete(World* w, const Object* o);
void send_robot_request(World* w, const std::string& name, const std::string& password);
void send_room_request(World* w, const std::string& name);
void send_exit_request(World* w, const std::string& name, uint32_t source_roomid,
                       uint32_t dest_roomid);
void send_object_request(World* w, const std::string& superclass, const std::string& name);

// The builders the senders use, for tests and for callers that send on their own.
std::string build_object_update(int count, ObjectID objid, double x, double y, double z, double f1,
                                double f2, double f3, double vx, double vy, double vz,
                                uint32_t duration);
std::string build_push_report(const char* word, int count, ObjectID objid, double a, double b,
                              double c, uint32_t extra);
