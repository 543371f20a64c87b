#include "mirror.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// pictures/ with a picture, a subfolder and links into and out of the folder; secret
// beside pictures/ stands for everything the mirror must never serve.
struct MirrorTree : testing::Test {
    fs::path root;
    fs::path pictures;
    void SetUp() override {
        char name[] = "/tmp/moxzel-mirror-XXXXXX";
        root = mkdtemp(name);
        pictures = root / "pictures";
        fs::create_directories(pictures / "sub");
        std::ofstream(pictures / "stone.ppm") << "P6 1 1 255 abc";
        std::ofstream(pictures / "sub" / "a.gif") << "GIF89a";
        std::ofstream(root / "secret") << "accounts";
        fs::create_symlink(root / "secret", pictures / "out");
        fs::create_symlink(root, pictures / "up");
        fs::create_symlink(pictures / "stone.ppm", pictures / "in");
    }
    void TearDown() override { fs::remove_all(root); }
    bool serves(std::string_view request) {
        return resolve_mirror_path(pictures, "example", request).has_value();
    }
};

TEST_F(MirrorTree, ServesFilesInsidePictures) {
    EXPECT_EQ(*resolve_mirror_path(pictures, "example", "/example/stone.ppm"),
              fs::canonical(pictures / "stone.ppm"));
    EXPECT_TRUE(serves("/example/sub/a.gif"));
    EXPECT_TRUE(serves("/example/in"));
}

TEST_F(MirrorTree, RefusesEverythingElse) {
    for (const char* request : {
             "/example/../secret",
             "/example/sub/../../secret",
             "/example/./stone.ppm",
             "/example//etc/passwd",
             "/example/",
             "/example",
             "/stone.ppm",
             "/other/stone.ppm",
             "/example/out",       // a link to a file outside
             "/example/up/secret", // a link to a folder outside
             "/example/sub",       // a folder
             "/example/missing.gif",
         })
        EXPECT_FALSE(serves(request)) << request;
    EXPECT_FALSE(serves(std::string_view("/example/stone.ppm\0x", 20)));
}

} // namespace
