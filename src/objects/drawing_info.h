// drawing_info: a world's numbered objects, their default pictures and drawing-info files,
// the mirror fallback for missing pictures and the reports of cached object files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "objects/object.h"

class TokenReader;
struct Universe;

// Results of read_drawing_info_entry.
inline constexpr int DRAWING_INFO_ENTRY = 5; // an entry was read: go on
inline constexpr int DRAWING_INFO_END = 3;   // end of the file
inline constexpr int DRAWING_INFO_ERROR = 4; // a bad entry: stop

// Step 9 of world creation: live_objects, object_table (filled from obj_dir for a remote
// world), default_object and default_avatar. Every failure is fatal.
void world_init_objects(World* w, Universe* u);
// Adds every plain file of obj_dir whose whole name is a decimal number to object_table;
// -1 if the directory cannot be listed, else 0.
int scan_object_directory(World* w);
// Reads the drawing-info file name in home_path into o's faces; 1 on success. On a missing
// file every face gets the blank texture.
int load_default_pixmaps(Object* o, World* w, Universe* u, const char* name);

Object* new_world_object(World* w, ObjectID objid);
Object* new_world_avatar(World* w, ObjectID objid);
Object* find_world_object(ObjectID objid, World* w);
void delete_world_object(World* w, ObjectID objid);
// Deletes every live object but number 1, the user's own avatar: what the server made
// (other users' avatars, robots, things) once its connection is gone. The number deleted.
int remove_server_objects(World* w);
// Reads o's description file from obj_dir; 1 on success.
int load_object_pixmaps(Object* o, World* w);
// Reads one face/picture entry; DRAWING_INFO_ENTRY, _END or _ERROR. The reader carries the
// file's path and line count for warnings; pictures are looked up in dir.
int read_drawing_info_entry(Object* o, const std::string& dir, int check_cache, int use_mirror,
                            TokenReader& reader, World* w);
// A face's picture could not be loaded (code is its texture error): ask the mirror for it.
void drawing_info_fallback(int code, const char* name, const char* path, ObjectID objid, int face,
                           World* w);
// A picture fetched for a face has arrived in di_dir (already added to fetched_files).
void drawing_info_arrived(ObjectID objid, int face, const char* name, World* w);
// The same with the picture already loaded (and counted against the world's texture memory):
// it becomes the face, or is released when the object is gone.
void drawing_info_install(ObjectID objid, int face, Texture* texture, World* w);

// Inventory reports: every number of object_table in lines of at most 20, or one number.
void report_cached_objects(World* w);
void report_cached_object(World* w, ObjectID objid);

// Seams filled in by the network at start-up. Until then inventories go nowhere and
// picture fetches cannot be started.
using InventorySender = std::function<void(World* w, int count, const ObjectID* numbers)>;
void set_inventory_sender(InventorySender sender);

struct FacingLoader {
    // 1 unless url is on the list of failed mirror loads (loadurl_should_we_try_again).
    std::function<int(const char* url)> should_try;
    // Starts the fetch of url into output_file for face facing of object objid; 1 when a
    // fetch of url is running afterwards (loadurl_request_facing_load).
    std::function<int(const char* url, const char* output_file, const char* dihandle,
                      ObjectID objid, int facing, World* w)>
        request;
    // Puts url on the list of failed mirror loads (loadurl_add_to_failure_list).
    std::function<void(const char* url)> add_failure;
};
void set_facing_loader(FacingLoader loader);
