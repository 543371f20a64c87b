/*
 * Pins down how world text is cut into words, numbers and line remainders, and how a bracketed
 * object address splits into fields. Each TokenReader case makes its calls in a fixed order,
 * because a read goes on from where the last one stopped and moves the line count along with it.
 * The address cases hand single words to parse_object_address and need no reader. The last case
 * listens through the trace observer, which outlives a call and so has to be put back.
 */
#include "world/tokens.h"

#include "base/trace.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenReader, WordsSkipBlanksAndComments) {
    TokenReader r("t", "  one\t; a comment; still\n two;three\n");
    std::string w;
    ASSERT_EQ(r.read_word(w), ReadStatus::ok);
    EXPECT_EQ(w, "one");
    // Lines count from 0 by the line feeds consumed so far; "one" ends at a tab, ahead of the
    // first of them.
    EXPECT_EQ(r.line_number(), 0);
    ASSERT_EQ(r.read_word(w), ReadStatus::ok);
    EXPECT_EQ(w, "two;three") << "a ';' inside a word belongs to the word";
    EXPECT_EQ(r.line_number(), 1);
    EXPECT_EQ(r.read_word(w), ReadStatus::end_of_file);
    // Looking for a third word consumes the last line feed, so the count moves on although the
    // read finds nothing.
    EXPECT_EQ(r.line_number(), 2);
}

TEST(TokenReader, WordEndIsLeftUnread) {
    TokenReader r("t", "word\nnext");
    std::string w;
    ASSERT_EQ(r.read_word(w), ReadStatus::ok);
    EXPECT_EQ(r.line_number(), 0);
    // Because the delimiter stays unread, a caller can still tell whether a word was the last on
    // its line.
    EXPECT_EQ(r.peek(), '\n');
}

TEST(TokenReader, WordOf255IsReadAnd256IsTooLong) {
    std::string w;
    std::string ok(255, 'a'), bad(256, 'b');
    TokenReader r1("t", ok);
    ASSERT_EQ(r1.read_word(w), ReadStatus::ok);
    EXPECT_EQ(w.size(), 255u);
    TokenReader r2("t", bad);
    EXPECT_EQ(r2.read_word(w), ReadStatus::error);
}

TEST(TokenReader, CarriageReturnBeforeLineFeedIsDropped) {
    TokenReader r("t", "a\r\nb\r\n");
    std::string w;
    ASSERT_EQ(r.read_word(w), ReadStatus::ok);
    EXPECT_EQ(w, "a");
    ASSERT_EQ(r.read_word(w), ReadStatus::ok);
    EXPECT_EQ(w, "b");
    EXPECT_EQ(r.line_number(), 1);
}

TEST(TokenReader, RestOfLineStopsAtCommentOrLineFeed) {
    TokenReader r("t", "   \n  [doortrigger gate] ; c\nnext");
    std::string text;
    ASSERT_EQ(r.read_rest_of_line(text), ReadStatus::ok);
    // The blank line and the leading blanks are skipped, but the blank before the ';' stays in the
    // text.
    EXPECT_EQ(text, "[doortrigger gate] ");
    EXPECT_EQ(r.peek(), ';');
    EXPECT_EQ(r.line_number(), 1);
    TokenReader eof("t", "  ; only a comment");
    EXPECT_EQ(eof.read_rest_of_line(text), ReadStatus::end_of_file);
}

TEST(TokenReader, FixedTruncatesTowardZero) {
    struct Case {
        const char* text;
        // The value is the number times 65536, so 1.5 gives 98304. -1e-6 comes to about -0.07 and
        // must give 0, where rounding down would give -1.
        fixed value;
    } cases[] = {{"1.5", 98304},   {"-2", -131072},     {"-1.5", -98304}, {"-1e-6", 0},
                 {"+0.25", 16384}, {"3e1", 30 * 65536}, {"1.5abc", 98304}};
    for (const Case& c : cases) {
        TokenReader r("t", c.text);
        fixed v = 0;
        ASSERT_EQ(r.read_fixed(v), ReadStatus::ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(TokenReader, NumbersReportEndAndNonNumbers) {
    fixed f;
    int32_t i;
    TokenReader a("t", " ; nothing\n");
    EXPECT_EQ(a.read_fixed(f), ReadStatus::end_of_file);
    TokenReader b("t", "abc");
    EXPECT_EQ(b.read_fixed(f), ReadStatus::error);
    std::string w;
    ASSERT_EQ(b.read_word(w), ReadStatus::ok) << "a failed number leaves its text unread";
    EXPECT_EQ(w, "abc");
    TokenReader c("t", "12abc -7");
    ASSERT_EQ(c.read_int(i), ReadStatus::ok);
    EXPECT_EQ(i, 12);
    // The first read stopped after 12 and left "abc", so this one fails there and never gets to
    // -7.
    EXPECT_EQ(c.read_int(i), ReadStatus::error);
    TokenReader d("t", "-7 99999999999");
    ASSERT_EQ(d.read_int(i), ReadStatus::ok);
    EXPECT_EQ(i, -7);
    ASSERT_EQ(d.read_int(i), ReadStatus::ok);
    // A number too large for 32 bits is held at the largest value; it neither wraps nor fails.
    EXPECT_EQ(i, INT32_MAX);
}

TEST(TokenReader, NumberOfAnyLengthIsReadWhole) {
    // One number is one field, however many digits it was written with.
    const std::string zeros(600, '0');
    // The reader views its text, which must outlive it.
    const std::string text = "1." + zeros + " " + zeros + "2.5 x";
    // Both numbers are over 600 characters long, far past the 255 a word may have. The first is
    // still 1.0 and the second 2.5, which is 163840.
    TokenReader f("t", text);
    fixed x = 0, y = 0;
    ASSERT_EQ(f.read_fixed(x), ReadStatus::ok);
    EXPECT_EQ(x, 65536);
    ASSERT_EQ(f.read_fixed(y), ReadStatus::ok);
    EXPECT_EQ(y, 163840);
    std::string w;
    ASSERT_EQ(f.read_word(w), ReadStatus::ok);
    EXPECT_EQ(w, "x");
    const std::string ints = zeros + "7 8";
    TokenReader i("t", ints);
    int32_t a = 0, b = 0;
    ASSERT_EQ(i.read_int(a), ReadStatus::ok);
    EXPECT_EQ(a, 7);
    ASSERT_EQ(i.read_int(b), ReadStatus::ok);
    EXPECT_EQ(b, 8);
}

TEST(ObjectAddress, AcceptedForms) {
    ObjectAddress a;
    ASSERT_TRUE(parse_object_address("[7]", a));
    EXPECT_EQ(a.fields, 1);
    EXPECT_EQ(a.index, 7);
    ASSERT_TRUE(parse_object_address("x[-2]y", a)) << "text around the brackets is ignored";
    EXPECT_EQ(a.index, -2);
    ASSERT_TRUE(parse_object_address("[3:doorway]", a));
    EXPECT_EQ(a.fields, 2);
    EXPECT_EQ(a.room, 3u);
    EXPECT_EQ(a.name, "doorway");
    EXPECT_TRUE(a.host.empty());
    ASSERT_TRUE(parse_object_address("[gateway:4000:3:doorway]", a));
    EXPECT_EQ(a.fields, 4);
    EXPECT_EQ(a.host, "gateway");
    EXPECT_EQ(a.port, 4000);
    EXPECT_EQ(a.room, 3u);
    EXPECT_EQ(a.name, "doorway");
    ASSERT_TRUE(parse_object_address("[WORLD:plaza:2:gate]", a));
    EXPECT_EQ(a.host, "WORLD");
    EXPECT_EQ(a.world, "plaza");
    // The same object held port 4000 from the address before, so 0 shows that a parse clears what
    // it does not set.
    EXPECT_EQ(a.port, 0);
    EXPECT_EQ(a.room, 2u);
    EXPECT_EQ(a.name, "gate");
    ASSERT_TRUE(parse_object_address("[3::doorway]", a)) << "a run of ':' is one separator";
    EXPECT_EQ(a.fields, 2);
    ASSERT_TRUE(parse_object_address("[h:1:2:n:extra]", a))
        << "fields after the fourth are ignored";
    EXPECT_EQ(a.name, "n");
}

TEST(ObjectAddress, RefusedForms) {
    // Since a run of ':' is one separator, "[WORLD::2:gate]" has three fields, which is no
    // accepted form. 4294967296 is one more than 32 unsigned bits can hold.
    const char* refused[] = {
        "[]",           "7",        "[3:]",      "[WORLD::2:gate]", "]7[",
        "[7",           "[7x]",     "[:3:door]", "[x:door]",        "[-3:door]",
        "[h:p:3:door]", "[h:1:3:]", "[h:1:x:n]", "[4294967296:n]"};
    for (const char* word : refused) {
        ObjectAddress a;
        EXPECT_FALSE(parse_object_address(word, a)) << word;
    }
}

TEST(TokenReader, WarningNamesFileAndLine) {
    std::string seen;
    set_trace_observer([&](std::string_view t) { seen += t; });
    TokenReader r("some/file", "a\nb\n");
    std::string w;
    r.read_word(w);
    r.read_word(w);
    r.warn("number expected");
    // The observer writes to seen by reference, so it is removed before seen goes out of scope.
    set_trace_observer({});
    EXPECT_EQ(seen, "Warning in file some/file (line 1): number expected\n");
}

} // namespace
