// add_account: moxzel-tool add-account WORLD_DIR NAME, an account for a world server.
#include "command.h"

#include "accounts.h"

#include <cstdio>

namespace {

int run_add_account(int argc, char** argv) {
    // The count includes argv[0], so exactly two arguments follow it: the world directory and the
    // account name.
    if (argc != 3) {
        std::fputs("Usage: moxzel-tool add-account WORLD_DIR NAME  (password on stdin)\n", stderr);
        return 1;
    }
    Secret password;
    std::string error;
    uint32_t avatar = 0;
    // The order matters: add_account runs only once a password has been read, and whichever call
    // fails leaves its reason in error for the message below.
    if (!read_new_password(password, error) ||
        add_account(argv[1], argv[2], password, error, avatar) != 0) {
        std::fprintf(stderr, "moxzel-tool add-account: %s\n", error.c_str());
        return 1;
    }
    std::printf("account %s has avatar %u\n", argv[2], avatar);
    return 0;
}

// Constructing this object during static initialisation registers the command, so nothing here has
// to call it by name.
const ToolCommandRegistrar registrar{{"add-account", "add-account WORLD_DIR NAME",
                                      "add or change a world server account (password on stdin)",
                                      run_add_account}};

} // namespace
