/*
 * Finds the directory that holds the client's configuration and world files, and makes a private
 * copy of the shipped one when an installed client needs it. installation_directory decides: the
 * MOXZEL_DIR variable comes first, then the place of the running executable, then the compiled-in
 * data directory. For an installed executable, shipped_directory locates the original and
 * make_user_installation copies it to the path from user_data_directory. When no directory can be
 * had, the result is empty and the reason is already on standard error.
 */
#include "world/installation.h"

#include "base/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#ifndef MOXZEL_DATA_DIR
#define MOXZEL_DATA_DIR "data"
#endif
#ifndef MOXZEL_BUILD_DIR
#define MOXZEL_BUILD_DIR ""
#endif
#ifndef MOXZEL_SHARE_FROM_BIN
#define MOXZEL_SHARE_FROM_BIN "../share/moxzel"
#endif

namespace fs = std::filesystem;

namespace {

// Compares whole path components, not characters: /opt/build2 does not lie in /opt/build. The test
// is purely textual, so both paths should be normalized first. An empty dir would be a prefix of
// every path, hence the early false.
bool lies_in(const fs::path& path, const fs::path& dir) {
    if (dir.empty()) return false;
    auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
    return d == dir.end();
}

// Copies are the user's to write to, whatever the shipped files' modes were.
void make_writable(const fs::path& root, std::error_code& ec) {
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator descends into a directory only on the next increment, so the directory has
    // gained its owner rights before its entries are read.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec))
        fs::permissions(it->path(),
                        it->is_directory() ? fs::perms::owner_all
                                           : fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::add, ec);
}

// The installed client's directory, made on its first start.
std::optional<std::string> user_installation(const std::string& shipped) {
    std::optional<std::string> user =
        user_data_directory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!user) {
        std::fprintf(stderr, "moxzel: neither XDG_DATA_HOME nor HOME is set, so there is no "
                             "place for your installation directory (or set MOXZEL_DIR)\n");
        return std::nullopt;
    }
    if (!make_user_installation(shipped, *user)) return std::nullopt;
    return user;
}

} // namespace

std::optional<std::string> user_data_directory(const char* xdg_data_home, const char* home) {
    // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
    if (xdg_data_home && xdg_data_home[0] == '/') return std::string(xdg_data_home) + "/moxzel";
    if (home && *home) return std::string(home) + "/.local/share/moxzel";
    return std::nullopt;
}

std::optional<std::string> shipped_directory(const std::string& exe_path,
                                             const std::string& build_dir,
                                             const std::string& share_from_bin) {
    const fs::path exe = fs::path(exe_path).lexically_normal();
    if (lies_in(exe, fs::path(build_dir).lexically_normal())) return std::nullopt;
    // For /usr/bin/moxzel and ../share/moxzel this gives /usr/share/moxzel. An absolute
    // share_from_bin would replace the bin directory altogether.
    const fs::path shipped = (exe.parent_path() / share_from_bin).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(shipped, ec)) return std::nullopt;
    return shipped.string();
}

bool make_user_installation(const std::string& shipped_dir, const std::string& user_dir) {
    std::error_code ec;
    if (fs::is_directory(user_dir, ec)) return true;
    const fs::path user(user_dir);
    // The process id keeps two clients starting together out of each other's copy, and a sibling
    // name keeps the rename within one directory.
    const fs::path partial = user.string() + ".part-" + std::to_string(getpid());
    fs::create_directories(user.parent_path(), ec);
    if (!ec) fs::copy(shipped_dir, partial, fs::copy_options::recursive, ec);
    if (!ec) make_writable(partial, ec);
    // Renaming comes last, after the modes are widened, because the mere existence of user_dir
    // counts as a finished installation on later starts.
    if (!ec) fs::rename(partial, user, ec);
    if (ec) {
        // Cleanup has its own error code so that ec still holds the failure for the message.
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        // Another client starting at the same moment may have made it meanwhile.
        if (fs::is_directory(user_dir, ignored)) return true;
        std::fprintf(stderr, "moxzel: couldn't copy %s to %s: %s\n", shipped_dir.c_str(),
                     user_dir.c_str(), ec.message().c_str());
        return false;
    }
    trace_printf("Made your installation directory %s from %s\n", user_dir.c_str(),
                 shipped_dir.c_str());
    return true;
}

std::optional<std::string> installation_directory() {
    const char* env = std::getenv("MOXZEL_DIR");
    std::string dir = MOXZEL_DATA_DIR;
    if (env && *env) {
        dir = env;
    } else {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        std::optional<std::string> shipped =
            ec ? std::nullopt
               : shipped_directory(exe.string(), MOXZEL_BUILD_DIR, MOXZEL_SHARE_FROM_BIN);
        // Once a shipped directory is found, a failed copy ends the search; the compiled-in
        // directory is not tried instead.
        if (shipped) return user_installation(*shipped);
    }
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
    // A silent exit would leave a newcomer with no idea what is missing.
    std::fprintf(stderr,
                 "moxzel: installation directory %s does not exist "
                 "(set MOXZEL_DIR to the directory holding .moxzelrc)\n",
                 dir.c_str());
    return std::nullopt;
}
