#include "world/installation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

class InstallationTest : public testing::Test {
  protected:
    void SetUp() override {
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
    EXPECT_EQ(installation_directory(), std::nullopt);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/nonexistent/moxzel-dir"), std::string::npos) << err;
}

} // namespace
