/*
 * Creates, finds and deletes a world's numbered objects and fills their faces with textures named
 * in drawing-info text files. world_init_objects has to run first, because it makes the tables and
 * loads the default objects whose faces new objects copy. A new object then reads its own file
 * entry by entry, so a face the file does not name keeps the default texture. In a remote world a
 * picture that cannot be loaded goes to drawing_info_fallback, which may start a fetch; the
 * picture comes back later by object number through drawing_info_arrived or drawing_info_install.
 */
#include "objects/drawing_info.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/trace.h"
#include "image/texture.h"
#include "objects/objtab.h"
#include "world/tokens.h"
#include "world/universe.h"
#include "world/world.h"

namespace {

constexpr size_t INVENTORY_BATCH = 20;

// This sender and the loader below are shared by all worlds, which is why their calls pass the
// world along.
InventorySender inventory_sender;
FacingLoader facing_loader;

std::string object_path(World* w, ObjectID objid) {
    // Named as the writer names them and the directory scan reads them: unsigned decimal.
    return w->obj_dir + "/" + std::to_string(objid);
}

// Loads the picture for a face; on success it becomes one of the world's face textures.
Texture_error load_face(Object* o, int face, const std::string& path, World* w) {
    Texture_error error = Texture_error::none;
    Texture* texture = world_load_texture(w, path, error);
    // A null texture without an error code becomes could_not_open, so callers can take none to
    // mean that the face was set.
    if (!texture) return error == Texture_error::none ? Texture_error::could_not_open : error;
    texture->flags = 0;
    world_add_face_texture(w, texture);
    // The former texture is replaced but not freed: objects made from the same default share its
    // pointer through their copied pixmaps.
    o->pixmaps[face] = texture;
    return Texture_error::none;
}

// Reads the drawing-info file at path into o; 1 when it ended cleanly, 0 when a bad entry
// stopped it, -1 when it could not be opened.
int read_drawing_info_file(Object* o, const std::string& dir, int check_cache, int use_mirror,
                           const std::string& path, World* w) {
    std::string text;
    if (!read_text_file(path, text)) return -1;
    TokenReader reader(path, text);
    int result;
    // Faces set before a bad entry stay set, although the result is 0. An empty file ends at once
    // and gives 1.
    do {
        result = read_drawing_info_entry(o, dir, check_cache, use_mirror, reader, w);
    } while (result == DRAWING_INFO_ENTRY);
    return result == DRAWING_INFO_END ? 1 : 0;
}

void send_inventory_batch(World* w, const std::vector<ObjectID>& numbers) {
    // The empty check matters when the total is a multiple of the batch size: the last batch is
    // then empty and no report goes out.
    if (inventory_sender && !numbers.empty())
        inventory_sender(w, static_cast<int>(numbers.size()), numbers.data());
}

// The object is registered even when its own file cannot be read; it then shows the source's
// pictures. message must hold one %d for the number.
Object* new_numbered(World* w, ObjectID objid, const Object* source, const char* message) {
    Object* o = create_object(w);
    o->pixmaps = source->pixmaps;
    // Has to come before load_object_pixmaps, which builds the file path from objid.
    o->objid = objid;
    if (!load_object_pixmaps(o, w)) trace_printf(message, static_cast<int>(objid));
    char key[16];
    objTable_key(objid, key);
    // The table serves lookups by number and the list serves the frame's updates; an object must
    // be in both, and delete_world_object takes it out of both.
    objTable_addObjectS(w->live_objects, key, o);
    add_object(w, o);
    return o;
}

Object* load_default(World* w, Universe* u, const char* name, const char* failure) {
    Object* o = create_object(w);
    // A result of 0 covers a bad entry as well as a missing file, so a malformed default file is
    // fatal too.
    if (!load_default_pixmaps(o, w, u, name)) {
        trace_printf("%s", failure);
        fatal_error("Default objects and textures must exist in %s.", u->home_path.c_str());
    }
    return o;
}

} // namespace

void set_inventory_sender(InventorySender sender) {
    inventory_sender = std::move(sender);
}
void set_facing_loader(FacingLoader loader) {
    facing_loader = std::move(loader);
}

void world_init_objects(World* w, Universe* u) {
    w->live_objects = objTable_new(nullptr);
    if (!w->live_objects) fatal_error("Couldn't allocate live object table.");
    // Made before the directory scan, which adds to it. In a local world it stays unfilled here,
    // and load_object_pixmaps does not consult it there.
    w->object_table = objTable_new(nullptr);
    if (!w->object_table) fatal_error("Couldn't allocate object table.");
    if (w->remote && scan_object_directory(w) == -1)
        fatal_error("Couldn't open directory '%s'.", w->obj_dir.c_str());
    w->default_object = load_default(w, u, "default_object", "Couldn't load default object.\n");
    w->default_avatar = load_default(w, u, "default_avatar", "Couldn't load default avatar.\n");
}

int scan_object_directory(World* w) {
    std::error_code ec;
    std::filesystem::directory_iterator it(w->obj_dir, ec);
    if (ec) return -1;
    for (const auto& entry : it) {
        // With an error code is_directory does not throw; an entry whose kind cannot be told
        // answers false and is still offered to the table.
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec)) continue;
        objTable_addObjectStr(w->object_table, entry.path().filename().c_str());
    }
    return 0;
}

int load_default_pixmaps(Object* o, World* w, Universe* u, const char* name) {
    std::string path = u->home_path + "/" + name;
    // Without cache check and mirror, the first picture that fails to load ends the reading with
    // 0.
    int result = read_drawing_info_file(o, u->home_path, 0, 0, path, w);
    if (result < 0) {
        trace_printf("Couldn't load default object %s.  Creating temporary.\n", path.c_str());
        o->pixmaps.fill(u->blank_texture);
        return 0;
    }
    return result;
}

Object* new_world_object(World* w, ObjectID objid) {
    return new_numbered(w, objid, w->default_object, "Using default pixmaps for object %d\n");
}

Object* new_world_avatar(World* w, ObjectID objid) {
    return new_numbered(w, objid, w->default_avatar, "Using default pixmaps for avatar %d\n");
}

Object* find_world_object(ObjectID objid, World* w) {
    return static_cast<Object*>(objTable_findObjectNum(w->live_objects, objid));
}

// Unregisters the object but does not free it; an unknown number changes nothing.
void delete_world_object(World* w, ObjectID objid) {
    Object* o = find_world_object(objid, w);
    if (!o) return;
    remove_object(w, o);
    objTable_removeObjectNum(w->live_objects, objid);
}

int remove_server_objects(World* w) {
    // There is no table until world_init_objects has run, and then there is nothing to delete.
    if (!w->live_objects) return 0;
    // Numbers are gathered first because deleting during the enumeration would change the table
    // being walked.
    std::vector<ObjectID> numbers;
    hashTable_enumerate(w->live_objects->table, [&numbers](HashEntry<OBJ_HANDLE>& entry) {
        auto* o = static_cast<Object*>(entry.value);
        if (o && o->objid != 1) numbers.push_back(o->objid);
    });
    for (ObjectID n : numbers)
        delete_world_object(w, n);
    return static_cast<int>(numbers.size());
}

int load_object_pixmaps(Object* o, World* w) {
    std::string path = object_path(w, o->objid);
    // Stays -1 when a remote world does not know the file, so that case ends like a file that
    // cannot be opened.
    int result = -1;
    // A remote world opens only the description files it knows to be in its cache.
    if (!w->remote || objTable_findObjectNum(w->object_table, o->objid)) {
        // A remote world checks pictures against its fetched files and sends failures to the
        // mirror; a local one opens them directly and stops at the first failure.
        int cached = w->remote ? 1 : 0;
        result = read_drawing_info_file(o, w->di_dir, cached, cached, path, w);
    }
    if (result < 0) {
        trace_printf("Couldn't load object %s.\n", path.c_str());
        return 0;
    }
    return result;
}

int read_drawing_info_entry(Object* o, const std::string& dir, int check_cache, int use_mirror,
                            TokenReader& reader, World* w) {
    int32_t face = 0;
    ReadStatus status = reader.read_int(face);
    if (status == ReadStatus::end_of_file) return DRAWING_INFO_END;
    if (status != ReadStatus::ok) {
        reader.warn("number expected");
        return static_cast<int>(status);
    }
    // Checked before the value is used as an index into pixmaps.
    if (face < 0 || face >= OBJECT_FACES) {
        reader.warn("bad face index");
        return DRAWING_INFO_ERROR;
    }
    std::string word;
    status = reader.read_word(word);
    // A face without a picture at the very end is ignored.
    if (status == ReadStatus::end_of_file) return DRAWING_INFO_END;
    if (status != ReadStatus::ok) {
        reader.warn("texture name expected");
        return DRAWING_INFO_ERROR;
    }
    std::string picture = dir + "/" + word;
    // A remote world's picture names come from its server, and are looked up in its cache: a
    // name that is not a plain file name is never opened, nor (in the fallback) fetched. The
    // default files are the user's own and keep any name, whichever world reads them.
    bool refused = (w->remote && check_cache && !safe_cache_file_name(word)) ||
                   (check_cache && !diTable_findFile(w->fetched_files, word.c_str()));
    // A refused name is treated as a missing picture, and could_not_open is the one code for which
    // drawing_info_fallback considers a fetch.
    Texture_error error = refused ? Texture_error::could_not_open : load_face(o, face, picture, w);
    if (error == Texture_error::none) return DRAWING_INFO_ENTRY;
    print_texture_error(error, picture);
    if (!use_mirror) return DRAWING_INFO_ERROR;
    drawing_info_fallback(static_cast<int>(error), word.c_str(), picture.c_str(), o->objid, face,
                          w);
    // Counts as read although the picture failed, so the remaining faces still load while this one
    // keeps its present texture.
    return DRAWING_INFO_ENTRY;
}

void drawing_info_fallback(int code, const char* name, const char* path, ObjectID objid, int face,
                           World* w) {
    if (code != static_cast<int>(Texture_error::could_not_open)) {
        trace_printf("There is a problem with drawing_info %s\n", path);
        trace_printf("Using default drawing info for %s\n", name);
        return;
    }
    // Fetching such a name would write outside the world's cache.
    if (w->remote && !safe_cache_file_name(name)) {
        trace_printf("Using default drawing info for %s\n", name);
        return;
    }
    std::string url = mirror_url(w->mirrors[0], name);
    // A loader without should_try lets every url through.
    if (facing_loader.should_try && !facing_loader.should_try(url.c_str())) {
        trace_printf("Couldn't find drawing_info %s locally or on mirror\n", name);
        trace_printf("Using default drawing info for %s\n", name);
        return;
    }
    trace_printf("Couldn't find drawing_info %s locally.  Trying mirror.\n", name);
    trace_printf("Temporarily using default drawing info for %s\n", name);
    // Without a request function nothing can start, so the url is handled as a failed load and
    // passed to add_failure below.
    int started =
        facing_loader.request ? facing_loader.request(url.c_str(), path, name, objid, face, w) : 0;
    if (started) return;
    trace_printf("Couldn't locate resource %s.\n", url.c_str());
    trace_printf("Using default drawing info for %s\n", name);
    if (facing_loader.add_failure) facing_loader.add_failure(url.c_str());
}

void drawing_info_arrived(ObjectID objid, int face, const char* name, World* w) {
    // Looked up again by number, since the object may have been deleted while the fetch ran. A
    // picture that fails here is only reported, not requested again.
    Object* o = find_world_object(objid, w);
    if (!o || face < 0 || face >= OBJECT_FACES) return;
    std::string picture = w->di_dir + "/" + name;
    Texture_error error = load_face(o, face, picture, w);
    if (error != Texture_error::none) print_texture_error(error, picture);
}

// Takes ownership of texture, which must not be null: it goes to the world with the face, or is
// deleted when there is no such object or face.
void drawing_info_install(ObjectID objid, int face, Texture* texture, World* w) {
    Object* o = find_world_object(objid, w);
    if (!o || face < 0 || face >= OBJECT_FACES) {
        delete texture;
        return;
    }
    texture->flags = 0;
    world_add_face_texture(w, texture);
    o->pixmaps[face] = texture;
}

void report_cached_objects(World* w) {
    std::vector<ObjectID> batch;
    hashTable_enumerate(w->object_table->table, [&](HashEntry<OBJ_HANDLE>& entry) {
        // The table's values here are the numbers themselves stored in the pointer, not addresses,
        // and must not be dereferenced.
        batch.push_back(static_cast<ObjectID>(reinterpret_cast<uintptr_t>(entry.value)));
        // For 45 numbers, two batches of 20 leave from here and the remaining 5 from the call
        // after the enumeration.
        if (batch.size() == INVENTORY_BATCH) {
            send_inventory_batch(w, batch);
            batch.clear();
        }
    });
    send_inventory_batch(w, batch);
}

void report_cached_object(World* w, ObjectID objid) {
    send_inventory_batch(w, {objid});
}
