#include "world/config.h"

#include "base/trace.h"
#include "world/tokens.h"

#include <gtest/gtest.h>

namespace {

struct TraceCapture {
    std::string text;
    TraceCapture() {
        // The observer holds this object's address, so the capture must stay where it was made
        // until its destructor takes the observer away.
        set_trace_observer([this](std::string_view t) { text += t; });
    }
    ~TraceCapture() { set_trace_observer({}); }
};

Configuration configuration_of(std::string_view text, std::string* trace = nullptr) {
    // Installed before the reader is made, so that nothing traced during the reading is missed.
    TraceCapture capture;
    TokenReader reader("rc", text);
    Configuration config;
    read_configuration(reader, config);
    if (trace) *trace = capture.text;
    return config;
}

TEST(Configuration, AddworldNamesInFileOrder) {
    Configuration c = configuration_of("addworld a\naddworld b ; second\naddworld c\n");
    EXPECT_EQ(c.addworld, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(c.moxzel_home.empty());
}

TEST(Configuration, LogFileAndUnknownWordsAreSkippedSilently) {
    std::string trace;
    Configuration c =
        configuration_of("log_file wwwlib.log\nfrobnicate 12\nmoxzel_home /tmp/h\n", &trace);
    EXPECT_TRUE(c.addworld.empty());
    EXPECT_EQ(c.moxzel_home, "/tmp/h");
    EXPECT_EQ(trace, "");
}

TEST(Configuration, KeywordWithoutValueIsWarned) {
    std::string trace;
    configuration_of("addworld a\n\naddworld", &trace);
    EXPECT_EQ(trace, "Warning in file rc (line 2): world definition filename expected\n");
    configuration_of("moxzel_home ; none\n", &trace);
    EXPECT_EQ(trace, "Warning in file rc (line 1): moxzel home path expected\n");
}

TEST(Configuration, NamesBeyondTheTableAreRefused) {
    std::string text;
    // Writes one name more than the table holds. With room for 2048 names, w0 to w2047 are kept,
    // and w2048, which follows 2048 line feeds, gets the single warning.
    for (size_t i = 0; i <= MAX_ADDWORLD; ++i)
        text += "addworld w" + std::to_string(i) + "\n";
    std::string trace;
    Configuration c = configuration_of(text, &trace);
    EXPECT_EQ(c.addworld.size(), MAX_ADDWORLD);
    EXPECT_EQ(c.addworld.back(), "w2047");
    EXPECT_EQ(trace, "Warning in file rc (line 2048): too many worlds\n");
}

WorldDefinition definition_of(std::string_view text, std::string* trace = nullptr) {
    TraceCapture capture;
    TokenReader reader("def", text);
    WorldDefinition d;
    read_world_definition(reader, d);
    if (trace) *trace = capture.text;
    return d;
}

TEST(WorldDefinition, AllKeys) {
    std::string trace;
    WorldDefinition d = definition_of("host example.org port 4000\nproxy_host px proxy_port 81\n"
                                      "character Alice password s3cret\n"
                                      "url_base_a http://127.0.0.1:8000/m\nunknown word\n",
                                      &trace);
    EXPECT_EQ(d.host, "example.org");
    EXPECT_EQ(d.port, "4000");
    EXPECT_EQ(d.proxy_host, "px");
    EXPECT_EQ(d.proxy_port, "81");
    EXPECT_EQ(d.character, "Alice");
    EXPECT_EQ(d.password.reveal(), "s3cret");
    EXPECT_EQ(d.url_base, "http://127.0.0.1:8000/m");
    // The whole trace is compared, which also shows that the unknown words pass without a warning.
    EXPECT_EQ(trace, "handle_server: http://127.0.0.1:8000/m\n");
    EXPECT_EQ(trace.find("s3cret"), std::string::npos);
    // With both proxy fields given, the proxy names the cache, not example.org and 4000.
    EXPECT_EQ(definition_cache_name(d), "px_81");
}

TEST(WorldDefinition, HostAndPortOnly) {
    WorldDefinition d = definition_of("host h port 1\nport 2\n");
    EXPECT_EQ(d.port, "2") << "a key given twice keeps its last value";
    EXPECT_TRUE(d.character.empty());
    EXPECT_TRUE(d.password.empty());
    EXPECT_TRUE(d.url_base.empty());
    EXPECT_EQ(definition_cache_name(d), "h_2");
}

TEST(WorldDefinition, ProxyNeedsBothFieldsForTheCacheName) {
    WorldDefinition d = definition_of("host h port 1 proxy_host px\n");
    // A proxy host without a port is not enough, so the name falls back to host and port.
    EXPECT_EQ(definition_cache_name(d), "h_1");
}

TEST(WorldDefinition, MissingValuesAreWarnedAndReadingGoesOn) {
    struct Case {
        const char* text;
        const char* warning;
    } cases[] = {
        {"host", "Warning in file def (line 0): host name expected\n"},
        {"port\n", "Warning in file def (line 1): port number expected\n"},
        {"proxy_host", "Warning in file def (line 0): port number expected\n"},
        {"proxy_port", "Warning in file def (line 0): port number expected\n"},
        {"character", "Warning in file def (line 0): character name expected\n"},
        {"password ;x\n", "Warning in file def (line 1): password expected\n"},
        {"url_base_a", "Warning in file def (line 0): handle server url base expected\n"},
    };
    for (const Case& c : cases) {
        std::string trace;
        definition_of(c.text, &trace);
        EXPECT_EQ(trace, c.warning) << c.text;
    }
}

} // namespace
