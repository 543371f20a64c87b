/*
 * Loads a world directory into memory: numbered files become encoded texts, and the "starts" file
 * becomes start spots. read_world_files() drives it, and only after rooms and exits are loaded
 * does it decode them again and scan their statements for addresses. Those addresses link rooms to
 * exits from both sides, which fills room_exits. Trouble with a single file or start line becomes
 * a warning, while an unusable world directory or room list fails the whole load.
 */
#include "world_files.h"

#include "net/gprot.h"
#include "wire.h"
#include "world/tokens.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

// The pointer leads into the map itself, so it holds only while that entry stays; null means the
// world has no such room.
const std::string* WorldFiles::room(uint32_t n) const {
    auto it = rooms.find(n);
    return it == rooms.end() ? nullptr : &it->second;
}

const std::string* WorldFiles::exit(uint32_t n) const {
    auto it = exits.find(n);
    return it == exits.end() ? nullptr : &it->second;
}

const std::string* WorldFiles::object(uint32_t n) const {
    auto it = objects.find(n);
    return it == objects.end() ? nullptr : &it->second;
}

const std::vector<uint32_t>& WorldFiles::exits_of_room(uint32_t n) const {
    // A static empty list gives rooms without links something that outlives the call to refer to.
    static const std::vector<uint32_t> none;
    auto it = room_exits.find(n);
    return it == room_exits.end() ? none : it->second;
}

namespace {

// Which words of a statement are addresses, counted from 1 after the keyword; the region
// statements end in an optional trigger that runs to the end of the line.
struct StatementShape {
    std::string_view keyword;
    int words;
    int first_address, second_address; // 0: none
    bool trigger;
};

// The word count must match the statement exactly, because the walk takes the word after it as the
// next keyword. In "door", words 2 and 3 are addresses; in "exitwall", words 4 and 5.
constexpr StatementShape shapes[] = {
    {"texture", 2, 0, 0, false},      {"walltexture", 2, 0, 0, false},
    {"floortexture", 2, 0, 0, false}, {"ceilingtexture", 2, 0, 0, false},
    {"vertex", 2, 0, 0, false},       {"namedvertex", 3, 0, 0, false},
    {"region", 4, 0, 0, true},        {"namedregion", 5, 0, 0, true},
    {"wall", 9, 0, 0, false},         {"namedwall", 10, 0, 0, false},
    {"skywall", 10, 0, 0, false},     {"exitwall", 9, 4, 5, false},
    {"exit", 9, 1, 2, false},         {"door", 3, 2, 3, false},
    {"start", 2, 0, 0, false},
};

// Walks the statements of a fragment and collects the rooms of the two-field addresses in
// the statements `wanted` accepts. A statement the client would reject ends the walk: what
// follows it never reaches the client's tables either.
template <typename Wanted>
std::vector<uint32_t> addressed_rooms(std::string_view text, Wanted wanted) {
    TokenReader reader("", text);
    // A set, so a room named by several statements is returned once, and in ascending order.
    std::set<uint32_t> found;
    std::string word;
    while (reader.read_word(word) == ReadStatus::ok) {
        const StatementShape* shape = nullptr;
        for (const StatementShape& s : shapes)
            if (s.keyword == word) shape = &s;
        // Without a known shape there is no telling where the statement ends, so the walk stops
        // and keeps what it has found.
        if (!shape) break;
        bool complete = true;
        for (int i = 1; i <= shape->words; ++i) {
            if (reader.read_word(word) != ReadStatus::ok) {
                complete = false;
                break;
            }
            ObjectAddress address;
            // `word` has been overwritten by the arguments by now, so the keyword is taken from
            // the shape. A word that does not parse as an address is passed over without ending
            // the walk.
            if ((i == shape->first_address || i == shape->second_address) &&
                wanted(shape->keyword) && parse_object_address(word, address) &&
                address.fields == 2)
                found.insert(address.room);
        }
        if (!complete) break;
        // A line feed right after the last word means there is no trigger. Otherwise the rest of
        // the line is consumed, or its first word would be taken for a keyword.
        if (shape->trigger && reader.peek() != '\n') {
            std::string trigger;
            if (reader.read_rest_of_line(trigger) != ReadStatus::ok) break;
        }
    }
    return {found.begin(), found.end()};
}

// Entries of `dir` whose whole name is a decimal number, as the client's cache scans count.
bool numbered_files(const fs::path& dir, std::map<uint32_t, fs::path>& files) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    for (const fs::directory_entry& entry : it) {
        std::string name = entry.path().filename().string();
        uint32_t n;
        // Ten digits are the most a 32-bit number needs. Turning the number back into text rejects
        // leading zeros, so "7" counts and "007" does not, and two files can't claim one number.
        if (name.empty() || name.size() > 10 || !std::all_of(name.begin(), name.end(), ::isdigit) ||
            !gprot_parse_unsigned(name, n) || std::to_string(n) != name)
            continue;
        if (!entry.is_regular_file(ec)) continue;
        files[n] = entry.path();
    }
    return true;
}

// When neither directory exists the long name is returned, so a later error names that one.
fs::path first_existing(const fs::path& dir, const char* name, const char* short_name) {
    std::error_code ec;
    if (fs::is_directory(dir / name, ec)) return dir / name;
    if (fs::is_directory(dir / short_name, ec)) return dir / short_name;
    return dir / name;
}

bool read_texts(const fs::path& dir, const std::string& label, bool required,
                std::map<uint32_t, std::string>& texts, std::vector<std::string>& warnings,
                std::string& error) {
    std::map<uint32_t, fs::path> files;
    if (!numbered_files(dir, files)) {
        // `required` decides only what happens when the directory cannot be listed: rooms fail the
        // load, while exits and objects stay empty.
        if (required) {
            error = "cannot list " + dir.string();
            return false;
        }
        return true;
    }
    for (const auto& [n, path] : files) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        // This tests the file's stream, not `content`: copying an empty file sets the fail bit on
        // `content` alone, so an empty file is still kept, as an empty text.
        if (!in) {
            warnings.push_back(label + " " + std::to_string(n) + " (" + path.string() +
                               ") cannot be read; left out");
            continue;
        }
        std::string problem;
        std::optional<std::string> text = encode_description(content.str(), problem);
        // A problem does not always mean the file is lost: with a '|' in it the text is still
        // kept, and only the warning is added.
        if (!problem.empty())
            warnings.push_back(label + " " + std::to_string(n) + " (" + path.string() + ") " +
                               problem + (text ? "" : "; left out"));
        if (text) texts[n] = std::move(*text);
    }
    return true;
}

// The encoded text back as the file the client will write.
std::string decoded(const std::string& text) {
    std::string file;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash makes the next character literal, so an escaped backslash comes back as one.
        // Each '|' outside such a pair becomes a line feed, which addressed_rooms() needs to see
        // where a trigger ends.
        if (text[i] == '\\' && i + 1 < text.size())
            file.push_back(text[++i]);
        else
            file.push_back(text[i] == '|' ? '\n' : text[i]);
    }
    return file;
}

} // namespace

std::vector<StartSpot> read_start_spots(std::string_view text, const std::string& label,
                                        std::vector<std::string>& warnings) {
    std::vector<StartSpot> spots;
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string room_word;
        // Blank lines and comments are skipped without a warning, but `number` still counts them,
        // so warnings give the line's place in the file.
        if (!(words >> room_word) || room_word[0] == '#') continue;
        uint32_t room = 0;
        std::vector<double> values;
        // A bad room number fails the stream, so the loop below reads nothing and the line is
        // rejected for having no values.
        if (!gprot_parse_unsigned(room_word, room) || room == 0) words.setstate(std::ios::failbit);
        for (std::string w; words >> w;) {
            char* end = nullptr;
            double v = std::strtod(w.c_str(), &end);
            // Beyond 30000 units a place no longer fits the wire's 16.16 numbers.
            if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > 30000) {
                // Clearing matters: "5 1 2 x" would otherwise keep two good values and pass as a
                // spot without a facing.
                values.clear();
                break;
            }
            values.push_back(v);
        }
        if (room == 0 || (values.size() != 2 && values.size() != 3)) {
            warnings.push_back(label + " line " + std::to_string(number) +
                               ": \"ROOM X Y [FACING]\" expected; left out");
            continue;
        }
        // The limit of 30000 keeps this cast in range, as 30000 x 65536 is 1966080000. "5 1.5 -2"
        // becomes room 5, x 98304, y -131072 and facing 0.
        auto raw = [](double v) { return static_cast<int32_t>(v * 65536.0); };
        spots.push_back(
            {room, raw(values[0]), raw(values[1]), values.size() == 3 ? raw(values[2]) : 0});
    }
    return spots;
}

std::vector<uint32_t> exit_file_rooms(std::string_view text) {
    return addressed_rooms(text, [](std::string_view k) { return k == "exit" || k == "door"; });
}

// The walk collects the number in an address's room field; in an "exitwall" statement that number
// is taken as an exit.
std::vector<uint32_t> room_file_exits(std::string_view text) {
    return addressed_rooms(text, [](std::string_view k) { return k == "exitwall"; });
}

bool read_world_files(const fs::path& dir, WorldFiles& world, std::vector<std::string>& warnings,
                      std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = dir.string() + " is not a directory";
        return false;
    }
    // A path such as "." or one ending in a slash has no usable last component, so it is resolved
    // first. If that fails, the path as given is used.
    fs::path canonical = fs::weakly_canonical(dir, ec);
    world.name = (ec ? dir : canonical).filename().string();
    world.pictures = first_existing(dir, "pictures", "di");
    world.accounts = dir / "accounts";
    world.robots = dir / "robots";
    // The reads run in this order and stop at the first failure, so on false `world` may be partly
    // filled.
    if (!read_texts(first_existing(dir, "rooms", "room"), "room", true, world.rooms, warnings,
                    error) ||
        !read_texts(first_existing(dir, "exits", "exit"), "exit", false, world.exits, warnings,
                    error) ||
        !read_texts(first_existing(dir, "objects", "obj"), "object", false, world.objects, warnings,
                    error))
        return false;

    std::ifstream starts(dir / "starts");
    if (starts) {
        std::ostringstream text;
        text << starts.rdbuf();
        world.starts = read_start_spots(text.str(), (dir / "starts").string(), warnings);
    }

    // A link counts whichever side names it, provided both files were loaded. If room 3 has an
    // "exitwall" to exit 7, and exit 7 names rooms 3 and 4, both rooms get exit 7, and room 3 gets
    // it once.
    std::map<uint32_t, std::set<uint32_t>> links;
    for (const auto& [r, text] : world.rooms)
        for (uint32_t e : room_file_exits(decoded(text)))
            if (world.exits.count(e)) links[r].insert(e);
    for (const auto& [e, text] : world.exits)
        for (uint32_t r : exit_file_rooms(decoded(text)))
            if (world.rooms.count(r)) links[r].insert(e);
    // Rooms without links get no entry here; exits_of_room() answers for them with its empty list.
    for (const auto& [r, exits] : links)
        world.room_exits[r] = std::vector<uint32_t>(exits.begin(), exits.end());
    return true;
}
