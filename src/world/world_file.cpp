/*
 * Parses the text of a world, or of a room or exit fragment, into the tables of a World.
 * read_world_file lends a TokenReader to a short-lived WorldFileReader, whose read_all takes one
 * keyword at a time and passes the statement to its own reader method. A statement can refer only
 * to textures, vertices, regions and walls read before it, because names and numbers are checked
 * against the tables as they stand. A texture that cannot be loaded ends the program for a local
 * world; a remote world gets a copy of a default picture, which replace_texture or install_texture
 * can swap later.
 */
#include "world/world_file.h"

#include "base/fatal.h"
#include "base/trace.h"
#include "image/texture.h"
#include "world/tokens.h"
#include "world/universe.h"

#include <filesystem>
#include <memory>

namespace {

// Shared by every reader. Its members may be empty, and calling an empty std::function throws, so
// mirror_fallback tests each one before the call.
TextureLoader texture_loader;

// Decides only which default picture stands in when a file cannot be loaded; it is not kept in the
// TextureName entry, so all kinds share one set of names.
enum class TextureKind { wall, floor, ceiling };

// The reading of one file into one world; lives for that reading.
class WorldFileReader {
  public:
    WorldFileReader(TokenReader& tokens, const FragmentBase* base, World* world,
                    const std::string& texture_directory, Universe* universe)
        : tokens_(tokens), world_(world), texture_directory_(texture_directory),
          universe_(universe) {
        // Without a base the three counts stay 0, so the numbers of a whole world are absolute
        // already.
        if (base) base_ = *base;
    }

    int read_all();

  private:
    // The forms share one layout and differ in single fields: named starts with a name, exit gives
    // its vertices as object addresses, exitwall gives its regions that way, and sky ends with one
    // more integer.
    enum class WallForm { plain, named, sky, exitwall, exit };

    // Returns false so that a reader method can warn and give up in one return statement.
    bool fail(const char* message) {
        tokens_.warn(message);
        return false;
    }
    bool read_statement(const std::string& keyword);
    bool read_texture(TextureKind kind);
    bool read_vertex(bool named);
    bool read_region(bool named);
    bool read_wall(WallForm form);
    bool read_door();
    bool read_start();
    bool read_texture_ref(Texture*& texture, std::string* name_out);
    void load_texture_file(TextureKind kind, const std::string& file, int32_t number);
    void mirror_fallback(Texture_error error, const std::string& file, const std::string& path,
                         int32_t number);

    // Held by reference, like texture_directory_, so both must outlive the reader.
    TokenReader& tokens_;
    FragmentBase base_;
    World* world_;
    const std::string& texture_directory_;
    Universe* universe_;
};

// A record number of the fragment made absolute; valid when 0 <= n < count.
bool valid_number(int64_t number, int32_t count) {
    return number >= 0 && number < count;
}

int WorldFileReader::read_all() {
    std::string keyword;
    while (true) {
        ReadStatus status = tokens_.read_word(keyword);
        // The end of the text is a success only here, between statements. Inside a statement the
        // same status makes the read of a field fail, so a truncated statement is rejected.
        if (status == ReadStatus::end_of_file) return 1;
        // A word too long to be read whole cannot be a keyword: it is reported as one that is
        // not known.
        if (status != ReadStatus::ok || !read_statement(keyword)) {
            if (status != ReadStatus::ok) tokens_.warn("unknown structure type");
            return 0;
        }
    }
}

bool WorldFileReader::read_statement(const std::string& k) {
    if (k == "texture" || k == "walltexture") return read_texture(TextureKind::wall);
    if (k == "floortexture") return read_texture(TextureKind::floor);
    if (k == "ceilingtexture") return read_texture(TextureKind::ceiling);
    if (k == "vertex") return read_vertex(false);
    if (k == "namedvertex") return read_vertex(true);
    if (k == "region") return read_region(false);
    if (k == "namedregion") return read_region(true);
    if (k == "wall") return read_wall(WallForm::plain);
    if (k == "namedwall") return read_wall(WallForm::named);
    if (k == "skywall") return read_wall(WallForm::sky);
    if (k == "exitwall") return read_wall(WallForm::exitwall);
    if (k == "exit") return read_wall(WallForm::exit);
    if (k == "door") return read_door();
    if (k == "start") return read_start();
    return fail("unknown structure type");
}

bool WorldFileReader::read_texture(TextureKind kind) {
    std::string name, file;
    if (tokens_.read_word(name) != ReadStatus::ok) return fail("texture name expected");
    // The longest name accepted has TEXTURE_NAME_SIZE - 1 characters.
    if (name.size() >= static_cast<size_t>(TEXTURE_NAME_SIZE)) return fail("texture name too long");
    // The file name is read before the test for a duplicate, so that a repeated definition is
    // still consumed whole and the next word is a keyword again.
    if (tokens_.read_word(file) != ReadStatus::ok) return fail("texture file name expected");
    // The first definition of a name stands.
    if (find_texture(world_, name) >= 0) return true;

    auto* entry = new TextureName;
    entry->name = name;
    entry->file = file;
    // Taken before the load, which adds exactly one texture whenever it returns: the picture
    // itself or a default copy. With 7 textures in the table the entry gets 7, and the load then
    // fills slot 7.
    entry->index = world_->textures.count;
    add_node(world_->texture_names, entry);
    load_texture_file(kind, file, entry->index);
    return true;
}

void WorldFileReader::load_texture_file(TextureKind kind, const std::string& file, int32_t number) {
    std::string path = texture_directory_ + "/" + file;
    // Stays could_not_open when the file may not be opened at all, so that a file not yet in the
    // cache takes the same way to the mirror as one that is missing.
    Texture_error error = Texture_error::could_not_open;
    Texture* texture = nullptr;
    // A remote world opens only files known to be in its cache, and only under plain names:
    // the names come from servers, and a separator or dot component would leave the cache.
    bool may_open = !world_->remote || (safe_cache_file_name(file) &&
                                        hashTable_lookup(world_->fetched_files, file) != nullptr);
    if (may_open) texture = world_load_texture(world_, path, error);
    if (texture) {
        world_add_texture(world_, texture);
        return;
    }
    print_texture_error(error, path);
    // fatal_error ends the program, so everything below applies to remote worlds only.
    if (!world_->remote) fatal_error("Can't continue without texture %s", path.c_str());

    Texture* source = kind == TextureKind::ceiling ? universe_->default_ceiling_texture
                      : kind == TextureKind::floor ? universe_->default_floor_texture
                                                   : universe_->default_wall_texture;
    // Each failed texture gets its own copy, not the shared default. install_texture finds users
    // by comparing pointers and deletes the old record, so a shared one would change unrelated
    // walls and delete the default. It is added before the fetch starts so that slot number
    // already exists.
    world_add_texture(world_, copy_texture(source));
    // An unsafe name stops here: it never becomes part of a mirror URL, an output path or a path
    // to remove.
    if (!safe_cache_file_name(file)) {
        trace_printf("Using default drawing info for %s\n", file.c_str());
        return;
    }
    mirror_fallback(error, file, path, number);
}

void WorldFileReader::mirror_fallback(Texture_error error, const std::string& file,
                                      const std::string& path, int32_t number) {
    if (error != Texture_error::could_not_open) {
        // The file is there but unusable: remove it so that a later reading fetches it again.
        // One refused only because this world's texture memory is used up is good, and stays.
        std::error_code ignored;
        // The overload with an error_code does not throw, so a failed removal is ignored and the
        // default picture stays in use.
        if (error != Texture_error::world_textures_full) std::filesystem::remove(path, ignored);
        trace_printf("There is a problem with drawing_info %s\n", path.c_str());
        trace_printf("Using default drawing info for %s\n", file.c_str());
        return;
    }
    std::string url = mirror_url(world_->mirrors[0], file);
    // With no should_try set, the fetch is attempted.
    if (texture_loader.should_try && !texture_loader.should_try(url.c_str())) {
        trace_printf("Couldn't find drawing_info %s locally or on mirror\n", file.c_str());
        trace_printf("Using default drawing info for %s\n", file.c_str());
        return;
    }
    trace_printf("Couldn't find drawing_info %s locally.  Trying mirror.\n", file.c_str());
    trace_printf("Temporarily using default drawing info for %s\n", file.c_str());
    // The fetch gets the local path to write and the texture number whose placeholder it is meant
    // to replace. An empty request counts as a fetch that did not start.
    int started = texture_loader.request ? texture_loader.request(url.c_str(), path.c_str(),
                                                                  file.c_str(), number, world_)
                                         : 0;
    if (!started) {
        trace_printf("Couldn't locate resource %s.\n", url.c_str());
        trace_printf("Using default drawing info for %s\n", file.c_str());
        // Recording the URL lets should_try refuse it the next time a world names the same file.
        if (texture_loader.add_failure) texture_loader.add_failure(url.c_str());
    }
}

bool WorldFileReader::read_vertex(bool named) {
    // Tested before any field is read, so a full table rejects the statement whatever follows the
    // keyword.
    if (world_->vertices.full()) return fail("too many vertices");
    Vertex v;
    if (named && tokens_.read_word(v.name) != ReadStatus::ok) return fail("vertex name expected");
    if (tokens_.read_fixed(v.x) != ReadStatus::ok) return fail("number expected");
    if (tokens_.read_fixed(v.y) != ReadStatus::ok) return fail("number expected");
    world_add_vertex(world_, v);
    return true;
}

// Reads a texture name and looks it up; name_out receives the word when given.
bool WorldFileReader::read_texture_ref(Texture*& texture, std::string* name_out) {
    std::string name;
    if (tokens_.read_word(name) != ReadStatus::ok) return fail("texture name expected");
    // Set before the lookup, so the caller has the word even when no such texture exists.
    if (name_out) *name_out = name;
    int32_t number = find_texture(world_, name);
    if (number < 0) return fail("non-existent texture");
    // The table keeps ownership; the caller gets a plain pointer, which install_texture rewrites
    // in walls and regions when the texture is replaced.
    texture = world_->textures[number];
    return true;
}

bool WorldFileReader::read_region(bool named) {
    if (world_->regions.full()) return fail("too many regions");
    Region r;
    if (named && tokens_.read_word(r.name) != ReadStatus::ok) return fail("region name expected");
    if (tokens_.read_fixed(r.floor) != ReadStatus::ok) return fail("number expected");
    if (tokens_.read_fixed(r.ceiling) != ReadStatus::ok) return fail("number expected");
    if (!read_texture_ref(r.floor_texture, nullptr)) return false;

    std::string ceiling;
    if (tokens_.read_word(ceiling) != ReadStatus::ok) return fail("texture name expected");
    // As a ceiling, "sky" is a reserved word that needs no texture of that name and leaves
    // ceiling_texture as Region sets it. A wall differs: there "sky" must also be a defined
    // texture.
    if (ceiling != "sky") {
        int32_t number = find_texture(world_, ceiling);
        if (number < 0) return fail("non-existent texture");
        r.ceiling_texture = world_->textures[number];
    }

    // The trigger is the one part of a statement bound to a line: a line feed right after the
    // ceiling name means none; anything else makes the next non-blank text the trigger.
    if (tokens_.peek() != '\n') {
        std::string text;
        if (tokens_.read_rest_of_line(text) != ReadStatus::ok) return fail("trigger expected");
        // The hook gets the address of the local record, valid only until this method returns. It
        // runs before the region is added, so what it writes into r goes into the table with it.
        if (world_hooks().parse_trigger) world_hooks().parse_trigger(text, &r, world_);
    }
    world_add_region(world_, r);
    return true;
}

bool WorldFileReader::read_wall(WallForm form) {
    if (world_->walls.full()) return fail("too many walls");
    Wall wall;
    if (form == WallForm::named && tokens_.read_word(wall.name) != ReadStatus::ok)
        return fail("wall name expected");

    // Owned here until the wall is complete, so that every early return frees the references read
    // so far.
    std::unique_ptr<RemoteRef> refs[4]; // vertex1, vertex2, region1, region2
    // 64 bits wide, so that adding the base cannot wrap: 2147483647 with a base of 10 becomes
    // 2147483657, which the range check then rejects, instead of a negative number.
    int64_t vertex[2], region[2];
    for (int i = 0; i < 2; ++i) {
        if (form == WallForm::exit) {
            ObjectAddress a;
            if (!tokens_.read_address(a)) {
                tokens_.warn("object address expected");
                return fail("bad exit definition");
            }
            // An address of one field is a plain record number. Any other form is kept as a
            // RemoteRef, and the local number becomes 0, which after the base is added means the
            // first vertex of the fragment; that vertex must exist as well.
            vertex[i] = a.fields == 1 ? a.index : 0;
            if (a.fields != 1) refs[i].reset(new RemoteRef{a.host, a.port, a.room, a.name});
        } else {
            int32_t n;
            if (tokens_.read_int(n) != ReadStatus::ok) return fail("integer expected");
            vertex[i] = n;
        }
        // With first_vertex 40, a 3 in the fragment means vertex 43 and needs at least 44 vertices
        // in the table.
        vertex[i] += base_.first_vertex;
    }
    for (int i = 0; i < 2; ++i)
        if (!valid_number(vertex[i], world_->vertices.count)) return fail("invalid vertex number");

    std::string texture_name;
    if (!read_texture_ref(wall.texture, &texture_name)) return false;
    // The name alone marks any form of wall as sky; a skywall is marked below whatever its texture
    // is called.
    wall.sky = texture_name == "sky";

    for (int i = 0; i < 2; ++i) {
        if (form == WallForm::exitwall) {
            ObjectAddress a;
            if (!tokens_.read_address(a)) {
                tokens_.warn("object address expected");
                return fail("bad exitwall definition");
            }
            // The same rule as for the vertices of an exit: a remote address stands on the first
            // region of the fragment.
            region[i] = a.fields == 1 ? a.index : 0;
            if (a.fields != 1) refs[2 + i].reset(new RemoteRef{a.host, a.port, a.room, a.name});
        } else {
            int32_t n;
            if (tokens_.read_int(n) != ReadStatus::ok) return fail("non-existent region");
            region[i] = n;
        }
        region[i] += base_.first_region;
    }
    if (!valid_number(region[0], world_->regions.count)) return fail("non-existent region3");
    if (!valid_number(region[1], world_->regions.count)) return fail("non-existent region");

    // The order of this array is the order of the numbers in the text.
    fixed* raws[] = {&wall.xscale_raw, &wall.yscale_raw, &wall.xphase_raw, &wall.yphase_raw};
    for (fixed* raw : raws)
        if (tokens_.read_fixed(*raw) != ReadStatus::ok) return fail("number expected");

    // The casts lose nothing, because each number was found to lie between 0 and an int32_t count.
    wall.vertex1 = &world_->vertices[static_cast<int32_t>(vertex[0])];
    wall.vertex2 = &world_->vertices[static_cast<int32_t>(vertex[1])];
    wall.region1 = &world_->regions[static_cast<int32_t>(region[0])];
    wall.region2 = &world_->regions[static_cast<int32_t>(region[1])];
    wall_compute_scales(&wall);

    if (form == WallForm::sky) {
        int32_t sky_scale;
        if (tokens_.read_int(sky_scale) != ReadStatus::ok) return fail("non-existent scale");
        wall.sky = true;
        int32_t width = wall.texture ? wall.texture->width : 0;
        // Comes after wall_compute_scales so that this value is the one that stands. A texture 64
        // wide with a scale of 2 gives 64 * 2 * 65536 = 8388608, which is 128.0 in fixed point;
        // large products wrap.
        wall.xscale = wrap_mul(wrap_mul(width, sky_scale), 65536);
    }

    // Nothing can fail from here on, so ownership passes to the wall. A reference stays null where
    // the text gave a plain number.
    wall.vertex1_ref = refs[0].release();
    wall.vertex2_ref = refs[1].release();
    wall.region1_ref = refs[2].release();
    wall.region2_ref = refs[3].release();
    world_add_wall(world_, wall);
    return true;
}

bool WorldFileReader::read_door() {
    Door door;
    if (tokens_.read_word(door.name) != ReadStatus::ok) return fail("door name expected");
    std::unique_ptr<DoorRef> refs[2];
    int64_t wall[2];
    for (int i = 0; i < 2; ++i) {
        ObjectAddress a;
        if (!tokens_.read_address(a)) {
            tokens_.warn("object address expected");
            return fail("bad door definition");
        }
        // A remote side stands on the first wall of the fragment. With first_wall 12, a plain 5
        // means wall 17, so the walls must come before the door in the text.
        wall[i] = (a.fields == 1 ? a.index : 0) + int64_t{base_.first_wall};
        // Unlike the RemoteRef of a wall, a DoorRef also carries the world part of the address.
        if (a.fields != 1) refs[i].reset(new DoorRef{a.host, a.world, a.port, a.room, a.name});
    }
    for (int i = 0; i < 2; ++i)
        if (!valid_number(wall[i], world_->walls.count)) return fail("invalid wall number");
    door.wall1 = &world_->walls[static_cast<int32_t>(wall[0])];
    door.wall2 = &world_->walls[static_cast<int32_t>(wall[1])];
    door.wall1_ref = refs[0].release();
    door.wall2_ref = refs[1].release();
    door.state = 1;
    world_add_door(world_, door);
    return true;
}

bool WorldFileReader::read_start() {
    fixed x, y;
    if (tokens_.read_fixed(x) != ReadStatus::ok) return fail("number expected");
    if (tokens_.read_fixed(y) != ReadStatus::ok) return fail("number expected");
    // Assigned only once both numbers are read, so a bad statement leaves the start as it was. A
    // later start statement replaces an earlier one.
    world_->start = {x, y};
    return true;
}

} // namespace

World* read_world(const std::string& path, std::string_view text,
                  const std::string& texture_directory, std::string_view name, Universe* universe) {
    World* world = new_world(name, "", universe, false);
    if (!read_world_file(path, text, nullptr, world, texture_directory, universe)) return nullptr;
    return world;
}

int read_world_file(const std::string& path, std::string_view text, const FragmentBase* base,
                    World* world, const std::string& texture_directory, Universe* universe) {
    // Declared before the reader, which keeps a reference to it and is destroyed first.
    TokenReader tokens(path, text);
    WorldFileReader reader(tokens, base, world, texture_directory, universe);
    return reader.read_all();
}

int32_t find_texture(World* world, std::string_view name) {
    // The walk skips the head node of the list. read_texture never adds a name that is already
    // found here, so its entries have at most one match.
    for (List<TextureName>* node = world->texture_names->next; node; node = node->next)
        if (node->data->name == name) return node->data->index;
    return -1;
}

// Several names may share one file, and each has its own texture number, so one fetched file can
// have more than one slot to fill.
std::vector<int32_t> find_textures_by_file(World* world, std::string_view file) {
    std::vector<int32_t> numbers;
    for (List<TextureName>* node = world->texture_names->next; node; node = node->next)
        if (node->data->file == file) numbers.push_back(node->data->index);
    return numbers;
}

void replace_texture(int32_t number, std::string_view file, World* world) {
    // Checked before the load, so that a number out of range loads no picture. If the load fails,
    // the current texture stays in place.
    if (number < 0 || number >= world->textures.count) return;
    std::string path = world->di_dir + "/" + std::string(file);
    Texture_error error = Texture_error::none;
    Texture* texture = world_load_texture(world, path, error);
    if (!texture) {
        print_texture_error(error, path);
        return;
    }
    install_texture(number, texture, world);
}

void install_texture(int32_t number, Texture* texture, World* world) {
    if (number < 0 || number >= world->textures.count) {
        delete texture;
        return;
    }
    // Kept because the users of the slot are recognised by this pointer. All of them must be moved
    // to the new texture before the old record is deleted, or they would point to freed memory.
    Texture* old = world->textures[number];
    table_set(world->textures, number, texture);
    for (int32_t i = 0; i < world->walls.count; ++i)
        if (world->walls[i].texture == old) world->walls[i].texture = texture;
    for (int32_t i = 0; i < world->regions.count; ++i) {
        Region& r = world->regions[i];
        if (r.floor_texture == old) r.floor_texture = texture;
        if (r.ceiling_texture == old) r.ceiling_texture = texture;
    }
    // The texels belong to the default texture the placeholder was copied from; the record's
    // shared pixel store keeps them alive for the default.
    delete old;
}

void set_texture_loader(TextureLoader loader) {
    texture_loader = std::move(loader);
}
