// Screen sources of appform's built-in pictures: parsing the editable text form
// (characters as code page 437 glyphs in UTF-8, a colour layer of letters with a
// legend, fields filled from a settings file) and crunching the result.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace crunch {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
  std::uint8_t ch = 32;
  std::uint8_t attr = 0;
  bool drawn = false;  // false: the screen leaves this cell as it was
};

// A "{key___}" field of the character layer: where it stands (1-based) and
// how many cells it holds.
struct Field {
  int col = 0, row = 0, width = 0;
  std::string key;
};

struct Screen {
  int origin_col = 1;  // where the first line starts (1-based)
  int origin_row = 1;
  int trailer_lines = 48;  // new-line codes written after the last drawn row
  Cell cells[kRows][kColumns];
  std::vector<Field> fields;  // in the order they stand, row by row

  const Cell& at(int col, int row) const { return cells[row - 1][col - 1]; }
  int origin_cell() const { return (origin_row - 1) * kColumns + (origin_col - 1); }
};

// "key = value" settings; "[SECTION]" lines prefix the keys below them with
// "SECTION.". '#' starts a comment line. A key given twice is an error.
// `lines`, when given, receives each key's line number (from 1).
using Settings = std::map<std::string, std::string>;
bool parse_settings(const std::string& text, Settings& out, std::string& error,
                    std::map<std::string, std::size_t>* lines = nullptr);

// Parses one screen source; `fields` fills the "{key}" fields of the character
// layer. On failure returns false with a message naming the line.
bool parse_screen(const std::string& text, const Settings& fields, Screen& out, std::string& error);

// The crunched bytes of a screen, to be decoded at its origin cell. Fails when a
// row's drawn cells do not run unbroken from the origin column (the format can
// only leave cells undrawn at a row's end).
bool crunch_screen(const Screen& s, std::vector<std::uint8_t>& out, std::string& error);

bool read_file(const std::string& path, std::string& out);

// A setting's value as a field of `width` cells shows it: UTF-8 to code page
// 437, each character with a glyph there. False with a reason ("is 25
// characters, the field holds 21") when it is not text or does not fit.
bool field_text(const std::string& value, std::size_t width, std::string& cp437, std::string& error);

}  // namespace crunch
