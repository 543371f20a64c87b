// installation: where the configuration file and the world definition files live.
#pragma once

#include <optional>
#include <string>

// $MOXZEL_DIR when set and not empty, otherwise the data directory compiled into the build.
// Returns empty, after naming the missing path on standard error, when it is not a directory.
std::optional<std::string> installation_directory();
