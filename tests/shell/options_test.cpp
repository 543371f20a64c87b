#include "shell/client.h"
#include "shell/options.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

OptionsResult parse(std::vector<const char*> args) {
    args.insert(args.begin(), "moxzel");
    return parse_client_options(static_cast<int>(args.size()), args.data());
}

TEST(Options, NoArgumentsGiveTheDefaults) {
    OptionsResult r = parse({});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.options.width, 320);
    EXPECT_EQ(r.options.height, 200);
    EXPECT_FALSE(r.options.double_size);
    EXPECT_EQ(r.options.config_name, "");
    EXPECT_EQ(r.options.start_world_name, "");
    EXPECT_DOUBLE_EQ(r.options.input_interval, 0.1);
    EXPECT_EQ(r.options.frame_cap, 120);
    EXPECT_FALSE(r.help);
}

TEST(Options, EachOptionSetsItsValue) {
    OptionsResult r = parse({"-b", "-w", "640", "-h", "480", "-c", "alpha", "-i", "my.rc"});
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_TRUE(r.options.double_size);
    EXPECT_EQ(r.options.width, 640);
    EXPECT_EQ(r.options.height, 480);
    EXPECT_EQ(r.options.start_world_name, "alpha");
    EXPECT_EQ(r.options.config_name, "my.rc");
}

TEST(Options, OnlyTheSecondCharacterSelects) {
    OptionsResult r = parse({"-width", "100", "-bigger"});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.options.width, 100);
    EXPECT_TRUE(r.options.double_size);
}

TEST(Options, SamplesPerSecond) {
    struct Case {
        const char* value;
        double interval;
    } cases[] = {
        {"0", 0.1},   // 0 means 10
        {"4", 0.25},  //
        {"20", 0.05}, //
        {"abc", 0.1}, // not a number reads as 0
        {"5x", 0.2},  // the conversion stops at the first non-digit
        {"-5", 0.1},  // no rate a second: not a sample every frame
    };
    for (const Case& c : cases) {
        OptionsResult r = parse({"-s", c.value});
        ASSERT_FALSE(r.error) << c.value;
        EXPECT_DOUBLE_EQ(r.options.input_interval, c.interval) << c.value;
    }
}

TEST(Options, FrameCap) {
    struct Case {
        const char* value;
        int cap;
    } cases[] = {{"30", 30}, {"0", 0}, {"1", 1}, {"10000", 10000}, {"120", 120}};
    for (const Case& c : cases) {
        OptionsResult r = parse({"-f", c.value});
        ASSERT_FALSE(r.error) << c.value;
        EXPECT_EQ(r.options.frame_cap, c.cap) << c.value;
    }
}

TEST(Options, Help) {
    struct Case {
        std::vector<const char*> args;
        bool help;
    } cases[] = {
        {{"--help"}, true},        {{"-?"}, true}, {{"-b", "--help"}, true},
        {{"--help", "-z"}, true},  // help comes first, the rest is not read
        {{"-z", "--help"}, false}, // an error before it wins
        {{"--helpful"}, false},    // not help: refused as an unknown option
        {{"-h", "--help"}, false}, // the value of -h, refused as a height
    };
    for (const Case& c : cases) {
        OptionsResult r = parse(c.args);
        EXPECT_EQ(r.help, c.help) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(bool(r.error), !c.help) << c.args[0];
    }
}

TEST(Options, RefusedCommandLines) {
    std::vector<std::vector<const char*>> cases = {
        {"-w"},                // value missing at the end
        {"-b", "-h"},          //
        {"-z"},                // unknown option
        {"-"},                 // a lone dash
        {"stray"},             // not an option
        {"-w", "0"},           // sizes that cannot be drawn
        {"-w", "-5"},          //
        {"-h", "4097"},        //
        {"-h", "tall"},        // reads as 0
        {"-w", "99999999999"}, // beyond the int range
        {"-f"},                // frame rates: missing,
        {"-f", "-1"},          // negative,
        {"-f", "abc"},         // not a number,
        {"-f", "30x"},         // trailing junk,
        {"-f", ""},            // empty,
        {"-f", "10001"},       // beyond the largest cap
        {"--frames"},          // a long option that is not --help
    };
    for (const auto& args : cases) {
        OptionsResult r = parse(args);
        EXPECT_TRUE(r.error) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}

TEST(Options, SizeLimitsAreInclusive) {
    OptionsResult r = parse({"-w", "1", "-h", "4096"});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.options.width, 1);
    EXPECT_EQ(r.options.height, 4096);
}

TEST(Options, TheUsageLineNamesEveryOption) {
    const std::string line = usage_line("moxzel");
    EXPECT_EQ(line.rfind("Usage: moxzel [-b] [-w width] [-h height]", 0), 0u) << line;
    for (const char* option : {"-b", "-c", "-f", "-h", "-i", "-s", "-w", "--help"})
        EXPECT_NE(line.find(std::string("[") + option), std::string::npos) << option;
}

TEST(OptionsDeathTest, UsageEndsWithStatus1) {
    EXPECT_EXIT(usage("moxzel"), testing::ExitedWithCode(1),
                "Usage: moxzel \\[-b\\] \\[-w width\\] \\[-h height\\] \\[-c world\\]");
}

TEST(OptionsDeathTest, HelpGoesToStandardOutputWithStatus0) {
    EXPECT_EXIT(
        {
            // Standard output goes where the death test reads standard error, and standard
            // error nowhere: the text matches only if it was written to standard output.
            int matched = dup(2);
            int nowhere = open("/dev/null", O_WRONLY);
            dup2(nowhere, 2);
            dup2(matched, 1);
            print_help("moxzel");
        },
        testing::ExitedWithCode(0), "Usage: moxzel(.|\n)*-f fps(.|\n)*F12");
}

TEST(OptionsDeathTest, ClientOptionsEndThroughUsage) {
    const char* last_w[] = {"moxzel", "-w", nullptr};
    EXPECT_EXIT(client_options(2, const_cast<char**>(last_w)), testing::ExitedWithCode(1),
                "needs a value(.|\n)*Usage: moxzel");
    const char* unknown[] = {"moxzel", "-z", nullptr};
    EXPECT_EXIT(client_options(2, const_cast<char**>(unknown)), testing::ExitedWithCode(1),
                "unknown option '-z'(.|\n)*Usage: moxzel");
    const char* zero[] = {"moxzel", "-h", "0", nullptr};
    EXPECT_EXIT(client_options(3, const_cast<char**>(zero)), testing::ExitedWithCode(1),
                "height '0' is not between 1 and 4096(.|\n)*Usage: moxzel");
}

} // namespace
