// The configuration file and world definition readers. The first byte picks the reader.
#include "fuzz_support.h"
#include "world/config.h"
#include "world/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_universe(); // only for the quiet trace
    TokenReader reader(data[0] & 1 ? "fuzz.world" : ".moxzelrc", fuzz_text(data + 1, size - 1));
    if (data[0] & 1) {
        WorldDefinition definition;
        read_world_definition(reader, definition);
        definition_cache_name(definition);
    } else {
        Configuration config;
        read_configuration(reader, config);
    }
    return 0;
}
