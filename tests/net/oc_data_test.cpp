// Tests of object descriptions: parsing and writing each kind, lines and request strings.
#include "net/oc_data.h"

#include "net/gprot.h"

#include <gtest/gtest.h>

namespace {

// A received record of the kind with the text as it came in the "oc" line.
Oc* received(oc_datatype kind, const char* text) {
    // The caller owns the returned record and must pass it to delete_oc; references taken into its
    // parameters end with it.
    Oc* oc = new_oc(kind);
    // A null text leaves the description absent, which is not the same as an empty one: for kind 1
    // an empty text is rejected with 4, while an absent one parses to 0 and sets no parameters.
    if (text) oc->data.description = text;
    return oc;
}

TEST(OcData, KindOneKeepsTheRestOfTheTextAsTheFile) {
    // The first word becomes the type, and the rest is kept as it stands apart from the bars, so
    // the two spaces before "region" survive.
    Oc* oc = received(1, "room vertex 0 0|vertex 1 0|  region  0 1");
    EXPECT_EQ(parse_oc_data(oc), 0);
    auto& p = std::get<OcObjectCreate>(oc->data.params);
    EXPECT_EQ(p.objtype, "room");
    ASSERT_TRUE(p.objfile);
    EXPECT_EQ(*p.objfile, "vertex 0 0\nvertex 1 0\n  region  0 1");
    delete_oc(oc);

    // With nothing after the type the file stays absent rather than becoming an empty string.
    oc = received(1, "avatar");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(std::get<OcObjectCreate>(oc->data.params).objtype, "avatar");
    EXPECT_FALSE(std::get<OcObjectCreate>(oc->data.params).objfile);
    delete_oc(oc);

    // A leading '|' of the file stays; the later ones become line feeds.
    oc = received(1, "thing |0 a.gif|1 b.gif");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(*std::get<OcObjectCreate>(oc->data.params).objfile, "|0 a.gif\n1 b.gif");
    delete_oc(oc);
}

TEST(OcData, ReplaceNewlinesSparesOnlyTheFirstCharacter) {
    // The bar at index 0 stays, and those at 1, 3 and 5 turn into line feeds.
    std::string s = "||a|b|";
    replace_newlines(s);
    EXPECT_EQ(s, "|\na\nb\n");
    // An empty string has no first character to spare, so it must come back unchanged.
    std::string empty;
    replace_newlines(empty);
    EXPECT_EQ(empty, "");
}

TEST(OcData, EveryKindParsesItsFields) {
    // An angle is read leniently: the sign and digits are taken and reading stops at the "x". Room
    // numbers are strict, as "4y" fails for kind 5 in the table of malformed texts.
    Oc* oc = received(2, "-90x");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(std::get<OcFacing>(oc->data.params).angle, -90);
    delete_oc(oc);

    oc = received(2, "north");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(std::get<OcFacing>(oc->data.params).angle, 0); // no digits give 0
    delete_oc(oc);

    oc = received(5, "door 3 4");
    EXPECT_EQ(parse_oc_data(oc), 0);
    auto& e = std::get<OcExitRequest>(oc->data.params);
    EXPECT_EQ(e.name, "door");
    EXPECT_EQ(e.source_roomid, 3u);
    EXPECT_EQ(e.dest_roomid, 4u);
    delete_oc(oc);

    oc = received(7, "45 http://m/x.gif");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(std::get<OcFacingEdit>(oc->data.params).angle, 45);
    EXPECT_EQ(std::get<OcFacingEdit>(oc->data.params).url, "http://m/x.gif");
    delete_oc(oc);

    // Checking the last number is enough to show the split: it is 2 only if both words and the
    // first number before it were taken as one field each.
    oc = received(8, "a b 1 2");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(std::get<OcKind8>(oc->data.params).number2, 2u);
    delete_oc(oc);

    // Kind 9 takes the whole text; kind 11 only its first word unless quoted.
    oc = received(9, "0 a.gif 1 b.gif");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(std::get<OcDrawingInfo>(oc->data.params).info, "0 a.gif 1 b.gif");
    delete_oc(oc);
    oc = received(11, "a tall red box");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(std::get<OcDescriptionText>(oc->data.params).description, "a");
    delete_oc(oc);
    // The quotes group the two words and are themselves dropped; "box" after the closing quote is
    // ignored.
    oc = received(11, "\"a tall\" box");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(std::get<OcDescriptionText>(oc->data.params).description, "a tall");
    delete_oc(oc);
}

TEST(OcData, MalformedTextsAreRejected) {
    struct Case {
        oc_datatype kind;
        const char* text;
    };
    // These texts lack a field, hold blanks only, or have a number that is not digits to its end.
    // For example, kind 5 needs a name and two numbers, so "door 3" is one field short.
    const Case cases[] = {
        {1, ""},      {1, "   "}, {3, "robot"}, {5, "door 3"},  {5, "door x 4"}, {5, "door 3 4y"},
        {6, "thing"}, {7, "45"},  {8, "a b 1"}, {8, "a b 1 -"}, {10, ""},        {12, " "},
    };
    for (const auto& c : cases) {
        Oc* oc = received(c.kind, c.text);
        EXPECT_EQ(parse_oc_data(oc), 4) << c.kind << " " << c.text;
        // A rejected text must leave the variant empty, so that no half-read record, such as a
        // name without its room numbers, can be taken for a complete one.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(oc->data.params));
        delete_oc(oc);
    }
}

TEST(OcData, NothingToParseIsNoError) {
    Oc* oc = received(13, "anything at all");
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(oc->data.params));
    EXPECT_EQ(unparse_oc_data(oc), 0); // the description exists already
    delete_oc(oc);

    // With neither a text nor parameters there is nothing to write from, so writing reports 4 and
    // leaves the description absent.
    oc = received(13, nullptr);
    EXPECT_EQ(unparse_oc_data(oc), 4);
    EXPECT_FALSE(oc->data.description);
    delete_oc(oc);

    oc = received(1, nullptr);
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(oc->data.params));
    delete_oc(oc);
}

TEST(OcData, ParseDoesNothingWhenTheParametersExist) {
    Oc* oc = received(4, "kitchen");
    // The parameters are set by hand to differ from the text; had the text been parsed again, the
    // name would be "kitchen".
    oc->data.params = OcRoomRequest{"hall"};
    EXPECT_EQ(parse_oc_data(oc), 0);
    EXPECT_EQ(std::get<OcRoomRequest>(oc->data.params).name, "hall");
    delete_oc(oc);
}

TEST(OcData, WrittenTextsReadBackTheSame) {
    Oc* oc = new_oc(5);
    // 4294967295 is the largest 32-bit room number; written or read as a signed value it would
    // come back as -1 or fail.
    oc->data.params = OcExitRequest{"gate", 4294967295u, 2};
    EXPECT_EQ(unparse_oc_data(oc), 0);
    EXPECT_EQ(*oc->data.description, "gate 4294967295 2");
    Oc* back = received(5, oc->data.description->c_str());
    EXPECT_EQ(parse_oc_data(back), 0);
    EXPECT_EQ(std::get<OcExitRequest>(back->data.params).source_roomid, 4294967295u);
    delete_oc(back);
    delete_oc(oc);
}

// A description file travels on one line, each line break written as '|'; written raw, its
// later lines reached the server as lines of their own.
TEST(OcData, AFileIsWrittenOnOneLine) {
    const std::string file = "vertex 0 0\nvertex 8 0\nvertex 0 8";
    const std::string line = make_object_create_string(5, "room", file);
    EXPECT_EQ(line, "oc 5 0 0 1 room vertex 0 0|vertex 8 0|vertex 0 8");
    // Skips the 11 characters up to and including the space after the kind, leaving "room vertex 0
    // 0|..." as the description a receiver would store.
    Oc* back = received(1, line.c_str() + std::string("oc 5 0 0 1 ").size());
    EXPECT_EQ(parse_oc_data(back), 0);
    EXPECT_EQ(std::get<OcObjectCreate>(back->data.params).objfile, file);
    delete_oc(back);
}

// A request's line read as its receiver reads it: the line's own splitter, then the kind's.
Oc* read_line(const std::string& line) {
    // The splitter takes the command word off and leaves five arguments, the last being the
    // untouched rest of the line. From "oc 0 0 0 5 gate 3 4" come argv[3] "5" and argv[4] "gate 3
    // 4".
    GprotArgs argv;
    std::string word;
    EXPECT_EQ(gprot_split_command(line, argv, word), 0);
    EXPECT_EQ(word, "oc");
    EXPECT_EQ(argv.size(), 5u) << line;
    uint32_t kind = 0;
    // A failed EXPECT does not leave the function, so the size is tested before each index; a
    // short line then yields kind 0 instead of a read past the end.
    EXPECT_TRUE(argv.size() > 3 && gprot_parse_unsigned(argv[3], kind)) << line;
    Oc* oc = new_oc(kind);
    if (argv.size() > 4) oc->data.description = argv[4];
    EXPECT_EQ(parse_oc_data(oc), 0) << line;
    return oc;
}

// Names with spaces, quotes or backslashes, or empty ones, arrive as they were given; written
// bare, a room "big hall" was asked for as "big", and an exit's later fields slid into its name.
TEST(OcData, RequestFieldsReadBackAsGiven) {
    // Each name breaks plain splitting at spaces in its own way: an inner space, quotes, a
    // backslash, no characters at all, and a leading space.
    const std::string odd[] = {"big hall", "say \"hi\"", "back\\slash", "", " lead"};
    for (const std::string& name : odd) {
        Oc* oc = read_line(make_room_request_string(name));
        EXPECT_EQ(std::get<OcRoomRequest>(oc->data.params).name, name);
        delete_oc(oc);
        oc = read_line(make_exit_request_string(name, 3, 4));
        auto& e = std::get<OcExitRequest>(oc->data.params);
        EXPECT_EQ(e.name, name);
        EXPECT_EQ(e.source_roomid, 3u);
        EXPECT_EQ(e.dest_roomid, 4u);
        delete_oc(oc);
        // The password differs from the name, so swapped fields would show.
        oc = read_line(make_robot_request_string(name, name + " pw"));
        EXPECT_EQ(std::get<OcRobotRequest>(oc->data.params).name, name);
        EXPECT_EQ(std::get<OcRobotRequest>(oc->data.params).password, name + " pw");
        delete_oc(oc);
        oc = read_line(make_object_request_string(name, name));
        EXPECT_EQ(std::get<OcObjectRequest>(oc->data.params).superclass, name);
        EXPECT_EQ(std::get<OcObjectRequest>(oc->data.params).name, name);
        delete_oc(oc);
        oc = read_line(make_facing_edit_string(9, 0, 0, 45, name));
        EXPECT_EQ(std::get<OcFacingEdit>(oc->data.params).url, name);
        delete_oc(oc);
    }
    // A file's text takes another path than the quoted fields: its backslash must come back single
    // and its line break must survive the trip as a bar.
    Oc* oc = read_line(make_object_create_string(5, "room", "a \\ b\nc"));
    EXPECT_EQ(std::get<OcObjectCreate>(oc->data.params).objfile, "a \\ b\nc");
    delete_oc(oc);
}

TEST(OcData, LinesAndRequestStrings) {
    // After "oc" come three numbers, the kind and the kind's own fields. Requests put 0 in all
    // three numbers, and words without special characters are written without quotes.
    EXPECT_EQ(make_room_request_string("hall"), "oc 0 0 0 4 hall");
    EXPECT_EQ(make_robot_request_string("robo", "pw"), "oc 0 0 0 3 robo pw");
    EXPECT_EQ(make_exit_request_string("gate", 3, 4), "oc 0 0 0 5 gate 3 4");
    EXPECT_EQ(make_object_request_string("thing", "box"), "oc 0 0 0 6 thing box");
    EXPECT_EQ(make_facing_edit_string(9, 1, 2, -45, "http://m/a.gif"),
              "oc 9 1 2 7 -45 http://m/a.gif");
    EXPECT_EQ(make_facing_string(9, 1, 2, 90), "oc 9 1 2 2 90");
    EXPECT_EQ(make_object_create_string(12, "avatar", "0 a.gif"), "oc 12 0 0 1 avatar 0 a.gif");

    Oc* oc = new_oc(13);
    // With no description the line ends at the kind, without a trailing space.
    oc->objid = 4294967295u;
    EXPECT_EQ(make_oc_line(oc), "oc 4294967295 0 0 13");
    delete_oc(oc);
}

TEST(OcData, ReportBuilders) {
    // The first argument counts the fields after the command word: 12 gives the number, a 0 and
    // all ten values, 5 only the first three values, 2 none. Values are scaled by 65536 and cut to
    // integers, so -0.5 becomes -32768 and 3.14159 becomes 205887.
    EXPECT_EQ(build_object_update(12, 7, 1.0, 2.0, -0.5, 3.14159, 0, 0, 0, 0, 0, 0),
              "oku 7 0 65536 131072 -32768 205887 0 0 0 0 0 0");
    EXPECT_EQ(build_object_update(2, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "oku 7 0");
    EXPECT_EQ(build_object_update(5, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10),
              "oku 7 0 65536 131072 196608");
    // Truncation toward zero.
    EXPECT_EQ(build_push_report("oi", 5, 1, -1e-6, 0.5, -1.5, 0), "oi 1 0 0 32768 -98304");
    // A count of 6 adds the last argument, which is written unscaled as 9.
    EXPECT_EQ(build_push_report("ot", 6, 1, 1, 0, 0, 9), "ot 1 0 65536 0 0 9");
}

} // namespace
