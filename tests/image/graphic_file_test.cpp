/*
 * Exercises the entry points that work on whole picture files: the type check on the first bytes,
 * the reader that opens a path and hands the data on by type, and the texts printed for each error
 * code. The tables pair input bytes with the code they must give, and the files are written into a
 * Temp_dir that goes when the test ends. Records come back as raw pointers, so the tests hold them
 * in Graphic_file_ptr or free them with delete_graphic_file.
 */
#include "gif_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(GraphicFile, SniffsTheFirstBytes) {
    // Four bytes are too few even when they begin like a GIF, while "P6xyz" is a ppm although no
    // valid header follows: the check looks at the magic and leaves the rest to the reader.
    struct Case {
        Bytes bytes;
        Graphic_file_type expected;
    } cases[] = {
        {to_bytes("GIF8"), Graphic_file_type::too_short},
        {to_bytes(""), Graphic_file_type::too_short},
        {to_bytes("P6 1 1 255\n"), Graphic_file_type::ppm},
        {to_bytes("P6xyz"), Graphic_file_type::ppm},
        {to_bytes("GIF87b...."), Graphic_file_type::gif87},
        {to_bytes("GIF89a...."), Graphic_file_type::gif89},
        {to_bytes("P5 1 1 255\n"), Graphic_file_type::unknown},
        {to_bytes("\x89PNG\r\n"), Graphic_file_type::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sniff_graphic_file(c.bytes), c.expected);
}

TEST(GraphicFile, ReadGraphicFileDispatchesAndReportsCodes) {
    Temp_dir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        Texture_error expected;
    } cases[] = {
        {"four.gif", to_bytes("GIF8"), Texture_error::magic_length},
        {"gif87.gif", to_bytes("GIF87 and then no a"), Texture_error::not_gif},
        {"p5.ppm", to_bytes("P5 1 1 255\n\1"), Texture_error::unknown_format},
        {"ok.ppm", to_bytes("P6 1 1 255\n\1\2\3"), Texture_error::none},
        {"ok.gif",
         Gif_builder{}
             .header(1, 1, 0x80)
             .colours(grey_table(1))
             .image(1, 1, 2, {1})
             .trailer()
             .bytes,
         Texture_error::none},
    };
    for (const Case& c : cases) {
        // Starts from a code that no case expects, so a successful read passes only if
        // read_graphic_file itself writes none.
        Texture_error error = Texture_error::read_error;
        Graphic_file_ptr gf(read_graphic_file(dir.write(c.name, c.bytes), error));
        EXPECT_EQ(error, c.expected) << c.name;
        // A record comes back exactly when the code is none; a failure gives null.
        EXPECT_EQ(bool(gf), c.expected == Texture_error::none) << c.name;
    }
    Texture_error error{};
    EXPECT_FALSE(read_graphic_file(dir.file("missing.gif"), error));
    EXPECT_EQ(error, Texture_error::could_not_open);
    EXPECT_FALSE(read_graphic_file(dir.path.string(), error)) << "a directory";
    EXPECT_EQ(error, Texture_error::could_not_open);
}

TEST(GraphicFile, GifPathAppearsInItsTraceLine) {
    Temp_dir dir;
    Gif_builder g;
    g.header(1, 1, 0x80).colours(grey_table(1)).image(1, 1, 2, {1}).trailer();
    const std::string path = dir.write("pic.gif", g.bytes);
    // Must stand before the read, since only lines traced during its life are collected.
    Trace_capture trace;
    Texture_error error{};
    Graphic_file_ptr gf(read_graphic_file(path, error));
    ASSERT_TRUE(gf);
    EXPECT_NE(trace.text.find(path + " is 1x1, 1 bits per pixel, (2 colors).\n"),
              std::string::npos);
}

TEST(GraphicFile, NewRecordHasNoTransparency) {
    Graphic_file* gf = new_graphic_file();
    EXPECT_EQ(gf->transparent, -1);
    EXPECT_EQ(gf->palette, nullptr);
    EXPECT_EQ(gf->pixels, nullptr);
    delete_graphic_file(gf);
}

TEST(GraphicFile, ErrorTextsAreExact) {
    const char* texts[] = {
        "",
        "Could not open texture",
        "Unknown graphic file format",
        "Height of texture in not a power of two",
        "new_texture:  bad texture dimensions",
        "Magic length error reading texture",
        "Not a ppm file",
        "Bad ppm file",
        "Bad ppm width",
        "Bad ppm height",
        "Incomplete ppm data",
        "Graphic file read error.  Please contact vendor",
        "Not enough memory to read gif file",
        "GIF data read failed",
        "Not a GIF file",
        "Corrupt GIF file (bad screen descriptor)",
        "Corrupt GIF89a file",
        "Invalid GIF89 extension",
        "Corrupt GIF file (unblock)",
        "Corrupt GIF file (OutCount)!",
    };
    // The code doubles as the index into texts, so this pins the numbers of the first twenty
    // Texture_error values as well as their wording; a value inserted among them shifts the later
    // ones.
    for (int code = 0; code < 20; ++code) {
        // A fresh capture for each code keeps the text to one line, which the exact comparison
        // needs.
        Trace_capture trace;
        print_texture_error(Texture_error(code), "textures/wall.gif");
        EXPECT_EQ(trace.text, std::string("textures/wall.gif: ") + texts[code] + "\n") << code;
    }
}

} // namespace
