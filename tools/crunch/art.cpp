// Screen sources of appform's built-in pictures: parsing and crunching (see art.h).
#include "art.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>

#include "pc/cp437.h"
#include "pc/utf8.h"

namespace crunch {
namespace {

// Turns a text description of a screen into a compact byte stream. parse_settings() reads key =
// value text into the settings that parse_screen() puts into the brace fields of its character
// layer; parse_screen() then combines that layer with the colour layer into a grid of cells, and
// crunch_screen() encodes the grid as literals, runs and control codes. Failures are returned as
// false, and the parsing and encoding steps also put a message in error, prefixed with the source
// line where one applies. Output may be partly filled after a failure, so it is meaningful only
// when the call returns true.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    // Files with CRLF line ends would otherwise leave a stray carriage return as an extra
    // character in each screen row.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Takes a zero-based index and prints it counted from 1, as editors do.
std::string at_line(std::size_t index) { return "line " + std::to_string(index + 1) + ": "; }

// UTF-8 to code points; false on anything but well-formed UTF-8.
bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  while (!s.empty()) {
    const pc::Utf8Char c = pc::decode_utf8(s);
    if (!c.ok()) return false;
    out.push_back(c.cp);
    s.remove_prefix(c.length);
  }
  return true;
}

// The dot is allowed because parse_settings() joins section and key with one. The underscore is
// not, since in a field it is padding: {a_b} is therefore no field and stays as plain text.
bool is_key_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

// Replaces each "{key___}" by its setting, left-aligned and padded with blanks
// to the width of the whole field, braces included; `row` is the line's screen
// row, for the fields' places.
bool fill_fields(std::vector<char32_t>& line, int row, const Settings& fields, std::vector<Field>& places,
                 std::string& error) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '{') continue;
    std::size_t j = i + 1;
    std::string key;
    while (j < line.size() && is_key_char(line[j])) key.push_back(static_cast<char>(line[j++]));
    while (j < line.size() && line[j] == '_') ++j;
    // Only this brace is passed over; the scan goes on with the next character, so a real field
    // after a stray brace is still found.
    if (key.empty() || j >= line.size() || line[j] != '}') continue;  // a plain brace
    const auto found = fields.find(key);
    if (found == fields.end()) {
      error = "no setting for field {" + key + "}";
      return false;
    }
    std::vector<char32_t> value;
    if (!decode_utf8(found->second, value)) {
      error = "setting " + key + " is not valid UTF-8";
      return false;
    }
    // The field is as wide as its source text: {name___} is 9 wide, so the value Ann is followed
    // by six blanks. Replacing in place at equal width keeps everything to the right in its
    // column. Lengths are counted in code points, not bytes.
    const std::size_t width = j - i + 1;
    if (value.size() > width) {
      error = "setting " + key + " is " + std::to_string(value.size()) + " characters, the field holds " +
              std::to_string(width);
      return false;
    }
    value.resize(width, U' ');
    for (std::size_t k = 0; k < width; ++k) line[i + k] = value[k];
    places.push_back({static_cast<int>(i) + 1, row, static_cast<int>(width), key});
    // Continues after the closing brace, so braces inside an inserted value are not expanded in
    // turn.
    i = j;
  }
  return true;
}

const char* const kColourNames[16] = {"black",    "blue",      "green",      "cyan",
                                      "red",      "magenta",   "brown",      "lightgrey",
                                      "darkgrey", "lightblue", "lightgreen", "lightcyan",
                                      "lightred", "lightmagenta", "yellow",  "white"};

// Accepts a name or a decimal number and returns 0 to 15, or -1 if it is neither. Case, hyphens
// and underscores are ignored, so Light-Gray becomes lightgrey and gives 7. Numbers may have at
// most two digits, which also keeps std::stoi within range; 07 gives 7 and 16 gives -1.
int colour_number(const std::string& word) {
  std::string w;
  for (char c : word)
    if (c != '-' && c != '_') w.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (w == "lightgray") w = "lightgrey";
  if (w == "darkgray") w = "darkgrey";
  for (int i = 0; i < 16; ++i)
    if (w == kColourNames[i]) return i;
  if (!w.empty() && w.size() <= 2 && std::isdigit(static_cast<unsigned char>(w[0])) &&
      std::isdigit(static_cast<unsigned char>(w.back()))) {
    const int n = std::stoi(w);
    if (n < 16) return n;
  }
  return -1;
}

// "colour L = FG on BG [blink]"
bool parse_legend(const std::string& rest, std::map<char, std::uint8_t>& legend, std::string& error) {
  // Words that are absent leave their strings empty, and extra catches anything after blink, so
  // the one condition below detects both short and overlong lines.
  std::istringstream in(rest);
  std::string letter, eq, fg, on, bg, blink, extra;
  in >> letter >> eq >> fg >> on >> bg >> blink >> extra;
  if (letter.size() != 1 || eq != "=" || on != "on" || bg.empty() || !extra.empty() ||
      (!blink.empty() && blink != "blink")) {
    error = "expected \"colour L = FG on BG [blink]\"";
    return false;
  }
  const char l = letter[0];
  // The dot and the blank are kept back because parse_screen() reads them in the colour layer as
  // cells that are not drawn.
  if (l == '.' || l == ' ' || !std::isprint(static_cast<unsigned char>(l))) {
    error = "colour letter must be printable and not '.'";
    return false;
  }
  const int f = colour_number(fg), b = colour_number(bg);
  // The background has three bits in the attribute, as the top bit is blink; a value above 7 would
  // spill into it.
  if (f < 0 || b < 0 || b > 7) {
    error = "unknown colour (foreground 0-15, background 0-7)";
    return false;
  }
  if (legend.count(l)) {
    error = std::string("colour letter '") + l + "' defined twice";
    return false;
  }
  // Foreground in bits 0-3, background in bits 4-6, blink in bit 7. Yellow on blue with blink is
  // 14 | 0x10 | 0x80 = 0x9E.
  legend[l] = static_cast<std::uint8_t>(f | (b << 4) | (blink.empty() ? 0 : 0x80));
  return true;
}

}  // namespace

// Reads in binary mode, so line ends arrive unchanged and split_lines() deals with them. An empty
// file is a success with an empty string.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

// Checks and converts one value without padding it to the width, unlike fill_fields(). The
// messages start with a verb, leaving the caller to put the name of the value in front.
bool field_text(const std::string& value, std::size_t width, std::string& cp437, std::string& error) {
  std::vector<char32_t> cps;
  if (!decode_utf8(value, cps)) {
    error = "is not valid UTF-8";
    return false;
  }
  cp437.clear();
  for (const char32_t c : cps) {
    // Control characters and DEL are refused before the code page lookup, whatever it would return
    // for them.
    const int b = c < 0x20 || c == 0x7F ? -1 : pc::unicode_to_cp437(c);
    if (b < 0) {
      error = "has a character with no code page 437 glyph";
      return false;
    }
    cp437.push_back(static_cast<char>(b));
  }
  if (cps.size() > width) {
    error = "is " + std::to_string(cps.size()) + " characters, the field holds " + std::to_string(width);
    return false;
  }
  return true;
}

// Adds to out without clearing it, so a key already present from an earlier call is also reported
// as given twice. key_lines may be null; otherwise it receives the line number of each key,
// counted from 1.
bool parse_settings(const std::string& text, Settings& out, std::string& error,
                    std::map<std::string, std::size_t>* key_lines) {
  const auto lines = split_lines(text);
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = trim(lines[i]);
    // A # starts a comment only at the beginning of a line; further on it is part of the value.
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) {
        error = at_line(i) + "malformed section";
        return false;
      }
      section = trim(line.substr(1, line.size() - 2));
      continue;
    }
    // Splits at the first equals sign, so the value may contain more of them. It may also be
    // empty, but the key may not.
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      error = at_line(i) + "expected key = value";
      return false;
    }
    std::string key = trim(line.substr(0, eq));
    if (key.empty()) {
      error = at_line(i) + "empty key";
      return false;
    }
    // Under the section [intro], the key title is stored as intro.title, the form in which a
    // screen field names it.
    if (!section.empty()) key = section + "." + key;
    if (out.count(key) != 0) {
      error = at_line(i) + key + " is given twice";
      return false;
    }
    out[key] = trim(line.substr(eq + 1));
    if (key_lines) (*key_lines)[key] = i + 1;
  }
  return true;
}

bool parse_screen(const std::string& text, const Settings& fields, Screen& out, std::string& error) {
  out = Screen{};
  const auto lines = split_lines(text);
  std::map<char, std::uint8_t> legend;
  // The parts can only advance in this order, which ensures that the legend is complete before any
  // colour row is looked up.
  enum class Part { Header, Chars, Colours } part = Part::Header;
  std::vector<std::vector<char32_t>> chars;
  std::vector<std::string> colours;
  std::size_t chars_line = 0, colours_line = 0;

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& raw = lines[i];
    // Section marks and directives are recognised on the trimmed line, while the rows of both
    // layers are kept raw, because their leading blanks are columns.
    const std::string line = trim(raw);
    if (line == "[chars]") {
      if (part != Part::Header) {
        error = at_line(i) + "[chars] must come once, before [colours]";
        return false;
      }
      part = Part::Chars;
      chars_line = i + 1;
      continue;
    }
    if (line == "[colours]") {
      if (part != Part::Chars) {
        error = at_line(i) + "[colours] must follow [chars]";
        return false;
      }
      part = Part::Colours;
      colours_line = i + 1;
      continue;
    }
    switch (part) {
      case Part::Header: {
        if (line.empty() || line[0] == '#') break;
        std::istringstream in(line);
        std::string word;
        in >> word;
        std::string rest;
        std::getline(in, rest);
        if (word == "colour" || word == "color") {
          if (!parse_legend(rest, legend, error)) {
            error = at_line(i) + error;
            return false;
          }
        } else if (word == "origin") {
          std::istringstream r(rest);
          int c = 0, w = 0;
          std::string extra;
          // The second read must fail: if it succeeds, there is something left after the two
          // numbers. Columns and rows count from 1.
          if (!(r >> c >> w) || (r >> extra) || c < 1 || c > kColumns || w < 1 || w > kRows) {
            error = at_line(i) + "expected \"origin COLUMN ROW\"";
            return false;
          }
          out.origin_col = c;
          out.origin_row = w;
        } else if (word == "trailer") {
          std::istringstream r(rest);
          int n = -1;
          std::string extra;
          if (!(r >> n) || (r >> extra) || n < 0 || n > 1000) {
            error = at_line(i) + "expected \"trailer COUNT\"";
            return false;
          }
          out.trailer_lines = n;
        } else {
          error = at_line(i) + "unknown directive \"" + word + "\"";
          return false;
        }
        break;
      }
      case Part::Chars: {
        std::vector<char32_t> cps;
        if (!decode_utf8(raw, cps)) {
          error = at_line(i) + "not valid UTF-8";
          return false;
        }
        // The row being read is not in chars yet, hence the + 1 to number screen rows from 1.
        if (!fill_fields(cps, static_cast<int>(chars.size()) + 1, fields, out.fields, error)) {
          error = at_line(i) + error;
          return false;
        }
        chars.push_back(std::move(cps));
        break;
      }
      case Part::Colours:
        colours.push_back(raw);
        break;
    }
  }
  if (part != Part::Colours) {
    error = "missing [chars] or [colours] section";
    return false;
  }
  // Blank lines at the end of a layer are not rows.
  while (!chars.empty() && chars.back().empty()) chars.pop_back();
  while (!colours.empty() && trim(colours.back()).empty()) colours.pop_back();
  // This check and the width checks below must come before the cells are written, as r and c index
  // the grid directly.
  if (chars.size() > kRows || colours.size() > kRows) {
    error = "more than 25 rows in a layer";
    return false;
  }
  for (std::size_t r = 0; r < chars.size(); ++r) {
    if (chars[r].size() > kColumns) {
      error = at_line(chars_line + r) + "more than 80 characters";
      return false;
    }
    for (std::size_t c = 0; c < chars[r].size(); ++c) {
      const int b = pc::unicode_to_cp437(chars[r][c]);
      if (b < 0) {
        error = at_line(chars_line + r) + "column " + std::to_string(c + 1) + " has no code page 437 glyph";
        return false;
      }
      out.cells[r][c].ch = static_cast<std::uint8_t>(b);
    }
  }
  for (std::size_t r = 0; r < colours.size(); ++r) {
    const std::string& row = colours[r];
    if (row.size() > kColumns) {
      error = at_line(colours_line + r) + "more than 80 colour letters";
      return false;
    }
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The colour layer alone decides what is drawn. A character above a dot or blank stays in
      // its cell, but the cell is not marked as drawn and crunch_screen() does not encode it.
      if (row[c] == '.' || row[c] == ' ') continue;
      const auto found = legend.find(row[c]);
      if (found == legend.end()) {
        error = at_line(colours_line + r) + "column " + std::to_string(c + 1) + ": colour letter '" + row[c] +
                "' is not in the legend";
        return false;
      }
      out.cells[r][c].attr = found->second;
      out.cells[r][c].drawn = true;
    }
  }
  return true;
}

namespace {

// Bytes below 32 are control codes in the stream: 0-15 set the foreground, 16-23 the background,
// and these four follow. Bytes from 32 up stand for themselves.
constexpr std::uint8_t kNewLine = 24;
constexpr std::uint8_t kBlankRun = 25;
constexpr std::uint8_t kCharRun = 26;
constexpr std::uint8_t kBlink = 27;

// Emits codes just for the parts that differ from cur, then updates cur. Going from 0 to 0x1E
// writes 14 and 17; going on to 0x9E writes only 27, which flips blink, so the same code turns it
// on and off.
void set_attribute(std::uint8_t want, std::uint8_t& cur, std::vector<std::uint8_t>& out) {
  if ((want & 0x0F) != (cur & 0x0F)) out.push_back(want & 0x0F);
  if ((want & 0x70) != (cur & 0x70)) out.push_back(static_cast<std::uint8_t>(16 + ((want >> 4) & 7)));
  if ((want & 0x80) != (cur & 0x80)) out.push_back(kBlink);
  cur = want;
}

// `count` copies of `ch`, by the shortest of literals and runs.
void put_cells(std::uint8_t ch, int count, std::vector<std::uint8_t>& out) {
  while (count > 0) {
    // The count is stored less one, so a byte can express up to 256 cells. A count of 300 is split
    // into 256 and 44.
    const int chunk = count > 256 ? 256 : count;
    // Characters below 32 would be taken for control codes, so they go into a run even when
    // single. For others a run costs three bytes and pays from four cells on; a run of blanks
    // costs two and pays from three.
    if (ch < 32 || (ch != 32 && chunk >= 4)) {
      out.push_back(kCharRun);
      out.push_back(static_cast<std::uint8_t>(chunk - 1));
      out.push_back(ch);
    } else if (ch == 32 && chunk >= 3) {
      out.push_back(kBlankRun);
      out.push_back(static_cast<std::uint8_t>(chunk - 1));
    } else {
      for (int k = 0; k < chunk; ++k) out.push_back(ch);
    }
    count -= chunk;
  }
}

}  // namespace

bool crunch_screen(const Screen& s, std::vector<std::uint8_t>& out, std::string& error) {
  out.clear();
  // The last row with anything drawn; rows above the origin and columns left of
  // it cannot be reached by the decoder.
  int last_row = 0;
  // A first pass finds the last drawn row and refuses unreachable cells before anything is
  // encoded. With nothing drawn, last_row stays 0, the encoding loop does not run and only the
  // trailer lines are written.
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kColumns; ++col) {
      if (!s.at(col, row).drawn) continue;
      if (row < s.origin_row || col < s.origin_col) {
        error = "row " + std::to_string(row) + ", column " + std::to_string(col) +
                ": drawn cell above or left of the origin";
        return false;
      }
      last_row = row;
    }
  }
  // The running attribute starts at 0 and carries over from row to row, so a first cell of light
  // grey on black needs only the byte 7.
  std::uint8_t attr = 0;
  for (int row = s.origin_row; row <= last_row; ++row) {
    // Written between rows, not after the last one. A row with nothing drawn still gets its line
    // code, which keeps the rows below in place.
    if (row > s.origin_row) out.push_back(kNewLine);
    int end = s.origin_col;  // one past the last drawn column
    for (int col = s.origin_col; col <= kColumns; ++col)
      if (s.at(col, row).drawn) end = col + 1;
    for (int col = s.origin_col; col < end;) {
      const Cell& c = s.at(col, row);
      // The encoding has no code for skipping a cell, so a gap could not be left untouched and is
      // refused. Undrawn cells after the last drawn one are simply not written.
      if (!c.drawn) {
        error = "row " + std::to_string(row) + ", column " + std::to_string(col) +
                ": undrawn cell between drawn cells (rows must be drawn unbroken from column " +
                std::to_string(s.origin_col) + ")";
        return false;
      }
      // Extends the run over neighbours with the same character and attribute, stopping at end, so
      // a run does not cross into the next row.
      int n = 1;
      while (col + n < end && s.at(col + n, row).drawn && s.at(col + n, row).ch == c.ch &&
             s.at(col + n, row).attr == c.attr)
        ++n;
      set_attribute(c.attr, attr, out);
      put_cells(c.ch, n, out);
      col += n;
    }
  }
  for (int k = 0; k < s.trailer_lines; ++k) out.push_back(kNewLine);
  // Keeps the length within what 16 bits can hold; the trailer lines count towards it.
  if (out.size() > 0xFFFF) {
    error = "crunched screen longer than 65535 bytes";
    return false;
  }
  return true;
}

}  // namespace crunch
