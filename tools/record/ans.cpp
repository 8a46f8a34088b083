#include "ans.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "output_file.h"

namespace record {

namespace {

constexpr std::size_t kSauceBytes = 128;
constexpr std::uint8_t kEndOfFile = 0x1A;
constexpr int kIceColours = 0x01;
constexpr int kEightPixel = 0x02;  // letter spacing 01
constexpr int kNinePixel = 0x04;   // letter spacing 10
constexpr int kLegacyAspect = 0x08;  // aspect ratio 01: shown on a 4:3 screen

// ANSI colour numbers run red, green, blue where VGA runs blue, green, red.
constexpr int kAnsiOfVga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The byte written for a screen character. Viewers take these five as
// control characters, so the nearest glyph that is no control character
// stands in; 0 and 255 show blank as a space does.
std::uint8_t art_byte(std::uint8_t ch) {
  switch (ch) {
    case 0x00: case 0xFF: return ' ';
    case 0x09: return 'o';   // white circle
    case 0x0A: return 0x08;  // inverse white circle -> inverse bullet
    case 0x0D: return 0x0E;  // quaver -> beamed quavers
    case 0x1A: return '>';   // rightwards arrow
    case 0x1B: return '<';   // leftwards arrow
    default: return ch;
  }
}

bool blank(const pc::TextCell& c) { return (c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) && (c.attr & 0xF0) == 0; }

void put_field(std::string& out, const std::string& value, std::size_t width, char pad) {
  std::string v = value.substr(0, width);
  v.resize(width, pad);
  out += v;
}

void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

std::string sgr(std::uint8_t attr) {
  std::string s = "\x1b[0";
  if (attr & 0x08) s += ";1";
  if (attr & 0x80) s += ";5";
  s += ";3" + std::to_string(kAnsiOfVga[attr & 7]);
  s += ";4" + std::to_string(kAnsiOfVga[(attr >> 4) & 7]);
  return s + "m";
}

}  // namespace

std::string ans_bytes(const pc::TextSnapshot& snap, const AnsInfo& info) {
  std::string out = "\x1b[0m";
  bool bright_background = false;
  int attr = -1;
  for (int r = 0; r < snap.rows; ++r) {
    const pc::TextCell* row = snap.cells + r * snap.columns;
    // Blanks on black at the end of a row are left out; a full row wraps by itself.
    int used = snap.columns;
    while (used > 0 && blank(row[used - 1])) --used;
    // Viewers size the picture by the rows that hold something.
    if (r + 1 == snap.rows && used == 0) used = 1;
    for (int c = 0; c < used; ++c) {
      if (row[c].attr != attr) {
        attr = row[c].attr;
        out += sgr(std::uint8_t(attr));
      }
      if (row[c].attr & 0x80) bright_background = true;
      out += char(art_byte(row[c].ch));
    }
    if (used < snap.columns && r + 1 < snap.rows) out += "\r\n";
  }
  out += "\x1b[0m";
  const std::uint32_t size = std::uint32_t(out.size());
  out += char(kEndOfFile);

  const bool ice = bright_background && !snap.blink_enabled;
  out += "SAUCE00";
  put_field(out, info.title, 35, ' ');
  put_field(out, "", 20, ' ');  // author
  put_field(out, info.group, 20, ' ');
  put_field(out, "", 8, ' ');  // date: none, so that the same screen gives the same file
  put_le(out, size, 4);
  out += char(1);  // data type: character
  out += char(1);  // file type: ANSi
  put_le(out, std::uint32_t(snap.columns), 2);
  put_le(out, std::uint32_t(snap.rows), 2);
  put_le(out, 0, 2);
  put_le(out, 0, 2);
  out += char(0);  // no comment block
  out += char((ice ? kIceColours : 0) | (info.nine_dot ? kNinePixel : kEightPixel) | kLegacyAspect);
  put_field(out, "IBM VGA", 22, '\0');
  return out;
}

bool write_ans(const std::string& path, const pc::TextSnapshot& snap, const AnsInfo& info, std::string& error) {
  OutputFile out(path);
  if (!out.open(error)) return false;
  std::FILE* f = out.stream(error);
  if (f == nullptr) return false;
  const std::string bytes = ans_bytes(snap, info);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
  const int err = errno;
  if (std::fclose(f) != 0 || !written) {
    error = out.failure(written ? errno : err);
    return false;
  }
  return out.commit(error);
}

bool parse_sauce(const std::string& bytes, Sauce& out) {
  if (bytes.size() < kSauceBytes) return false;
  const std::string s = bytes.substr(bytes.size() - kSauceBytes);
  if (s.compare(0, 7, "SAUCE00") != 0) return false;
  auto text = [&](std::size_t at, std::size_t n) {
    std::string v = s.substr(at, n);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
    return v;
  };
  auto le = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(s[at + std::size_t(i)]);
    return v;
  };
  out.title = text(7, 35);
  out.author = text(42, 20);
  out.group = text(62, 20);
  out.date = text(82, 8);
  out.file_size = le(90, 4);
  out.data_type = std::uint8_t(s[94]);
  out.file_type = std::uint8_t(s[95]);
  out.columns = int(le(96, 2));
  out.rows = int(le(98, 2));
  out.flags = std::uint8_t(s[105]);
  out.font = text(106, 22);
  return true;
}

}  // namespace record
