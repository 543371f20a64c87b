#include "world/check_world.h"

#include "display/trace.h"
#include "world/tokens.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <filesystem>

int check_world_file(const std::string& path, FILE* out) {
    set_trace_observer([out](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fflush(out);
    });
    int status = 1;
    std::string text;
    if (Universe* universe = new_universe("")) {
        if (!read_text_file(path, text)) {
            std::fprintf(out, "Couldn't open %s\n", path.c_str());
        } else {
            std::filesystem::path parent = std::filesystem::path(path).parent_path();
            std::string directory = parent.empty() ? std::string(".") : parent.string();
            World* world = read_world(path, text, directory, "home", universe);
            status = world ? 0 : 1;
            std::fprintf(out, "%s: %s\n", path.c_str(), world ? "accepted" : "rejected");
        }
    }
    set_trace_observer({});
    return status;
}
