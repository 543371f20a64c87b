// Tests of the graphics-protocol line splitting and number reading.
#include "net/gprot.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* line;
    GPROT_ERR result;
    const char* word;
    std::vector<std::string> args;
};

TEST(GprotSplit, CommandWordAndArguments) {
    const SplitCase cases[] = {
        {"pn 1 4", 0, "pn", {"1", "4"}},
        {"   oku   7  0  ", 0, "oku", {"7", "0"}},
        // Only the space separates: a tab is part of the argument.
        {"os 1\t2", 0, "os", {"1\t2"}},
        // Quotes group and are dropped: one argument of three characters.
        {"st \"a b\" c", 0, "st", {"a b", "c"}},
        // A backslash keeps the next character and is dropped; one at the end just goes.
        {"st a\\ b\\\"c d\\", 0, "st", {"a b\"c", "d"}},
        {"p\\n 1", 0, "pn", {"1"}},
        {"st \"\"", 0, "st", {""}},
        {"", 0, "", {}},
        // 16 characters is a word; 17 is too long.
        {"abcdefghijklmnop x", 0, "abcdefghijklmnop", {"x"}},
        {"abcdefghijklmnopq x", 2, "abcdefghijklmnopq", {}},
    };
    for (const auto& c : cases) {
        GprotArgs argv;
        std::string word;
        EXPECT_EQ(gprot_split_command(c.line, argv, word), c.result) << c.line;
        EXPECT_EQ(word, c.word) << c.line;
        if (c.result == 0) {
            EXPECT_EQ(argv, c.args) << c.line;
        }
    }
}

TEST(GprotSplit, TheLastAllowedArgumentIsTheRestAsItStands) {
    GprotArgs argv;
    gprot_split_args("a \"b c\" d\\ e  \"f g\"", argv, 3);
    EXPECT_EQ(argv, (GprotArgs{"a", "b c", "d\\ e  \"f g\""}));
    gprot_split_args("  only one  ", argv, 1);
    EXPECT_EQ(argv, (GprotArgs{"only one  "}));
    std::string many;
    for (int i = 1; i <= 22; ++i)
        many += std::to_string(i) + " ";
    gprot_split_args(many, argv, GPROT_MAX_ARGS);
    ASSERT_EQ(argv.size(), 20u);
    EXPECT_EQ(argv[19], "20 21 22 ");
}

TEST(GprotSplit, OcLinesKeepTheSpacesOfTheFifthArgument) {
    GprotArgs argv;
    std::string word;
    gprot_split_command("oc 5 0 0 1 room  a \"b\"|c\\|d  ", argv, word);
    EXPECT_EQ(word, "oc");
    // Quotes are ordinary characters; backslash escapes go; spaces stay.
    EXPECT_EQ(argv, (GprotArgs{"5", "0", "0", "1", "room  a \"b\"|c|d  "}));
    gprot_split_command("oc 1 2 3", argv, word);
    EXPECT_EQ(argv, (GprotArgs{"1", "2", "3"}));
    gprot_split_command("oc \"1 2\" 3 4 5", argv, word);
    EXPECT_EQ(argv, (GprotArgs{"\"1", "2\"", "3", "4", "5"}));
}

TEST(GprotNumbers, UnsignedMustParseWhole) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"4294967295", true, 4294967295u},
        {"4294967296", true, 4294967295u}, // out of range: the limit
        {"99999999999999999999999", true, 4294967295u},
        {"  12", true, 12},
        {"+7", true, 7},
        {"-1", true, 4294967295u}, // as a 32-bit strtoul reads it
        {"12a", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1 ", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(gprot_parse_unsigned(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(GprotNumbers, SignedMustParseWholeAndSaturate) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"-65536", true, -65536},
        {"2147483647", true, 2147483647},
        {"2147483648", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", true, INT32_MIN},
        {"-99999999999999999999", true, INT32_MIN},
        {"\t5", true, 5},
        {"5.0", false, 0},
        {"--5", false, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(gprot_parse_signed(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace
