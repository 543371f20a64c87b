// installation: where the configuration file and the world definition files live.
#pragma once

#include <optional>
#include <string>

// $MOXZEL_DIR when set and not empty. Otherwise, for a client run from its build tree (or
// from anywhere but an installation), the data directory compiled into the build; for an
// installed client, the user's own copy of the shipped directory (user_data_directory),
// made on first start, so that nothing is ever written into the installation's share/.
// Returns empty, after naming the missing path on standard error, when it is not a directory.
std::optional<std::string> installation_directory();

// The user's installation directory: $XDG_DATA_HOME/moxzel when that is an absolute path,
// otherwise $HOME/.local/share/moxzel; empty when neither can be had. The arguments are the
// two variables' values, null when unset.
std::optional<std::string> user_data_directory(const char* xdg_data_home, const char* home);

// The shipped installation directory of an executable at exe_path, installed with its share/
// directory share_from_bin away from its bin/ directory: empty when the executable lies in
// build_dir (a build-tree run) or no such directory is there.
std::optional<std::string> shipped_directory(const std::string& exe_path,
                                             const std::string& build_dir,
                                             const std::string& share_from_bin);

// Makes user_dir a copy of shipped_dir unless user_dir already exists (the user's own files
// are never replaced). The copy is made beside it and renamed into place, so an interrupted
// first start leaves no half copy. False, with the reason on standard error, on failure.
bool make_user_installation(const std::string& shipped_dir, const std::string& user_dir);
