// Code page 437 glyphs for terminals whose character set is not UTF-8: the
// locale's own character where its set has one, else the terminal's alternate
// (line drawing) set, else an ASCII stand-in.
#include <iconv.h>

#include <cstring>
#include <string>

#include "pc/cp437.h"
#include "pc/terminal.h"

namespace pc::term {

namespace {

// An ASCII stand-in for the glyph of each byte: the letter without its
// accent, a line or corner for box pieces, a shape alike for the rest.
constexpr char kStandIns[] =
    " oov***oooooodd*><|!PS_|^v><L-^v !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--%%!<>:%#|++++++|+++++"
    "+--+--++++--+--++++++++++++#_[]\"aBGpEsutOOOd8oen=+><()/~o..vn2# ";
static_assert(sizeof kStandIns == 257);

// Glyphs the alternate set can draw, by the VT100 character that selects them.
char alternate_of(char32_t c) {
  switch (c) {
    case U'─': case U'═': return 'q';
    case U'│': case U'║': return 'x';
    case U'┌': case U'╔': case U'╒': case U'╓': return 'l';
    case U'┐': case U'╗': case U'╕': case U'╖': return 'k';
    case U'└': case U'╚': case U'╘': case U'╙': return 'm';
    case U'┘': case U'╝': case U'╛': case U'╜': return 'j';
    case U'├': case U'╠': case U'╞': case U'╟': return 't';
    case U'┤': case U'╣': case U'╡': case U'╢': return 'u';
    case U'┬': case U'╦': case U'╤': case U'╥': return 'w';
    case U'┴': case U'╩': case U'╧': case U'╨': return 'v';
    case U'┼': case U'╬': case U'╪': case U'╫': return 'n';
    case U'█': case U'▄': case U'▀': case U'▌': case U'▐': case U'■': return '0';
    case U'░': case U'▒': case U'▓': return 'a';
    case U'°': return 'f';
    case U'±': return 'g';
    case U'∙': case U'·': case U'•': return '~';
    case U'♦': return '`';
    case U'≤': return 'y';
    case U'≥': return 'z';
    case U'π': return '{';
    case U'£': return '}';
    case U'↑': case U'▲': return '-';
    case U'↓': case U'▼': return '.';
    case U'←': case U'◄': return ',';
    case U'→': case U'►': return '+';
    default: return 0;
  }
}

}  // namespace

void glyphs_for(const char* codeset, const std::string& acsc, Glyph out[256]) {
  char alternate[128] = {};  // VT100 character -> what the terminal takes for it
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto from = static_cast<unsigned char>(acsc[i]);
    if (from < 128) alternate[from] = acsc[i + 1];
  }
  iconv_t cd = iconv_open(codeset != nullptr && *codeset != 0 ? codeset : "ASCII", "UTF-32LE");
  for (int b = 0; b < 256; ++b) {
    Glyph& g = out[b];
    g = Glyph{};
    const char32_t c = b == 0 ? U' ' : kCp437ToUnicode[b];
    if (c >= 0x20 && c < 0x7F) {
      g.bytes[0] = char(c);
      continue;
    }
    if (cd != iconv_t(-1)) {
      unsigned char in[4] = {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), std::uint8_t(c >> 24)};
      char* in_p = reinterpret_cast<char*>(in);
      std::size_t in_left = 4;
      char bytes[4];
      char* out_p = bytes;
      std::size_t out_left = sizeof bytes;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
      if (iconv(cd, &in_p, &in_left, &out_p, &out_left) != std::size_t(-1) && in_left == 0 &&
          out_left < sizeof bytes && static_cast<unsigned char>(bytes[0]) >= 0x20) {
        g.length = std::uint8_t(sizeof bytes - out_left);
        std::memcpy(g.bytes, bytes, g.length);
        continue;
      }
    }
    g.solid = c == U'█';  // where the colour can be a background; else as below
    const char a = alternate_of(c);
    if (a != 0 && alternate[static_cast<unsigned char>(a)] != 0) {
      g.bytes[0] = alternate[static_cast<unsigned char>(a)];
      g.alternate = true;
      continue;
    }
    g.bytes[0] = kStandIns[b];
  }
  if (cd != iconv_t(-1)) iconv_close(cd);
}

}  // namespace pc::term
