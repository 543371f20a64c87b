// config: the configuration file (".moxzelrc") and the world definition files.
#pragma once

#include "world/world.h"

#include <string>
#include <string_view>
#include <vector>

class TokenReader;

// The effects of one configuration file, in file order.
struct Configuration {
    std::vector<std::string> addworld; // world definition file names
    std::string moxzel_home;           // empty: the default home path stands
};

// The table that collects addworld names holds this many; further names are refused.
inline constexpr size_t MAX_ADDWORLD = 2048;

// Never fails: unknown words are skipped, a keyword without its value is warned about.
void read_configuration(TokenReader& reader, Configuration& config);

// The keys of one world definition file; a key given twice keeps its last value.
struct WorldDefinition {
    std::string host;
    std::string port;
    std::string proxy_host;
    std::string proxy_port;
    std::string character;
    Password password;
    std::string url_base; // empty when the file has no url_base_a
};

void read_world_definition(TokenReader& reader, WorldDefinition& definition);

// "host_port" of the proxy when both proxy fields are set, else of the server.
std::string definition_cache_name(const WorldDefinition& definition);
