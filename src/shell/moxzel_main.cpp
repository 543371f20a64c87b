// moxzel: the client's process entry.
#include "shell/client.h"

int main(int argc, char** argv) {
    return client_main(argc, argv);
}
