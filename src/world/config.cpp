/*
 * Reads the configuration and the world definitions as a flat run of words, in which a known
 * keyword takes the word after it as its value. Both readers go on until the end of the file and
 * fill a record the caller owns, so a missing value costs a warning and leaves the field as it
 * was. The first compares keywords in code, the second looks them up in a table.
 */
#include "world/config.h"

#include "base/trace.h"
#include "world/tokens.h"

void read_configuration(TokenReader& reader, Configuration& config) {
    std::string word, value;
    while (true) {
        ReadStatus status = reader.read_word(word);
        if (status == ReadStatus::end_of_file) return;
        if (status != ReadStatus::ok) continue; // an overlong word is not a keyword
        if (word == "addworld") {
            // The next word is the value even if it is itself a keyword: "addworld moxzel_home x"
            // adds the name moxzel_home and then skips x. It is read before the size check, so a
            // refused name isn't taken for a keyword either.
            if (reader.read_word(value) != ReadStatus::ok) {
                reader.warn("world definition filename expected");
            } else if (config.addworld.size() == MAX_ADDWORLD) {
                // The name table is full; later names are refused rather than lost silently.
                reader.warn("too many worlds");
            } else {
                config.addworld.push_back(value);
            }
        } else if (word == "moxzel_home") {
            if (reader.read_word(value) != ReadStatus::ok)
                reader.warn("moxzel home path expected");
            else
                config.moxzel_home = value;
        }
        // log_file takes no value here; anything else is skipped without a message.
    }
}

namespace {
struct DefinitionKey {
    const char* key;
    // The password has a type of its own, which a pointer to a string member can't name; hence the
    // null.
    std::string WorldDefinition::*field; // nullptr for the password
    const char* missing;
};

const DefinitionKey definition_keys[] = {
    {"host", &WorldDefinition::host, "host name expected"},
    {"port", &WorldDefinition::port, "port number expected"},
    {"proxy_host", &WorldDefinition::proxy_host, "port number expected"},
    {"proxy_port", &WorldDefinition::proxy_port, "port number expected"},
    {"character", &WorldDefinition::character, "character name expected"},
    {"password", nullptr, "password expected"},
    {"url_base_a", &WorldDefinition::url_base, "handle server url base expected"},
};
} // namespace

void read_world_definition(TokenReader& reader, WorldDefinition& definition) {
    std::string word, value;
    while (true) {
        ReadStatus status = reader.read_word(word);
        if (status == ReadStatus::end_of_file) return;
        if (status != ReadStatus::ok) continue;
        for (const DefinitionKey& k : definition_keys) {
            if (word != k.key) continue;
            if (reader.read_word(value) != ReadStatus::ok) {
                reader.warn(k.missing);
            } else if (!k.field) {
                definition.password = Password(value);
            } else {
                definition.*k.field = value;
                if (k.field == &WorldDefinition::url_base)
                    trace_printf("handle_server: %s\n", value.c_str());
            }
            break;
        }
    }
}

std::string definition_cache_name(const WorldDefinition& d) {
    // Half a proxy doesn't count: host h, port 23 and a proxy_host without proxy_port give "h_23".
    if (!d.proxy_host.empty() && !d.proxy_port.empty()) return d.proxy_host + "_" + d.proxy_port;
    return d.host + "_" + d.port;
}
