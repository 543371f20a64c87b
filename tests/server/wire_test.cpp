#include "wire.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> lines_of(std::string_view bytes) {
    LineCutter cutter;
    cutter.append(bytes);
    std::vector<std::string> lines;
    std::string line;
    while (cutter.next_line(line))
        lines.push_back(line);
    return lines;
}

TEST(LineCutter, CutsAsTheClientDoes) {
    // A carriage return ends the text; what follows it up to the line feed is dropped.
    EXPECT_EQ(lines_of("pn 1 4\nos 1\r\nor 5\rjunk\n"),
              (std::vector<std::string>{"pn 1 4", "os 1", "or 5"}));
    // A carriage return alone does not end a line.
    EXPECT_TRUE(lines_of("st\r").empty());
}

TEST(LineCutter, KeepsAnUnfinishedLineForTheNextRead) {
    LineCutter cutter;
    std::string line;
    cutter.append("connect vis");
    EXPECT_FALSE(cutter.next_line(line));
    cutter.append("itor pw\npn");
    ASSERT_TRUE(cutter.next_line(line));
    EXPECT_EQ(line, "connect visitor pw");
    EXPECT_FALSE(cutter.next_line(line));
    EXPECT_EQ(cutter.buffered(), 2u);
}

TEST(LineCutter, AnUnfinishedLineLongerThanTheLimitOverflows) {
    LineCutter cutter(8);
    cutter.append("12345678");
    EXPECT_FALSE(cutter.overflowed());
    cutter.append("9");
    EXPECT_TRUE(cutter.overflowed());
}

TEST(SplitWords, OnlySpacesSeparate) {
    EXPECT_EQ(split_words("  oi 1  0\t2 "), (std::vector<std::string>{"oi", "1", "0\t2"}));
    EXPECT_TRUE(split_words("   ").empty());
}

TEST(WireNumbers, WholeArgumentsOnly) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    for (Case c : {Case{"12", true, 12}, Case{" 7", true, 7}, Case{"99999999999", true, UINT32_MAX},
                   Case{"12a", false, 0}, Case{"", false, 0}, Case{"-1", false, 0}}) {
        uint32_t v = 0;
        EXPECT_EQ(parse_unsigned(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    int32_t s = 0;
    EXPECT_TRUE(parse_signed("-65536", s));
    EXPECT_EQ(s, -65536);
    EXPECT_TRUE(parse_signed("-99999999999", s));
    EXPECT_EQ(s, INT32_MIN);
    EXPECT_EQ(to_wire(-1.5), -98304);
    EXPECT_EQ(to_wire(-1e-6), 0);
    EXPECT_EQ(to_wire(1e12), INT32_MAX);
}

TEST(EncodeDescription, LineBreaksTravelAsBars) {
    struct Case {
        std::string_view file, text;
    };
    for (Case c : {
             Case{"vertex 0 0\nvertex 1 0\n", "vertex 0 0|vertex 1 0|"},
             Case{"a\r\nb\r\n", "a|b|"},  // CRLF files read as plain line feeds
             Case{"a\rb", "a|b"},         // a lone carriage return is a line break
             Case{"\n\n; c\nx", "; c|x"}, // a leading '|' would stay a character
             Case{"texture a a\\b.gif", "texture a a\\\\b.gif"}, // one level is unescaped
         }) {
        std::string problem;
        std::optional<std::string> text = encode_description(c.file, problem);
        ASSERT_TRUE(text) << c.file;
        EXPECT_EQ(*text, c.text);
        EXPECT_EQ(problem, "");
    }
}

TEST(EncodeDescription, RefusesWhatCannotTravel) {
    std::string problem;
    EXPECT_FALSE(encode_description(std::string_view("a\0b", 3), problem));
    EXPECT_NE(problem, "");
    EXPECT_FALSE(encode_description(std::string(MAX_LINE_BYTES, 'x'), problem));
    EXPECT_NE(problem, "");
    // A '|' travels, but the client will cut the line there: the operator is told.
    EXPECT_TRUE(encode_description("; a|b\n", problem));
    EXPECT_NE(problem, "");
}

TEST(DescriptionLine, WithAndWithoutText) {
    std::string text = "vertex 0 0|";
    EXPECT_EQ(make_description_line(12, "room", &text), "oc 12 0 0 1 room vertex 0 0|");
    EXPECT_EQ(make_description_line(1000, "avatar", nullptr), "oc 1000 0 0 1 avatar");
}

} // namespace
