/*
 * Checks how description files give objects their face textures, using a temporary home directory
 * built afresh for each fixture test. Setting up a world over it loads the default object and
 * avatar; a new object starts with those default faces and replaces the ones its own file names.
 * In a remote world, tables decide which cached files may be opened, and a missing picture goes to
 * a loader, played here by a recorder. The trace observer, loader and inventory sender are global
 * hooks, so they are installed before the call under test and cleared afterwards.
 */
#include "objects/drawing_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/trace.h"
#include "image/texture.h"
#include "objects/objtab.h"
#include "objects/world_fixture.h"
#include "world/universe.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

// A binary PPM of width x height pixels of one colour.
void write_ppm(const fs::path& path, int width, int height) {
    // Binary mode keeps line-end translation from altering the pixel bytes. Three bytes are
    // written per pixel, so a 2 x 2 picture has 12 after its header. The tests tell pictures apart
    // by their sizes, not their colour.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int i = 0; i < width * height; i++)
        out << '\x80' << '\x40' << '\x20';
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// Builds one line per face, "0 dflt.ppm", "1 dflt.ppm" and so on, so a default file leaves no face
// without a picture.
std::string all_faces(const char* picture) {
    std::string text;
    for (int face = 0; face < OBJECT_FACES; face++)
        text += std::to_string(face) + " " + picture + "\n";
    return text;
}

// A home directory with the two default files and a world over it:
//   home/default_object, default_avatar  all eight faces dflt.ppm / avatar.ppm (1 x 1, 1 x 2)
//   home/di/a.ppm (2 x 2), b.ppm (4 x 4)  pictures for description files
//   home/obj/                             description files written by each test
class DrawingInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = make_temp_dir("objects_di_");
        fs::create_directories(home / "di");
        fs::create_directories(home / "obj");
        write_ppm(home / "dflt.ppm", 1, 1);
        write_ppm(home / "avatar.ppm", 1, 2);
        write_text(home / "default_object", all_faces("dflt.ppm"));
        write_text(home / "default_avatar", all_faces("avatar.ppm"));
        write_ppm(home / "di" / "a.ppm", 2, 2);
        write_ppm(home / "di" / "b.ppm", 4, 4);

        universe.home_path = home.string();
        Texture_error error;
        universe.blank_texture = new_texture(16, 16, error);
        keep_for_process(universe.blank_texture);
        // The observer appends to a member of this fixture, so the text gathers from the set-up
        // on; tests that compare the whole trace clear it just before their call.
        set_trace_observer([this](std::string_view text) { trace += text; });
    }
    void TearDown() override {
        // The hooks hold pointers to the fixture or to a test's local variables, which are gone
        // once the test ends. Left installed, they would be called with dangling pointers by a
        // later test.
        set_trace_observer({});
        set_facing_loader({});
        set_inventory_sender({});
        fs::remove_all(home);
    }

    // The world's tables of cached files and objects; remote worlds only open what these
    // list, so fetched_files gets the names of di/.
    World* make_world(bool remote) {
        World* w = builder.w;
        w->remote = remote;
        w->di_dir = (home / "di").string();
        w->obj_dir = (home / "obj").string();
        w->mirrors[0] = "http://127.0.0.1:9/mirror";
        // The list is taken from the disk at this moment: a picture written to di/ before
        // make_world is known to the world, one written later is not. Tests choose between the two
        // by the order of their calls.
        w->fetched_files = diTable_new();
        for (const auto& entry : fs::directory_iterator(home / "di"))
            diTable_addFile(w->fetched_files, entry.path().filename().c_str());
        // Comes last because it works from the fields set above; it loads both default files and,
        // for a remote world, scans obj/ into the object table.
        world_init_objects(w, &universe);
        return w;
    }

    fs::path home;
    Universe universe{};
    WorldBuilder builder;
    std::string trace;
};

TEST_F(DrawingInfoTest, DescriptionSetsItsFacesAndKeepsTheDefaults) {
    World* w = make_world(false);
    write_text(home / "obj" / "5", "0 a.ppm\n1 b.ppm\n");
    Object* o = new_world_object(w, 5);
    EXPECT_EQ(o->pixmaps[0]->width, 2);
    EXPECT_EQ(o->pixmaps[1]->width, 4);
    EXPECT_EQ(o->pixmaps[0]->flags, 0u);
    // Comparing pointers, not sizes, shows that the untouched faces share the default object's
    // textures instead of loading copies.
    for (int face = 2; face < OBJECT_FACES; face++)
        EXPECT_EQ(o->pixmaps[face], w->default_object->pixmaps[face]) << face;
    EXPECT_EQ(trace.find("Using default pixmaps"), std::string::npos) << trace;
    EXPECT_EQ(find_world_object(5, w), o);
    // The list starts with a head node that holds no object, so the first object is at next.
    EXPECT_EQ(w->objects->next->data, o);
    // 8 default faces, 8 avatar faces, then these two.
    EXPECT_EQ(w->face_textures.count, 18);
}

TEST_F(DrawingInfoTest, AvatarStartsFromTheDefaultAvatar) {
    World* w = make_world(false);
    // There is no obj/1, so the avatar keeps its starting faces. A height of 2 marks avatar.ppm,
    // since dflt.ppm is 1 x 1.
    Object* o = new_world_avatar(w, 1);
    EXPECT_EQ(o->pixmaps, w->default_avatar->pixmaps);
    EXPECT_EQ(o->pixmaps[0]->height, 2);
    EXPECT_NE(trace.find("Couldn't load object " + (home / "obj" / "1").string() + ".\n"),
              std::string::npos);
    EXPECT_NE(trace.find("Using default pixmaps for avatar 1\n"), std::string::npos);
}

TEST_F(DrawingInfoTest, BadEntriesStopTheFile) {
    struct Case {
        const char* text;
        const char* warning; // empty: none
        int result;
        bool face0_set;
    } cases[] = {
        {"0 a.ppm\n8 b.ppm\n", "(line 1): bad face index\n", 0, true},
        {"0 a.ppm\nb.ppm 1\n", "(line 1): number expected\n", 0, true},
        {"0 a.ppm\n3", "", 1, true},
        {"; nothing but a comment\n", "", 1, false},
        {"-1 a.ppm\n", "(line 0): bad face index\n", 0, false},
    };
    World* w = make_world(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(home / "obj" / "7", c.text);
        Object* o = create_object(w);
        // Loading replaces only the faces the file names, so a bare object needs the default faces
        // first; the comparisons below depend on that start.
        o->pixmaps = w->default_object->pixmaps;
        o->objid = 7;
        trace.clear();
        EXPECT_EQ(load_object_pixmaps(o, w), c.result);
        if (*c.warning) {
            std::string expected =
                "Warning in file " + (home / "obj" / "7").string() + " " + c.warning;
            EXPECT_EQ(trace, expected);
        } else {
            EXPECT_EQ(trace, "");
        }
        EXPECT_EQ(o->pixmaps[0] != w->default_object->pixmaps[0], c.face0_set);
        // Face 3 stays default in each case, also where the file breaks off right after the number
        // 3.
        EXPECT_EQ(o->pixmaps[3], w->default_object->pixmaps[3]);
    }
}

TEST_F(DrawingInfoTest, RemoteObjectNotInTheTableIsNotOpened) {
    write_text(home / "obj" / "9", "0 a.ppm\n");
    World* w = make_world(true);
    // The scan in make_world has listed 9, as its file was already there; taking it out makes the
    // disk and the table disagree, and the table must win.
    objTable_removeObjectNum(w->object_table, 9); // cached file present, table says not
    Object* o = new_world_object(w, 9);
    EXPECT_EQ(o->pixmaps, w->default_object->pixmaps);
    EXPECT_NE(trace.find("Couldn't load object " + (home / "obj" / "9").string() + ".\n"),
              std::string::npos);
    EXPECT_NE(trace.find("Using default pixmaps for object 9\n"), std::string::npos);
}

TEST_F(DrawingInfoTest, ObjectDirectoryScanTakesWholeNumbersOnly) {
    // "12" and "007" are whole numbers and are listed as 12 and 7. "12.bak" is not one, and 33 is
    // a directory, so both are passed over.
    write_text(home / "obj" / "12", "");
    write_text(home / "obj" / "12.bak", "");
    write_text(home / "obj" / "007", "");
    fs::create_directory(home / "obj" / "33");
    World* w = make_world(true);
    EXPECT_NE(objTable_findObjectNum(w->object_table, 12), nullptr);
    EXPECT_NE(objTable_findObjectNum(w->object_table, 7), nullptr);
    EXPECT_EQ(objTable_findObjectNum(w->object_table, 33), nullptr);
    EXPECT_EQ(objTable_findObjectS(w->object_table, "12.bak"), nullptr);
    // Keys are stored in plain decimal form, so the file named "007" is found under "7" and not
    // under its own spelling.
    EXPECT_EQ(objTable_findObjectS(w->object_table, "007"), nullptr);
}

TEST(ObjTableTest, DecimalKeys) {
    // 4294967295 is the largest number accepted. One more is refused instead of wrapping round to
    // 0, as are signs, leading spaces and trailing letters.
    struct Case {
        const char* text;
        int added;
        const char* key; // the key stored, when added
    } cases[] = {
        {"007", 1, "7"},
        {"12", 1, "12"},
        {"4294967295", 1, "4294967295"},
        {"12a", 0, nullptr},
        {"", 0, nullptr},
        {"-5", 0, nullptr},
        {" 5", 0, nullptr},
        {"4294967296", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ObjTable* t = objTable_new(nullptr);
        EXPECT_EQ(objTable_addObjectStr(t, c.text), c.added);
        if (c.key) {
            // The S lookup takes the stored key literally, while the Str lookup converts its text
            // to a number first. So "007" is found as "7" by the one and as "007" by the other.
            EXPECT_NE(objTable_findObjectS(t, c.key), nullptr);
            EXPECT_NE(objTable_findObjectStr(t, c.text), nullptr);
            EXPECT_EQ(objTable_removeObjectStr(t, c.text), 1);
            // The second removal returns 0, which shows that the entry was stored once and is now
            // gone.
            EXPECT_EQ(objTable_removeObjectStr(t, c.text), 0);
        }
        objTable_delete(t);
    }
}

TEST(ObjTableTest, ZeroLooksAbsent) {
    ObjTable* t = objTable_new(nullptr);
    EXPECT_EQ(objTable_addObjectNum(t, 0), 1);
    // A lookup of 0 gives null, the same as for a missing number, so a caller cannot tell the two
    // apart by the lookup; the result of a removal can.
    EXPECT_EQ(objTable_findObjectNum(t, 0), nullptr);
    // It is there all the same.
    EXPECT_EQ(objTable_removeObjectNum(t, 0), 1);
    objTable_delete(t);
}

TEST(ObjTableTest, LiveObjectsHoldTheObject) {
    ObjTable* t = objTable_new("live");
    int object = 0;
    EXPECT_EQ(objTable_addObjectS(t, "42", &object), 1);
    EXPECT_EQ(objTable_findObjectNum(t, 42), &object);
    int other = 0;
    // The result is 1 again although the new pointer is not stored, so it does not tell a caller
    // whose object the table holds; only a lookup does.
    EXPECT_EQ(objTable_addObjectS(t, "42", &other), 1); // a duplicate is refused
    EXPECT_EQ(objTable_findObjectNum(t, 42), &object);
    // The entries point at local variables, so deleting the table must not free what they point
    // to.
    objTable_delete(t);
}

TEST_F(DrawingInfoTest, InventoryGoesInBatchesOfTwenty) {
    World* w = make_world(false);
    std::vector<std::vector<ObjectID>> sent;
    // The sender gets a bare pointer and a count, so each batch is copied into a vector of its
    // own.
    set_inventory_sender([&](World* to, int count, const ObjectID* numbers) {
        EXPECT_EQ(to, w);
        sent.emplace_back(numbers, numbers + count);
    });
    report_cached_objects(w);
    // An empty table sends nothing at all, not a batch of zero numbers.
    EXPECT_TRUE(sent.empty());
    // Adds the 45 multiples of 7 from 7 to 315, which makes two full batches of 20 and a last one
    // of 5.
    for (ObjectID n = 1; n <= 45; n++)
        objTable_addObjectNum(w->object_table, n * 7);
    report_cached_objects(w);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].size(), 20u);
    EXPECT_EQ(sent[1].size(), 20u);
    EXPECT_EQ(sent[2].size(), 5u);
    // The test assumes no order among the numbers. The batches hold 45 in total, so 45 different
    // keys mean that none was sent twice or left out.
    std::map<ObjectID, int> seen;
    for (const auto& batch : sent)
        for (ObjectID n : batch)
            seen[n]++;
    EXPECT_EQ(seen.size(), 45u);
    EXPECT_EQ(seen.begin()->first, 7u);
    EXPECT_EQ(seen.rbegin()->first, 315u);
    sent.clear();
    // A single report goes out at once as a batch of one, without regard to the table: 12 is not a
    // multiple of 7 and so was not added above.
    report_cached_object(w, 12);
    EXPECT_EQ(sent, (std::vector<std::vector<ObjectID>>{{12}}));
}

// A mirror that answers as the loader is told, recording what it was asked.
struct FakeMirror {
    // The first field answers whether the mirror may be asked; the second is what a request
    // returns, where 0 means that the fetch could not be started.
    bool try_again = true;
    int starts = 1;
    std::vector<std::string> requests, failures;

    // The functions keep a pointer to this FakeMirror, so it must outlive their use; tests with
    // several rounds install a new loader for each new mirror.
    FacingLoader loader() {
        FacingLoader l;
        l.should_try = [this](const char*) { return try_again ? 1 : 0; };
        l.request = [this](const char* url, const char* file, const char* handle, ObjectID objid,
                           int face, World*) {
            requests.push_back(std::string(url) + " " + file + " " + handle + " " +
                               std::to_string(objid) + " " + std::to_string(face));
            return starts;
        };
        l.add_failure = [this](const char* url) { failures.emplace_back(url); };
        return l;
    }
};

TEST_F(DrawingInfoTest, FallbackTraceLines) {
    World* w = make_world(true);
    std::string path = (home / "di" / "x.gif").string();
    std::string url = "http://127.0.0.1:9/mirror/x.gif";
    // Code 2 stands for a picture that is there but cannot be used, and the mirror is not asked.
    // Code 1 stands for one not found: it is requested if the loader allows it, and if the request
    // then returns 0 the address is also recorded as a failure.
    struct Case {
        int code;
        bool try_again;
        int starts;
        std::string lines;
        size_t requests, failures;
    } cases[] = {
        {2, true, 1,
         "There is a problem with drawing_info " + path +
             "\nUsing default drawing info for x.gif\n",
         0, 0},
        {1, false, 1,
         "Couldn't find drawing_info x.gif locally or on mirror\nUsing default drawing info for "
         "x.gif\n",
         0, 0},
        {1, true, 1,
         "Couldn't find drawing_info x.gif locally.  Trying mirror.\nTemporarily using default "
         "drawing info for x.gif\n",
         1, 0},
        {1, true, 0,
         "Couldn't find drawing_info x.gif locally.  Trying mirror.\nTemporarily using default "
         "drawing info for x.gif\nCouldn't locate resource " +
             url + ".\nUsing default drawing info for x.gif\n",
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        FakeMirror mirror;
        mirror.try_again = c.try_again;
        mirror.starts = c.starts;
        set_facing_loader(mirror.loader());
        trace.clear();
        // No object 4 was created in this world; the object number and face are only passed on to
        // the request.
        drawing_info_fallback(c.code, "x.gif", path.c_str(), 4, 6, w);
        EXPECT_EQ(trace, c.lines);
        // ASSERT stops the test on a wrong count, so the indexing below cannot run past the end of
        // the list.
        ASSERT_EQ(mirror.requests.size(), c.requests);
        if (c.requests) {
            EXPECT_EQ(mirror.requests[0], url + " " + path + " x.gif 4 6");
        }
        ASSERT_EQ(mirror.failures.size(), c.failures);
        if (c.failures) {
            EXPECT_EQ(mirror.failures[0], url);
        }
    }
}

TEST_F(DrawingInfoTest, RemotePictureMissingFromTheCacheIsFetched) {
    World* w = make_world(true);
    // Written after make_world, so that the picture is on disk but unlisted.
    write_ppm(home / "di" / "late.ppm", 2, 2); // on disk, but not in fetched_files
    // The scan ran before obj/3 existed, so the number is added by hand; otherwise the description
    // would not be opened and no picture asked for.
    objTable_addObjectNum(w->object_table, 3);
    write_text(home / "obj" / "3", "2 late.ppm\n");
    FakeMirror mirror;
    set_facing_loader(mirror.loader());
    Object* o = new_world_object(w, 3);
    EXPECT_EQ(o->pixmaps[2], w->default_object->pixmaps[2]);
    ASSERT_EQ(mirror.requests.size(), 1u);
    std::string path = (home / "di" / "late.ppm").string();
    EXPECT_EQ(mirror.requests[0], "http://127.0.0.1:9/mirror/late.ppm " + path + " late.ppm 3 2");
    EXPECT_NE(trace.find("Could not open texture"), std::string::npos) << trace;
    // The fetch completes: the mirror-load module records the name, then hands it over.
    diTable_addFile(w->fetched_files, "late.ppm");
    // The name is listed by now, so the picture can be opened, and face 2 of the existing object
    // changes from the default to the 2 x 2 picture.
    drawing_info_arrived(3, 2, "late.ppm", w);
    EXPECT_EQ(o->pixmaps[2]->width, 2);
}

TEST_F(DrawingInfoTest, RemotePictureNamesMustBePlainFileNames) {
    World* w = make_world(true);
    objTable_addObjectNum(w->object_table, 3);
    FakeMirror mirror;
    set_facing_loader(mirror.loader());
    // A name with a slash in it, or one that is just dots, is refused before the mirror is asked,
    // so the request list stays empty over all rounds.
    for (const char* name : {"../a.ppm", "sub/a.ppm", "/etc/a.ppm", ".", ".."}) {
        SCOPED_TRACE(name);
        write_text(home / "obj" / "3", std::string("0 ") + name + "\n");
        trace.clear();
        Object* o = create_object(w);
        o->objid = 3;
        o->pixmaps = w->default_object->pixmaps;
        // The result is 1 because the description itself was read to its end; a refused picture
        // costs only its own face, which stays default.
        EXPECT_EQ(load_object_pixmaps(o, w), 1);
        EXPECT_EQ(o->pixmaps[0], w->default_object->pixmaps[0]);
        EXPECT_NE(trace.find("Could not open texture"), std::string::npos) << trace;
        EXPECT_NE(trace.find(std::string("Using default drawing info for ") + name + "\n"),
                  std::string::npos)
            << trace;
    }
    EXPECT_TRUE(mirror.requests.empty());
}

// The default files are the user's own, in the home path, and may name pictures in folders
// under it: a remote world reads them as the home world does.
TEST_F(DrawingInfoTest, DefaultPicturesInAFolderServeRemoteWorldsToo) {
    fs::create_directories(home / "pics");
    write_ppm(home / "pics" / "p.ppm", 2, 1);
    // The slash in this name would be refused in a remote world's own description file.
    write_text(home / "pics_object", all_faces("pics/p.ppm"));
    for (bool remote : {false, true}) {
        SCOPED_TRACE(remote);
        // Each round has its own world, which skips world_init_objects: loading defaults needs
        // only the table of fetched files and the universe.
        WorldBuilder b;
        b.w->remote = remote;
        b.w->fetched_files = diTable_new();
        Object* o = create_object(b.w);
        EXPECT_EQ(load_default_pixmaps(o, b.w, &universe, "pics_object"), 1) << trace;
        ASSERT_NE(o->pixmaps[7], nullptr);
        EXPECT_EQ(o->pixmaps[7]->width, 2);
    }
}

TEST_F(DrawingInfoTest, PictureForADeletedObjectIsOnlyRecorded) {
    World* w = make_world(false);
    Object* o = new_world_object(w, 8);
    delete_world_object(w, 8);
    EXPECT_EQ(find_world_object(8, w), nullptr);
    EXPECT_EQ(w->objects->next, nullptr);
    // Counted after the deletion, so a texture loaded for the missing object would show as a
    // higher count.
    int before = w->face_textures.count;
    drawing_info_arrived(8, 0, "a.ppm", w);
    EXPECT_EQ(w->face_textures.count, before);
    EXPECT_EQ(o->pixmaps[0], w->default_object->pixmaps[0]);
}

TEST_F(DrawingInfoTest, MissingDefaultObjectGetsBlankFaces) {
    World* w = make_world(false);
    Object* o = create_object(w);
    trace.clear();
    // The result 0 reports the missing file, yet the object stays usable: each face gets the
    // universe's shared blank texture.
    EXPECT_EQ(load_default_pixmaps(o, w, &universe, "no_such_object"), 0);
    EXPECT_EQ(trace, "Couldn't load default object " + (home / "no_such_object").string() +
                         ".  Creating temporary.\n");
    for (Texture* face : o->pixmaps)
        EXPECT_EQ(face, universe.blank_texture);
}

TEST_F(DrawingInfoTest, MissingDefaultFilesAreFatal) {
    // Only the avatar's file is removed, so one missing default is enough to end the program.
    fs::remove(home / "default_avatar");
    // The statement runs in a child process, so its exit does not end the test run; the text is
    // matched as a regular expression against what the child writes to stderr.
    EXPECT_EXIT(make_world(false), ::testing::ExitedWithCode(1),
                "Default objects and textures must exist in " + home.string());
}

} // namespace

namespace {

TEST_F(DrawingInfoTest, UnreadableCachedPictureIsKeptAndNotFetched) {
    // Written before make_world, so the name is listed as fetched. The failure then counts as a
    // problem with the file and not as a missing picture, which is why no request follows.
    write_text(home / "di" / "broken.ppm", "P6\nnot a picture\n");
    World* w = make_world(true);
    objTable_addObjectNum(w->object_table, 4);
    write_text(home / "obj" / "4", "1 broken.ppm\n");
    FakeMirror mirror;
    set_facing_loader(mirror.loader());
    trace.clear();
    Object* o = new_world_object(w, 4);
    EXPECT_EQ(o->pixmaps[1], w->default_object->pixmaps[1]);
    std::string path = (home / "di" / "broken.ppm").string();
    EXPECT_NE(trace.find("There is a problem with drawing_info " + path +
                         "\nUsing default drawing info for broken.ppm\n"),
              std::string::npos)
        << trace;
    EXPECT_TRUE(mirror.requests.empty());
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(DrawingInfoTest, RemoteWorldWithoutObjectDirectoryIsFatal) {
    fs::remove_all(home / "obj");
    // Set by hand because the first check calls the scan directly, before make_world has filled in
    // the world's fields.
    builder.w->obj_dir = (home / "obj").string();
    // The scan itself only reports -1; it is the world's set-up that turns this into an exit with
    // code 1.
    EXPECT_EQ(scan_object_directory(builder.w), -1);
    EXPECT_EXIT(make_world(true), ::testing::ExitedWithCode(1),
                "Couldn't open directory '" + (home / "obj").string() + "'.");
}

} // namespace
