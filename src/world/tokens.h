// tokens: the token reader shared by every text-file reader (world files, configuration,
// world definitions, drawing info).
#pragma once

#include "base/fixed.h"

#include <cstdint>
#include <string>
#include <string_view>

// Results of the token reads. The numbers are those the drawing-info reader passes on.
enum class ReadStatus { end_of_file = 3, error = 4, ok = 5 };

inline constexpr int END_OF_TEXT = -1;
inline constexpr size_t MAX_WORD_LENGTH = 255;

// The parsed form of a bracketed address: [7], [3:doorway], [host:port:3:doorway] or
// [WORLD:name:3:doorway].
struct ObjectAddress {
    int fields = 0;    // 1, 2 or 4: which form was read
    std::string host;  // four-field form only
    std::string world; // four-field form with host "WORLD"
    int32_t port = 0;
    uint32_t room = 0;
    int32_t index = 0; // one-field form
    std::string name;
};

// Parses the text of a word as an address; false when it is not one.
bool parse_object_address(std::string_view word, ObjectAddress& address);

// One reading of one text: owns the path (for warnings) and the count of line feeds
// consumed so far. Lives for the reading of that text.
class TokenReader {
  public:
    TokenReader(std::string path, std::string_view text) : path_(std::move(path)), text_(text) {}

    const std::string& path() const { return path_; }
    int32_t line_number() const { return line_number_; }

    // Consumes and returns the next character (a carriage return before a line feed is
    // dropped), or END_OF_TEXT.
    int get();
    // Pushes back the character the last get returned.
    void unget();
    // The next character without consuming it.
    int peek();

    // Skips blanks and ';' comments; consumes and returns the first other character.
    int skip_blanks();
    ReadStatus read_word(std::string& word);
    ReadStatus read_rest_of_line(std::string& text);
    ReadStatus read_fixed(fixed& value);
    ReadStatus read_int(int32_t& value);
    bool read_address(ObjectAddress& address);

    // "Warning in file %s (line %d): %s\n" on the trace.
    void warn(const char* message) const;

  private:
    // The run of characters that may belong to a number, whole, for the C conversions.
    std::string number_text() const;

    std::string path_;
    std::string_view text_;
    size_t pos_ = 0;
    size_t last_pos_ = 0; // where the last get started, for unget
    int last_char_ = END_OF_TEXT;
    int32_t line_number_ = 0;
};

// Reads a whole file for the readers; false when it cannot be opened.
bool read_text_file(const std::string& path, std::string& text);
