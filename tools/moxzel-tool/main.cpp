// moxzel-tool: companion command for world builders.
#include <cstdio>
#include <cstring>

static void print_help(FILE* out) {
    std::fputs("Usage: moxzel-tool COMMAND [ARGS...]\n"
               "\n"
               "Commands:\n"
               "  --help                 show this list\n",
               out);
}

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        print_help(stdout);
        return argc < 2 ? 1 : 0;
    }
    std::fprintf(stderr, "moxzel-tool: unknown command '%s'\n", argv[1]);
    print_help(stderr);
    return 1;
}
