#include "wire.h"

#include "net/gprot.h"
#include "net/oc_data.h"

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

TEST(WireNumbers, TruncateTowardZeroWithinRange) {
    EXPECT_EQ(to_wire(-1.5), -98304);
    EXPECT_EQ(to_wire(-1e-6), 0);
    EXPECT_EQ(to_wire(1e12), INT32_MAX);
    EXPECT_EQ(to_wire(-1e12), INT32_MIN);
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

namespace {

// The client's own splitter and description parser, on a line the server made.
std::string client_reads(const std::string& line, std::string& type) {
    GprotArgs argv;
    std::string word;
    EXPECT_EQ(gprot_split_command(line, argv, word), GPROT_DONE);
    EXPECT_EQ(word, "oc");
    EXPECT_EQ(argv.size(), 5u);
    Oc* oc = new_oc(1);
    oc->data.description = argv.size() == 5 ? argv[4] : "";
    EXPECT_EQ(parse_oc_data(oc), 0);
    auto& params = std::get<OcObjectCreate>(oc->data.params);
    type = params.objtype;
    std::string file = params.objfile.value_or("");
    delete_oc(oc);
    return file;
}

TEST(EncodeDescription, TheClientReadsBackTheFile) {
    for (std::string_view file : {
             std::string_view("texture a a\\b.gif\nvertex 1 2\n"), // backslashes stay
             std::string_view("  vertex 0 0\n\tregion 0 10 a a  ; two  spaces\n"),
             std::string_view("vertex \"quoted\" 1\n"),
         }) {
        std::string problem;
        std::optional<std::string> text = encode_description(file, problem);
        ASSERT_TRUE(text);
        std::string type;
        std::string read = client_reads(make_description_line(3, "room", &*text), type);
        EXPECT_EQ(type, "room");
        // The spaces before the first word are the only thing lost, and are only blanks.
        size_t first = file.find_first_not_of(' ');
        EXPECT_EQ(read, file.substr(first));
    }
}

TEST(EncodeDescription, LeadingLinesOfBlanksAreDroppedLikeEmptyOnes) {
    // The client drops the spaces before the text, and a '|' that then starts it would stay
    // a character, gluing itself to the first word.
    struct Case {
        std::string_view file, read;
    };
    for (Case c : {
             Case{" \nvertex 0 0\n", "vertex 0 0\n"},
             Case{"   \n  \n\nvertex 0 0\n", "vertex 0 0\n"},
             Case{"\t\nvertex 0 0\n", "\t\nvertex 0 0\n"}, // a tab is no separator
         }) {
        std::string problem;
        std::optional<std::string> text = encode_description(c.file, problem);
        ASSERT_TRUE(text);
        std::string type;
        EXPECT_EQ(client_reads(make_description_line(3, "room", &*text), type), c.read) << c.file;
    }
}

} // namespace
