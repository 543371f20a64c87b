// Cross-check of the readers against ImageMagick: pictures made by convert at test time are
// decoded by both and compared pixel by pixel.
#include "gif_builder.h"
#include "image/pam.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool have_convert() {
    // The shell's command -v exits with 0 only if it finds the program.
    return std::system("command -v convert >/dev/null 2>&1") == 0;
}

bool run(const std::string& command) {
    // The command goes through the shell, which is why the quoted options in the table work. The
    // redirection added at the end silences both output streams.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes read_file(const std::string& path) {
    // Binary mode keeps every byte as it is on disk; a file that can't be opened gives an empty
    // result.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sizes start at 0, so a header without one of the keys can't match a raster that holds bytes.
struct Pam {
    int width = 0, height = 0, depth = 0;
    Bytes tuples;
};

// A PAM file: header lines "KEY value" up to ENDHDR, then the raster.
bool parse_pam(const Bytes& bytes, Pam& pam) {
    std::string text(bytes.begin(), bytes.end());
    size_t end = text.find("ENDHDR\n");
    if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) return false;
    // Skips the three bytes of "P7\n" and stops just before ENDHDR, so the loop below sees key and
    // value pairs alone.
    std::istringstream header(text.substr(3, end - 3));
    std::string key;
    int value;
    while (header >> key) {
        // The value of TUPLTYPE is a word such as RGB_ALPHA. Reading it into an int would put the
        // stream into its failed state and end the loop before later keys.
        if (key == "TUPLTYPE") {
            header >> key;
            continue;
        }
        // Keys that are not kept, such as MAXVAL, still have their number read here, so the next
        // word is a key again.
        header >> value;
        if (key == "WIDTH") pam.width = value;
        if (key == "HEIGHT") pam.height = value;
        if (key == "DEPTH") pam.depth = value;
    }
    // The 7 is the length of "ENDHDR\n"; the raster begins right behind it.
    pam.tuples.assign(bytes.begin() + long(end + 7), bytes.end());
    // Counts one byte per sample: a 13 x 7 picture of depth 4 needs exactly 364 bytes.
    return pam.tuples.size() == size_t(pam.width) * size_t(pam.height) * size_t(pam.depth);
}

struct Case {
    const char* name;   // output file name; its extension picks the format
    const char* source; // convert's input and options
    const char* trace;  // a line the reader must have traced, or ""
};

const Case cases[] = {
    {"two.gif", "-size 13x7 pattern:checkerboard -colors 2", ""},
    {"sixteen.gif", "-size 31x17 -seed 1 plasma:fractal -colors 16", "4 bits per pixel"},
    {"full.gif", "-size 256x256 -seed 2 plasma:fractal -colors 256", "8 bits per pixel"},
    {"large.gif", "-size 700x530 -seed 7 plasma:fractal -colors 256", ""},
    {"interlaced.gif", "-size 37x21 -seed 3 plasma:fractal -colors 200 -interlace GIF",
     "37 by 21 interlaced"},
    {"interlaced5.gif", "-size 4x5 -seed 4 plasma:fractal -colors 5 -interlace GIF",
     "4 by 5 interlaced"},
    {"interlaced1.gif", "-size 3x1 -seed 4 plasma:fractal -colors 3 -interlace GIF",
     "3 by 1 interlaced"},
    {"transparent.gif", "-size 17x9 xc:none -fill blue -draw 'circle 8,4 8,1'",
     "transparency index"},
    {"transparent256.gif",
     "-size 64x32 -seed 5 plasma:fractal -colors 255 -alpha set -region 18x18+3+3 -alpha "
     "transparent +region",
     "transparency index"},
    {"one.gif", "-size 1x1 xc:red", ""},
    {"odd.gif", "-size 257x3 -seed 6 plasma:fractal -colors 64", ""},
    {"comment.gif", "-size 5x3 -seed 8 plasma:fractal -colors 7 -comment 'a comment'",
     "EXTENSION CHARACTER: 21"},
    {"plasma.ppm",
     "-size 23x11 -seed 3 plasma:fractal -fill 'rgb(200,100,50)' -draw 'point 0,0' -depth 8", ""},
    {"yellow.ppm",
     "-size 3x5 xc:'rgb(255,255,1)' -fill 'rgb(255,255,0)' -draw 'point 1,2' -fill "
     "'rgb(1,2,3)' -draw 'point 0,0' -depth 8",
     ""},
    {"one.ppm", "-size 1x1 xc:'rgb(100,150,200)' -depth 8", ""},
};

// Compares our decoding of path with ImageMagick's RGBA reading of reference.
void expect_same_pixels(const Temp_dir& dir, const std::string& path, bool rgb_file,
                        const std::string& trace_line, const std::string& reference) {
    // Forces four channels even for an opaque picture, and one byte per sample, which is the
    // layout the comparison below steps through.
    ASSERT_TRUE(run("convert " + reference +
                    " -alpha on -type TrueColorAlpha -depth 8 pam:" + dir.file("ref.pam")));
    Pam ref;
    ASSERT_TRUE(parse_pam(read_file(dir.file("ref.pam")), ref));
    ASSERT_EQ(ref.depth, 4);

    Trace_capture trace;
    Texture_error error{};
    Graphic_file_ptr gf(read_graphic_file(path, error));
    // A fatal assertion here leaves only this helper, so the loop over the table goes on to the
    // next picture.
    ASSERT_TRUE(gf) << texture_error_text(error);
    if (!trace_line.empty()) {
        EXPECT_NE(trace.text.find(trace_line), std::string::npos) << trace.text;
    }
    Pam ours;
    // Our record takes the same road through PAM as the reference, so one parser serves both and
    // the two rasters line up byte for byte.
    const std::string pam = graphic_file_to_pam(*gf);
    ASSERT_TRUE(parse_pam(Bytes(pam.begin(), pam.end()), ours));
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    int mismatches = 0;
    // One step is one RGBA pixel. Stops after five mismatches so that a badly decoded picture
    // doesn't flood the log.
    for (size_t i = 0; i < ref.tuples.size() && mismatches < 5; i += 4) {
        const uint8_t* r = &ref.tuples[i];
        const uint8_t* o = &ours.tuples[i];
        // ImageMagick knows no yellow rule for PPM; our readers make that colour transparent.
        const bool transparent = r[3] == 0 || (rgb_file && r[0] == 255 && r[1] == 255 && r[2] == 0);
        // A transparent pixel must come out as four zero bytes whatever colour ImageMagick keeps
        // beneath it; any other pixel must be fully opaque.
        const Bytes want = transparent ? Bytes{0, 0, 0, 0} : Bytes{r[0], r[1], r[2], 255};
        if (Bytes(o, o + 4) != want) {
            ++mismatches;
            // Turns the byte offset into column and row: at width 13, offset 60 is pixel 15, so
            // column 2 of row 1.
            ADD_FAILURE() << path << " pixel " << i / 4 % size_t(ref.width) << ","
                          << i / 4 / size_t(ref.width);
        }
    }
}

TEST(ImageMagickCrossCheck, ReadersAgreeWithConvert) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    Temp_dir dir;
    for (const Case& c : cases) {
        // Adds the picture's name to failures reported from inside the helper.
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // Unlike a failure in the helper, one here ends the whole test, since this assertion
        // returns from the test body.
        ASSERT_TRUE(run(std::string("convert ") + c.source + " " + path));
        // Switches on the pure yellow rule, which holds for ppm files and not for a GIF.
        const bool rgb_file = std::string(c.name).ends_with(".ppm");
        expect_same_pixels(dir, path, rgb_file, c.trace, path);
    }
}

TEST(ImageMagickCrossCheck, PpmWithHeaderComments) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    Temp_dir dir;
    const std::string plain = dir.file("plain.ppm");
    ASSERT_TRUE(run("convert -size 9x4 -seed 9 plasma:fractal -fill 'rgb(90,80,70)' -draw "
                    "'point 0,0' -depth 8 " +
                    plain));
    Bytes bytes = read_file(plain);
    // convert writes "P6\n9 4\n255\n"; the same raster behind a header full of comments.
    const std::string convert_header = "P6\n9 4\n255\n";
    // The cut below relies on this exact header of 11 bytes. If convert wrote another, the copied
    // raster would start at the wrong byte, so the test stops here.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + long(convert_header.size())),
              convert_header);
    // Places comments after the magic, on lines of their own, glued to the width and after the
    // height. The single line feed after 255 ends the header.
    Bytes commented = to_bytes("P6 # written by hand\n# whole line\n9#w\n 4 # h\n#\n255\n");
    commented.insert(commented.end(), bytes.begin() + long(convert_header.size()), bytes.end());
    const std::string path = dir.write("commented.ppm", commented);
    // ImageMagick itself does not take a comment glued to a number, so it reads the plain file.
    expect_same_pixels(dir, path, true, "", plain);
}

} // namespace
