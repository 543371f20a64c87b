// world_file: the world file reader for whole worlds and for room and exit fragments, and the
// world's texture names.
#pragma once

#include "base/fixed.h"
#include "world/world.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Universe;

// For a room or exit file: the counts of the world's vertices, regions and walls when the
// fragment began. Numbers inside the fragment count from these.
struct FragmentBase {
    int32_t first_vertex = 0;
    int32_t first_region = 0;
    int32_t first_wall = 0;
};

// Makes a new local world called name and reads the text into it as a whole world; textures
// are looked up in texture_directory. Returns the world, or nullptr if the text was rejected.
World* read_world(const std::string& path, std::string_view text,
                  const std::string& texture_directory, std::string_view name, Universe* universe);

// Reads statements into world until the end of the text: 1 when every statement was accepted,
// 0 at the first that was not (after its warning). Records added before it stay. base is
// nullptr for a whole world.
int read_world_file(const std::string& path, std::string_view text, const FragmentBase* base,
                    World* world, const std::string& texture_directory, Universe* universe);

// The texture number of the name (exact, case-sensitive), or -1.
int32_t find_texture(World* world, std::string_view name);
// The texture number of every texture name whose file is file, newest first.
std::vector<int32_t> find_textures_by_file(World* world, std::string_view file);
// Replaces texture number with the freshly fetched file in di_dir, in the table and in every
// wall and region that used the old one; the old record is released.
void replace_texture(int32_t number, std::string_view file, World* world);
// The same with the picture already loaded (and counted against the world's texture memory);
// the texture becomes the world's, or is released for a number out of range.
void install_texture(int32_t number, Texture* texture, World* world);

// The mirror fetcher seen from the reader; the network fills it in at start-up. Until then
// nothing is on the failure list and no fetch can be started.
struct TextureLoader {
    // 1 unless url is on the list of failed mirror loads (loadurl_should_we_try_again).
    std::function<int(const char* url)> should_try;
    // Starts the fetch of url into output_file for the texture number; 1 when a fetch of url is
    // running afterwards (loadurl_request_world_texture_load).
    std::function<int(const char* url, const char* output_file, const char* dihandle,
                      int32_t texture_index, World* w)>
        request;
    // Puts url on the list of failed mirror loads (loadurl_add_to_failure_list).
    std::function<void(const char* url)> add_failure;
};
void set_texture_loader(TextureLoader loader);
