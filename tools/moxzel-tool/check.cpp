// moxzel-tool check FILE [--textures DIR]: reads a world file as the client reads its home
// world.
#include "command.h"

#include "world/check_world.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {
const char USAGE[] = "Usage: moxzel-tool check FILE [--textures DIR]\n";

// A room or exit file of a world server's folder names pictures that lie in the world's
// picture folder beside it, as the server's mirror serves them: pictures/, or the cache-style
// di/. Any other file's pictures lie beside the file, as the home world's do.
std::string default_texture_directory(const fs::path& file) {
    const fs::path folder = file.parent_path();
    const std::string name = folder.filename().string();
    if (name != "room" && name != "exit" && name != "rooms" && name != "exits") return "";
    const fs::path world = folder.parent_path();
    std::error_code error;
    if (fs::is_directory(world / "pictures", error)) return (world / "pictures").string();
    return (world / "di").string();
}

int run_check(int argc, char** argv) {
    std::string file, textures;
    bool textures_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--textures" && i + 1 < argc && !textures_given) {
            textures = argv[++i];
            textures_given = true;
        } else if (file.empty() && !arg.starts_with("--")) {
            file = argv[i];
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty() || (textures_given && textures.empty())) {
        std::fputs(USAGE, stderr);
        return 1;
    }
    if (!textures_given) textures = default_texture_directory(file);
    std::error_code error;
    if (!textures.empty() && !fs::is_directory(textures, error)) {
        std::fprintf(stderr, "moxzel-tool check: no picture folder %s\n", textures.c_str());
        return 1;
    }
    return check_world_file(file, stdout, textures);
}

ToolCommandRegistrar check_command({
    "check",
    "check FILE [--textures DIR]",
    "read a world file as the home world is read; 0 when accepted",
    run_check,
});
} // namespace
