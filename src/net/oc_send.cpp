// oc_send: the cache file of a received description and the senders of the client's lines.
#include "base/trace.h"
#include "net/moxgp.h"
#include "net/oc_data.h"
#include "objects/objtab.h"
#include "world/world.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

int write_description_file(ObjectID objid, const std::string& objtype, const std::string& text,
                           World* w) {
    const std::string* dir = &w->obj_dir;
    ObjTable* table = w->object_table;
    if (objtype.compare(0, 4, "room") == 0) {
        dir = &w->room_dir;
        table = w->room_table;
    } else if (objtype.compare(0, 4, "exit") == 0) {
        dir = &w->exit_dir;
        table = w->exit_table;
    }
    // Named by the number as the directory scans read it back: unsigned decimal.
    std::string path = *dir + "/" + std::to_string(objid);
    if (dir->empty()) {
        trace_printf("Couldn't create object %s.\n", path.c_str());
        return 0;
    }
    // Written beside its place and renamed, so that the cache never holds half a file.
    std::string temp = path + ".part";
    std::FILE* file = std::fopen(temp.c_str(), "w");
    if (!file) {
        trace_printf("Couldn't create object %s.\n", path.c_str());
        return 0;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fclose(file) == 0 && written;
    std::error_code ec;
    if (written) std::filesystem::rename(temp, path, ec);
    if (!written || ec) {
        trace_printf("Couldn't write object %s.\n", path.c_str());
        std::remove(temp.c_str());
        return 0;
    }
    if (table && !objTable_findObjectNum(table, objid)) objTable_addObjectNum(table, objid);
    return 1;
}

void send_line(World* w, const std::string& line) {
    if (!w || !w->logged_in) return;
    send_line_now(w, line);
}

void send_line_now(World* w, const std::string& line) {
    // Lines are sent whole whatever their length: a cut line would run into the next one.
    if (!w || !w->connection) return;
    // Text given for one line must not become the start of another: a line feed inside it
    // would end it early, and a NUL would cut off its own line feed.
    if (line.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) {
        trace_printf("A line for world %s holding a line break was not sent\n", w->name.c_str());
        return;
    }
    graphics_send(w->connection, (line + "\n").c_str());
}

void send_negotiation(uint32_t version, uint32_t mask, World* w) {
    send_line_now(w, "pn " + std::to_string(version) + " " + std::to_string(mask));
    w->offered_version = version;
    w->offered_roles = mask;
}

void send_subscribe(World* w, int count, uint32_t room, uint32_t second) {
    std::string line = "os " + std::to_string(room);
    if (count > 0) line += " " + std::to_string(second);
    send_line(w, line);
}

void send_object_update(World* w, int count, const Object* o, double x, double y, double z,
                        double f1, double f2, double f3, double vx, double vy, double vz,
                        uint32_t duration) {
    if (!o) return;
    send_line(w, build_object_update(count, o->objid, x, y, z, f1, f2, f3, vx, vy, vz, duration));
}

void send_object_query(World* w, const Object* o) {
    send_object_update(w, 2, o, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void send_force_report(World* w, int count, const Object* o, double fx, double fy, double fz,
                       uint32_t extra) {
    if (!o) return;
    send_line(w, build_push_report("oi", count, o->objid, fx, fy, fz, extra));
}

void send_torque_report(World* w, int count, const Object* o, double t1, double t2, double t3,
                        uint32_t extra) {
    if (!o) return;
    send_line(w, build_push_report("ot", count, o->objid, t1, t2, t3, extra));
}

void send_stop(World* w) {
    send_line(w, "st");
}

void send_inventory(World* w, const std::vector<ObjectID>& numbers) {
    std::string line = "or";
    for (ObjectID n : numbers)
        line += " " + std::to_string(n);
    send_line(w, line);
}

void send_delete(World* w, const Object* o) {
    if (!o) return;
    send_line(w, "od " + std::to_string(o->objid));
}

void send_robot_request(World* w, const std::string& name, const std::string& password) {
    send_line(w, make_robot_request_string(name, password));
}

void send_room_request(World* w, const std::string& name) {
    send_line(w, make_room_request_string(name));
}

void send_exit_request(World* w, const std::string& name, uint32_t source_roomid,
                       uint32_t dest_roomid) {
    send_line(w, make_exit_request_string(name, source_roomid, dest_roomid));
}

void send_object_request(World* w, const std::string& superclass, const std::string& name) {
    send_line(w, make_object_request_string(superclass, name));
}
