#include "shell/client.h"

int client_main(int, char**) { return 0; }
