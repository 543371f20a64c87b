#include "world/check_world.h"

#include "base/trace.h"
#include "world/installation.h"
#include "world/tokens.h"
#include "world/universe.h"
#include "world/world.h"
#include "world/world_file.h"

#include <filesystem>
#include <optional>

int check_world_file(const std::string& path, FILE* out, const std::string& texture_directory) {
    set_trace_observer([out](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fflush(out);
    });
    int status = 1;
    std::string text;
    // One Universe per process, as in the client; a second check reuses it. The world list is
    // not read: checking a file has no business with the user's worlds or their caches.
    static Universe* const universe = [] {
        std::optional<std::string> install = installation_directory();
        return install ? new_universe_in(*install, "", false) : nullptr;
    }();
    if (universe) {
        if (!read_text_file(path, text)) {
            std::fprintf(out, "Couldn't open %s\n", path.c_str());
        } else {
            std::filesystem::path parent = std::filesystem::path(path).parent_path();
            std::string directory = !texture_directory.empty() ? texture_directory
                                    : parent.empty()           ? std::string(".")
                                                               : parent.string();
            // As start-up does: the world joins the list, so it lives as long as the Universe.
            World* world = new_world("home", "", universe, false);
            attach_world(universe, world);
            status = read_world_file(path, text, nullptr, world, directory, universe) ? 0 : 1;
            std::fprintf(out, "%s: %s\n", path.c_str(), status == 0 ? "accepted" : "rejected");
        }
    }
    set_trace_observer({});
    return status;
}
