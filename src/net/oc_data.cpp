/*
 * Converts object description records between their two forms, the text that travels and the typed
 * parameters, and builds protocol lines as strings without sending them. The request builders fill
 * a fresh record and pass it through make_oc_line, unparse_oc_data and format_params;
 * parse_oc_data goes the other way for a record that holds text. A form already present is never
 * rebuilt: parameters changed after the text was made do not reach the line unless the description
 * is reset first. Object updates and push reports need no record and are put together directly.
 */
#include "net/oc_data.h"

#include "net/gprot.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The decimal prefix of an angle argument, as atoi reads it: no digits give 0.
int32_t angle_prefix(const std::string& text) {
    long v = std::strtol(text.c_str(), nullptr, 10);
    // Where long has 64 bits the value can lie outside int32_t, and a plain cast would change it:
    // "3000000000" gives 2147483647, while "90abc" gives 90. Past the range of long, strtol
    // already stops at the nearest limit.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Arguments each kind's text needs at least.
int arguments_needed(oc_datatype kind) {
    // These minimums guard the argv indexes in parse_oc_data, so a case there that reads a further
    // argument needs a higher number here.
    switch (kind) {
    case OC_ROBOT_REQUEST:
    case OC_OBJECT_REQUEST:
    case OC_FACING_EDIT:
        return 2;
    case OC_EXIT_REQUEST:
        return 3;
    case OC_KIND_8:
        return 4;
    default:
        return 1;
    }
}

// The description file and the drawing info are written unquoted, spaces included, so the split
// has to stop early to keep them whole as the last argument.
int split_limit(oc_datatype kind) {
    if (kind == OC_OBJECT_CREATE) return 2;
    if (kind == OC_DRAWING_INFO) return 1;
    return GPROT_MAX_ARGS;
}

// A text field as the reader's argument splitter gives it back: quoted when it is empty or
// holds a space, a quote or a backslash, with the quotes and backslashes inside escaped.
std::string field(const std::string& text) {
    // An empty text has to become "" because a bare gap would let the next argument slide into its
    // place. A name such as a"b comes out as "a\"b", and red door as "red door".
    if (!text.empty() && text.find_first_of(" \"\\") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// The parameters are fetched with get_if, so a record whose variant holds another kind's struct
// yields a text of empty or zero fields instead of an exception.
std::string format_params(const OcParams& params, oc_datatype kind) {
    auto n = [](uint32_t v) { return std::to_string(v); };
    auto d = [](int32_t v) { return std::to_string(v); };
    switch (kind) {
    case OC_OBJECT_CREATE: {
        auto p = std::get_if<OcObjectCreate>(&params);
        if (!p) return "";
        if (!p->objfile) return field(p->objtype);
        // The file travels on one line: each line break as the '|' the reader turns back.
        std::string file = *p->objfile;
        std::replace(file.begin(), file.end(), '\n', '|');
        return field(p->objtype) + " " + file;
    }
    case OC_FACING: {
        auto p = std::get_if<OcFacing>(&params);
        return d(p ? p->angle : 0);
    }
    case OC_ROBOT_REQUEST: {
        auto p = std::get_if<OcRobotRequest>(&params);
        return p ? field(p->name) + " " + field(p->password) : " ";
    }
    case OC_ROOM_REQUEST: {
        auto p = std::get_if<OcRoomRequest>(&params);
        return p ? field(p->name) : "";
    }
    case OC_EXIT_REQUEST: {
        auto p = std::get_if<OcExitRequest>(&params);
        if (!p) return " 0 0";
        return field(p->name) + " " + n(p->source_roomid) + " " + n(p->dest_roomid);
    }
    case OC_OBJECT_REQUEST: {
        auto p = std::get_if<OcObjectRequest>(&params);
        return p ? field(p->superclass) + " " + field(p->name) : " ";
    }
    case OC_FACING_EDIT: {
        auto p = std::get_if<OcFacingEdit>(&params);
        return p ? d(p->angle) + " " + field(p->url) : "0 ";
    }
    case OC_KIND_8: {
        auto p = std::get_if<OcKind8>(&params);
        if (!p) return "  0 0";
        return field(p->first) + " " + field(p->second) + " " + n(p->number1) + " " + n(p->number2);
    }
    case OC_DRAWING_INFO: {
        auto p = std::get_if<OcDrawingInfo>(&params);
        return p ? p->info : "";
    }
    case OC_LIST: {
        auto p = std::get_if<OcList>(&params);
        return p ? field(p->list) : "";
    }
    case OC_DESCRIPTION: {
        auto p = std::get_if<OcDescriptionText>(&params);
        return p ? field(p->description) : "";
    }
    // Only OC_NAME gets here, since unparse_oc_data has turned away kinds outside 1 to 12.
    default: {
        auto p = std::get_if<OcName>(&params);
        return p ? field(p->name) : "";
    }
    }
}

std::string wire(double v) {
    return std::to_string(to_fixed(v));
}

// Takes ownership of the record: the line is built before the record is deleted, and the caller
// must not use the pointer afterwards.
std::string request_line(Oc* oc) {
    std::string line = make_oc_line(oc);
    delete_oc(oc);
    return line;
}

} // namespace

// The ids and the duration start at 0, and the record stays allocated until delete_oc.
Oc* new_oc(oc_datatype datatype) {
    auto* oc = new Oc;
    oc->data.datatype = datatype;
    return oc;
}

void delete_oc(Oc* oc) {
    delete oc;
}

// Works in place and starts at the second character, so "a|b" becomes two lines while a '|' at the
// very front stays.
void replace_newlines(std::string& client_file) {
    for (size_t i = 1; i < client_file.size(); ++i)
        if (client_file[i] == '|') client_file[i] = '\n';
}

// Returns 0 with nothing done when the parameters are already set, there is no text or the kind is
// unknown. On GPROT_MALFORMED the parameters remain std::monostate, because a number that fails to
// parse returns before the assignment.
int parse_oc_data(Oc* oc) {
    OcData& data = oc->data;
    if (!std::holds_alternative<std::monostate>(data.params) || !data.description) return 0;
    oc_datatype kind = data.datatype;
    if (kind < OC_OBJECT_CREATE || kind > OC_NAME) return 0;

    GprotArgs argv;
    gprot_split_args(*data.description, argv, split_limit(kind));
    if (argv.empty() || static_cast<int>(argv.size()) < arguments_needed(kind))
        return GPROT_MALFORMED;

    switch (kind) {
    case OC_OBJECT_CREATE: {
        OcObjectCreate p{argv[0], std::nullopt};
        // Without a second argument objfile stays unset, which format_params writes back as the
        // type alone; an empty file would add a trailing space.
        if (argv.size() > 1) {
            p.objfile = argv[1];
            replace_newlines(*p.objfile);
        }
        data.params = std::move(p);
        break;
    }
    case OC_FACING:
        data.params = OcFacing{angle_prefix(argv[0])};
        break;
    case OC_ROBOT_REQUEST:
        data.params = OcRobotRequest{argv[0], argv[1]};
        break;
    case OC_ROOM_REQUEST:
        data.params = OcRoomRequest{argv[0]};
        break;
    case OC_EXIT_REQUEST: {
        OcExitRequest p{argv[0], 0, 0};
        if (!gprot_parse_unsigned(argv[1], p.source_roomid) ||
            !gprot_parse_unsigned(argv[2], p.dest_roomid))
            return GPROT_MALFORMED;
        data.params = std::move(p);
        break;
    }
    case OC_OBJECT_REQUEST:
        data.params = OcObjectRequest{argv[0], argv[1]};
        break;
    case OC_FACING_EDIT:
        data.params = OcFacingEdit{angle_prefix(argv[0]), argv[1]};
        break;
    case OC_KIND_8: {
        OcKind8 p{argv[0], argv[1], 0, 0};
        if (!gprot_parse_unsigned(argv[2], p.number1) || !gprot_parse_unsigned(argv[3], p.number2))
            return GPROT_MALFORMED;
        data.params = std::move(p);
        break;
    }
    case OC_DRAWING_INFO:
        data.params = OcDrawingInfo{argv[0]};
        break;
    case OC_LIST:
        data.params = OcList{argv[0]};
        break;
    case OC_DESCRIPTION:
        data.params = OcDescriptionText{argv[0]};
        break;
    default:
        data.params = OcName{argv[0]};
        break;
    }
    return GPROT_DONE;
}

// Existing text is kept and counts as success; only a kind outside 1 to 12 is malformed, and then
// no text is set.
int unparse_oc_data(Oc* oc) {
    OcData& data = oc->data;
    if (data.description) return 0;
    if (data.datatype < OC_OBJECT_CREATE || data.datatype > OC_NAME) return GPROT_MALFORMED;
    data.description = format_params(data.params, data.datatype);
    return 0;
}

std::string make_oc_line(Oc* oc) {
    // A record without parameters is not unparsed, so its line ends after the kind number instead
    // of carrying made-up empty fields.
    if (!oc->data.description && !std::holds_alternative<std::monostate>(oc->data.params))
        unparse_oc_data(oc);
    std::string line = "oc " + std::to_string(oc->objid) + " " + std::to_string(oc->handle) + " " +
                       std::to_string(oc->duration) + " " + std::to_string(oc->data.datatype);
    if (oc->data.description) {
        // The receiver's "oc" splitter takes one level of backslashes off the description.
        line += ' ';
        // This doubling comes on top of the escaping in field: the name a"b, quoted there as
        // "a\"b", leaves here as "a\\"b".
        for (char c : *oc->data.description) {
            if (c == '\\') line += '\\';
            line += c;
        }
    }
    return line;
}

std::string make_robot_request_string(const std::string& name, const std::string& password) {
    Oc* oc = new_oc(OC_ROBOT_REQUEST);
    oc->data.params = OcRobotRequest{name, password};
    return request_line(oc);
}

std::string make_room_request_string(const std::string& name) {
    Oc* oc = new_oc(OC_ROOM_REQUEST);
    oc->data.params = OcRoomRequest{name};
    return request_line(oc);
}

// An exit "gate" from room 12 to room 15 gives "oc 0 0 0 5 gate 12 15"; the leading zeros are the
// unset id, handle and duration.
std::string make_exit_request_string(const std::string& name, uint32_t source_roomid,
                                     uint32_t dest_roomid) {
    Oc* oc = new_oc(OC_EXIT_REQUEST);
    oc->data.params = OcExitRequest{name, source_roomid, dest_roomid};
    return request_line(oc);
}

std::string make_object_request_string(const std::string& superclass, const std::string& name) {
    Oc* oc = new_oc(OC_OBJECT_REQUEST);
    oc->data.params = OcObjectRequest{superclass, name};
    return request_line(oc);
}

std::string make_facing_edit_string(ObjectID objid, uint32_t handle, uint32_t duration,
                                    int32_t angle, const std::string& url) {
    Oc* oc = new_oc(OC_FACING_EDIT);
    oc->objid = objid;
    oc->handle = handle;
    oc->duration = duration;
    oc->data.params = OcFacingEdit{angle, url};
    return request_line(oc);
}

// For object 7, handle 3, duration 500 and angle 90 the line is "oc 7 3 500 2 90".
std::string make_facing_string(ObjectID objid, uint32_t handle, uint32_t duration, int32_t angle) {
    Oc* oc = new_oc(OC_FACING);
    oc->objid = objid;
    oc->handle = handle;
    oc->duration = duration;
    oc->data.params = OcFacing{angle};
    return request_line(oc);
}

std::string make_object_create_string(ObjectID objid, const std::string& objtype,
                                      const std::string& objfile) {
    Oc* oc = new_oc(OC_OBJECT_CREATE);
    oc->objid = objid;
    oc->data.params = OcObjectCreate{objtype, objfile};
    return request_line(oc);
}

// The count covers the values after the word, id and 0 included, so 2 gives the bare query "oku 7
// 0", 5 adds the position, 8 the angles, 11 the velocity and 12 the duration. Groups go out whole
// or not at all: 6 or 7 still sends just the position.
std::string build_object_update(int count, ObjectID objid, double x, double y, double z, double f1,
                                double f2, double f3, double vx, double vy, double vz,
                                uint32_t duration) {
    std::string line = "oku " + std::to_string(objid) + " 0";
    if (count > 4) line += " " + wire(x) + " " + wire(y) + " " + wire(z);
    if (count > 7) line += " " + wire(f1) + " " + wire(f2) + " " + wire(f3);
    if (count > 10) line += " " + wire(vx) + " " + wire(vy) + " " + wire(vz);
    if (count > 11) line += " " + std::to_string(duration);
    return line;
}

std::string build_push_report(const char* word, int count, ObjectID objid, double a, double b,
                              double c, uint32_t extra) {
    std::string line = std::string(word) + " " + std::to_string(objid) + " 0 " + wire(a) + " " +
                       wire(b) + " " + wire(c);
    // The id, the 0 and the three components make five values, so extra is written only from a
    // count of 6 upwards.
    if (count > 5) line += " " + std::to_string(extra);
    return line;
}
