/*
 * Checks how the data directory is found and how a user's own copy of it is made. The tests of the
 * environment variable change the real process environment, so their fixture saves it before each
 * test and restores it after. The others pass directories in as arguments and, where files matter,
 * build them in a temporary tree that is removed with the test.
 */
#include "world/installation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

class InstallationTest : public testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string, because the pointer from getenv may not outlive the setenv calls
        // in the tests. An empty optional means the variable was unset, which differs from set but
        // empty and is restored differently.
        const char* v = std::getenv("MOXZEL_DIR");
        saved = v ? std::optional<std::string>(v) : std::nullopt;
    }
    void TearDown() override {
        if (saved)
            setenv("MOXZEL_DIR", saved->c_str(), 1);
        else
            unsetenv("MOXZEL_DIR");
    }
    std::optional<std::string> saved;
};

TEST_F(InstallationTest, TheEnvironmentComesFirst) {
    std::string dir = testing::TempDir();
    setenv("MOXZEL_DIR", dir.c_str(), 1);
    EXPECT_EQ(installation_directory(), dir);
}

TEST_F(InstallationTest, WithoutItTheBuiltInDataDirectory) {
    unsetenv("MOXZEL_DIR");
    EXPECT_EQ(installation_directory(), std::string(MOXZEL_SOURCE_DIR) + "/data");
    setenv("MOXZEL_DIR", "", 1); // empty counts as unset
    EXPECT_EQ(installation_directory(), std::string(MOXZEL_SOURCE_DIR) + "/data");
}

TEST_F(InstallationTest, AMissingDirectoryIsNamedOnStderr) {
    setenv("MOXZEL_DIR", "/nonexistent/moxzel-dir", 1);
    testing::internal::CaptureStderr();
    // A directory that is named but missing gives no result; the built-in one is not used in its
    // place.
    EXPECT_EQ(installation_directory(), std::nullopt);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/nonexistent/moxzel-dir"), std::string::npos) << err;
}

} // namespace

namespace {
namespace fs = std::filesystem;

struct TempTree {
    TempTree() {
        std::string pattern = (fs::temp_directory_path() / "moxzel-install-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer it is given, so it needs a writable
        // string and the result is the real name.
        path = mkdtemp(pattern.data());
    }
    ~TempTree() {
        std::error_code e;
        // The error code form reports failure without throwing, which matters in a destructor.
        fs::remove_all(path, e);
    }
    void write(const std::string& name, const std::string& text) const {
        // Makes the parent directories first, since opening a file for writing does not create
        // them.
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path path;
};

TEST(UserDataDirectory, TheXdgRule) {
    // Each case gives the two values and the expected directory, with nullptr for an unset
    // variable. An absolute first value wins even without a home; with neither usable there is no
    // directory.
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> dir;
    } cases[] = {
        {"/data/me", "/home/me", "/data/me/moxzel"},
        {nullptr, "/home/me", "/home/me/.local/share/moxzel"},
        {"", "/home/me", "/home/me/.local/share/moxzel"},             // empty counts as unset
        {"relative/dir", "/home/me", "/home/me/.local/share/moxzel"}, // relative is ignored
        {"/data/me", nullptr, "/data/me/moxzel"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(user_data_directory(c.xdg, c.home), c.dir)
            << (c.xdg ? c.xdg : "unset") << " " << (c.home ? c.home : "unset");
}

TEST(ShippedDirectory, OnlyAnInstalledExecutableHasOne) {
    TempTree t;
    t.write("prefix/share/moxzel/.moxzelrc", "");
    t.write("prefix/bin/moxzel", "");
    t.write("build/moxzel", "");
    const std::string prefix = (t.path / "prefix").string(), build = (t.path / "build").string();
    // The relative path is taken from the executable's directory: prefix/bin and ../share/moxzel
    // give prefix/share/moxzel, without the dots in the result.
    EXPECT_EQ(shipped_directory(prefix + "/bin/moxzel", build, "../share/moxzel"),
              prefix + "/share/moxzel");
    // The build tree's executables keep data/, even with a share/ beside the build.
    t.write("build/share/moxzel/.moxzelrc", "");
    // From build/bin and build/tests alike, ../share/moxzel leads to the directory just written,
    // so only the rule about the build tree can explain the empty results.
    EXPECT_EQ(shipped_directory(build + "/bin/moxzel", build, "../share/moxzel"), std::nullopt);
    EXPECT_EQ(shipped_directory(build + "/tests/moxzel_tests", build, "../share/moxzel"),
              std::nullopt);
    // A copy of the executable with no share/ near it.
    EXPECT_EQ(shipped_directory((t.path / "elsewhere/moxzel").string(), build, "../share/moxzel"),
              std::nullopt);
    // A sibling whose name only begins like the build directory's is not inside it.
    t.write("build2/share/moxzel/.moxzelrc", "");
    // Comparing plain text prefixes would take build2 for a part of build and give no directory
    // here.
    EXPECT_EQ(shipped_directory((t.path / "build2/bin/moxzel").string(), build, "../share/moxzel"),
              (t.path / "build2/share/moxzel").string());
}

TEST(MakeUserInstallation, CopiesOnceAndNeverReplacesTheUsersFiles) {
    TempTree t;
    t.write("shipped/.moxzelrc", "moxzel_home home\n");
    t.write("shipped/home/home", "world\n");
    // Leaves the shipped file with read permission only, so that a copy keeping the permissions
    // would fail the check below.
    fs::permissions(t.path / "shipped/home/home", fs::perms::owner_read, fs::perm_options::replace);
    const std::string shipped = (t.path / "shipped").string();
    // The parent directory data does not exist yet either, so the call has to create it as well.
    const std::string user = (t.path / "data/moxzel").string();
    ASSERT_TRUE(make_user_installation(shipped, user));
    EXPECT_EQ(t.read("data/moxzel/.moxzelrc"), "moxzel_home home\n");
    EXPECT_EQ(t.read("data/moxzel/home/home"), "world\n");
    // The copy is the user's to write to, though the shipped file was read-only.
    EXPECT_TRUE((fs::status(t.path / "data/moxzel/home/home").permissions() &
                 fs::perms::owner_write) != fs::perms::none);
    // No half copy left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path / "data"), fs::directory_iterator()), 1);
    // Both sides now differ from the first copy, so a second copying would show as "newer" in
    // place of "mine". The call still reports success when the user's directory is already there.
    t.write("data/moxzel/.moxzelrc", "mine\n");
    t.write("shipped/.moxzelrc", "newer\n");
    ASSERT_TRUE(make_user_installation(shipped, user));
    EXPECT_EQ(t.read("data/moxzel/.moxzelrc"), "mine\n");
}

TEST(MakeUserInstallation, AMissingShippedDirectoryIsNamed) {
    TempTree t;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(make_user_installation((t.path / "none").string(), (t.path / "user").string()));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("none"), std::string::npos) << err;
    // A failed call must leave no user directory behind, not even an empty one.
    EXPECT_FALSE(fs::exists(t.path / "user"));
}

} // namespace
