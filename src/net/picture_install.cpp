#include "net/picture_install.h"

#include "image/decode_worker.h"
#include "net/loadurl.h"
#include "objects/drawing_info.h"
#include "world/world.h"
#include "world/world_file.h"

#include <string>
#include <vector>

namespace {

// The picture could not be used: the placeholder stays, and the reason is traced once.
bool refuse(DecodedPicture& picture, World* w, uint64_t allowance) {
    Texture_error error = picture.error;
    if (picture.texture && !world_count_texture(w, picture.texture)) {
        delete picture.texture;
        picture.texture = nullptr;
        error = Texture_error::world_textures_full;
    } else if (!picture.texture && error == Texture_error::picture_too_large &&
               allowance < MAX_PICTURE_PIXELS) {
        error = Texture_error::world_textures_full;
    }
    if (picture.texture) return false;
    print_texture_error(error == Texture_error::none ? Texture_error::could_not_open : error,
                        picture.path);
    return true;
}

// Every texture name of w that uses the file (numbers, at least one) gets the picture; the
// first takes the record, the others copies that share its texels.
void install_world_texture(World* w, const std::vector<int32_t>& numbers, Texture* texture) {
    bool first = true;
    for (int32_t number : numbers) {
        install_texture(number, first ? texture : copy_texture(texture), w);
        first = false;
    }
}

} // namespace

void picture_file_arrived(const UrlLoad* me) {
    World* w = me->w;
    if (!w) return;
    const uint64_t allowance = world_texture_allowance(w);
    const std::string name = me->dihandle;
    const int load_type = me->load_type;
    const ObjectID objid = me->objectID;
    const int face = me->facing;
    decode_picture(w->di_dir + "/" + name, allowance, [=](DecodedPicture& picture) {
        // A picture no one takes any more (its object gone, or no texture name using the file)
        // is released uncounted: counted, it would hold the world's texture memory for good.
        std::vector<int32_t> numbers;
        if (load_type != LOAD_FACING) numbers = find_textures_by_file(w, name);
        const bool taken =
            load_type == LOAD_FACING ? find_world_object(objid, w) != nullptr : !numbers.empty();
        if (picture.texture && !taken) {
            delete picture.texture;
            picture.texture = nullptr;
            return;
        }
        if (refuse(picture, w, allowance)) return;
        if (load_type == LOAD_FACING)
            drawing_info_install(objid, face, picture.texture, w);
        else
            install_world_texture(w, numbers, picture.texture);
        picture.texture = nullptr;
    });
}

void install_decoded_pictures() {
    run_decoded_pictures();
}

int pictures_to_install() {
    return pictures_decoding();
}
