// The terminal picture: glyphs, colour mapping and the difference writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/terminal.h"

namespace {

using pc::TextSnapshot;
using pc::term::ColourDepth;
using pc::term::Dialect;
using pc::term::OutBuf;
using pc::term::Pen;
using pc::term::Screen;

constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// An 80x25 screen of grey-on-black blanks with the default colours, cursor top left.
TextSnapshot blank_snapshot() {
  TextSnapshot s{};
  for (auto& c : s.cells) c = {32, 0x07};
  for (int i = 0; i < 16; ++i) s.colours[i] = kVga[i];
  s.cursor_visible = true;
  return s;
}

void put(TextSnapshot& s, int row, int col, const char* text, std::uint8_t attr) {
  for (int i = 0; text[i]; ++i) s.cells[row * 80 + col + i] = {std::uint8_t(text[i]), attr};
}

Screen composed(const TextSnapshot& s, ColourDepth d = ColourDepth::Ansi16, bool blink_visible = true) {
  Screen out;
  pc::term::compose(s, d, blink_visible, out);
  return out;
}

std::string write(const Screen* prev, const Screen& next, Pen& pen, ColourDepth d = ColourDepth::Ansi16) {
  static std::vector<char> buf(200000);
  OutBuf out(buf.data(), buf.size());
  Dialect dialect;
  dialect.depth = d;
  pc::term::write_screen(prev, next, dialect, pen, out);
  EXPECT_FALSE(out.overflow());
  return std::string(out.data(), out.size());
}

// The pen after a full redraw of the blank screen: at the cursor, grey on black.
Pen settled_pen() {
  Pen p;
  p.row = 0;
  p.col = 0;
  p.colours_known = true;
  p.fg = 7;
  p.bg = 0;
  p.cursor_shown = 1;
  return p;
}

// What the terminal shows as text: escape sequences, CR and LF removed.
std::string visible_text(const std::string& bytes) {
  std::string t;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
      continue;
    }
    if (c == '\r' || c == '\n') continue;
    t += char(c);
  }
  return t;
}

// Code page 437 as it looks, typed independently of the platform's table.
const char* const kGlyphs =
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

TEST(TerminalGlyphs, AllCodePage437BytesAppearAsTheirUnicodeCharacters) {
  TextSnapshot s = blank_snapshot();
  for (int i = 0; i < 256; ++i) s.cells[i] = {std::uint8_t(i), 0x07};
  Pen pen;
  std::string text = visible_text(write(nullptr, composed(s), pen));
  EXPECT_EQ(text, std::string(kGlyphs) + std::string(2000 - 256, ' '));
}

TEST(TerminalColours, DirectKeepsTheDacColourExactly) {
  for (std::uint32_t rgb : {0x000000u, 0x0000AAu, 0x123456u, 0xFFFFFFu})
    EXPECT_EQ(pc::term::colour_code(ColourDepth::Direct, rgb), rgb);
}

TEST(TerminalColours, NearestOf256UsesTheCubeAndGreyRamp) {
  struct Case {
    std::uint32_t rgb;
    int index;
  } cases[] = {
      {0x000000, 16},  {0xFFFFFF, 231}, {0x0000AA, 19},  {0xAA5500, 130},
      {0x5555FF, 63},  {0xAAAAAA, 248}, {0x808080, 244}, {0x080808, 232},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::term::nearest_xterm256(c.rgb), c.index) << std::hex << c.rgb;
}

TEST(TerminalColours, NearestOf16MapsVgaOrderToAnsiOrder) {
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(pc::term::nearest_ansi16(kVga[i]), ansi[i]) << i;
    EXPECT_EQ(pc::term::colour_code(ColourDepth::Ansi16, kVga[i]), std::uint32_t(ansi[i])) << i;
  }
  // A faded palette lands on the nearest of the sixteen.
  EXPECT_EQ(pc::term::nearest_ansi16(0x101010), 0);
  EXPECT_EQ(pc::term::nearest_ansi16(0x7F7F7F), 8);
  EXPECT_EQ(pc::term::nearest_ansi16(0x0000C0), 4);
}

TEST(TerminalCompose, BlinkBackgroundAndBlankedScreen) {
  TextSnapshot s = blank_snapshot();
  put(s, 0, 0, "B", 0x9F);  // blinking white on blue
  EXPECT_EQ(composed(s, ColourDepth::Ansi16, true).cells[0].ch, 'B');
  EXPECT_EQ(composed(s, ColourDepth::Ansi16, false).cells[0].ch, ' ');
  EXPECT_EQ(composed(s).cells[0].bg, 4u);
  EXPECT_TRUE(pc::term::has_blinking_cells(s));

  s.blink_enabled = false;  // bit 7 selects a bright background instead
  EXPECT_EQ(composed(s, ColourDepth::Ansi16, false).cells[0].ch, 'B');
  EXPECT_EQ(composed(s).cells[0].bg, 12u);
  EXPECT_FALSE(pc::term::has_blinking_cells(s));

  s.screen_off = true;
  Screen off = composed(s);
  EXPECT_EQ(off.cells[0], (pc::term::Cell{32, 0, 0}));
  EXPECT_FALSE(off.cursor_visible);
}

TEST(TerminalWriter, FullRedrawOfABlankScreen) {
  Pen pen;
  std::string rows;
  for (int r = 0; r < 25; ++r) rows += (r ? "\r\n" : "") + std::string(80, ' ');
  EXPECT_EQ(write(nullptr, composed(blank_snapshot()), pen),
            "\x1b[m\x1b[H\x1b[2J\x1b[40m" + rows + "\x1b[H\x1b[?25h");
}

TEST(TerminalWriter, NothingChangedWritesNothing) {
  Screen a = composed(blank_snapshot());
  Pen pen = settled_pen();
  EXPECT_EQ(write(&a, a, pen), "");
}

struct DiffCase {
  const char* name;
  void (*change)(TextSnapshot&);
  ColourDepth depth;
  const char* bytes;
  friend void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }
};

const DiffCase kDiffs[] = {
    {"one_cell", [](TextSnapshot& s) { put(s, 2, 10, "A", 0x1F); }, ColourDepth::Ansi16,
     "\x1b[3;11H\x1b[97;44mA\x1b[H"},
    {"same_colours_no_sgr", [](TextSnapshot& s) { put(s, 0, 5, "x", 0x07); }, ColourDepth::Ansi16,
     "\x1b[5Cx\r"},
    {"short_gap_rewritten", [](TextSnapshot& s) { put(s, 2, 10, "XBZ", 0x1F); }, ColourDepth::Ansi16,
     "\x1b[3;11H\x1b[97;44mXBZ\x1b[H"},
    {"long_gap_skipped", [](TextSnapshot& s) { put(s, 2, 10, "X", 0x1F); put(s, 2, 30, "Z", 0x1F); },
     ColourDepth::Ansi16, "\x1b[3;11H\x1b[97;44mX\x1b[19CZ\x1b[H"},
    {"background_only_for_blank", [](TextSnapshot& s) { put(s, 1, 0, " ", 0x40); }, ColourDepth::Ansi16,
     "\n\x1b[41m \x1b[H"},
    {"down_in_the_same_column", [](TextSnapshot& s) { put(s, 2, 5, "A", 0x1F); put(s, 10, 6, "B", 0x1F); },
     ColourDepth::Ansi16, "\x1b[3;6H\x1b[97;44mA\x1b[8BB\x1b[H"},
    {"down_and_back_along_the_row", [](TextSnapshot& s) { put(s, 20, 69, "A", 0x1F); put(s, 21, 68, "B", 0x1F); },
     ColourDepth::Ansi16, "\x1b[21;70H\x1b[97;44mA\x1b[B\x1b[2DB\x1b[H"},
    {"last_column_then_next_row", [](TextSnapshot& s) { put(s, 2, 79, "A", 0x1F); put(s, 3, 0, "B", 0x1F); },
     ColourDepth::Ansi16, "\x1b[3;80H\x1b[97;44mA\r\nB\x1b[H"},
    {"last_cell_of_screen", [](TextSnapshot& s) { put(s, 24, 79, "E", 0x4E); }, ColourDepth::Ansi16,
     "\x1b[25;80H\x1b[93;41mE\x1b[H"},
    {"direct_colour", [](TextSnapshot& s) { put(s, 0, 1, "A", 0x1E); }, ColourDepth::Direct,
     " \x1b[38;2;255;255;85;48;2;0;0;170mA\r"},
    {"xterm256", [](TextSnapshot& s) { put(s, 0, 1, "A", 0x1E); }, ColourDepth::Xterm256,
     " \x1b[38;5;227;48;5;19mA\r"},
    {"ansi8_bright_through_bold", [](TextSnapshot& s) { put(s, 0, 1, "AB", 0x1F); put(s, 0, 3, "C", 0x17); },
     ColourDepth::Ansi8, " \x1b[1;44mAB\x1b[22mC\r"},
};

class TerminalDiff : public testing::TestWithParam<DiffCase> {};

TEST_P(TerminalDiff, ChangeGivesExactlyTheseBytes) {
  const DiffCase& c = GetParam();
  TextSnapshot s = blank_snapshot();
  Screen before = composed(s, c.depth);
  c.change(s);
  Screen after = composed(s, c.depth);
  Pen pen = settled_pen();
  pen.fg = before.cells[0].fg;
  pen.bg = before.cells[0].bg;
  EXPECT_EQ(write(&before, after, pen, c.depth), c.bytes);
  // The pen now matches the terminal: the same picture again writes nothing.
  EXPECT_EQ(write(&after, after, pen, c.depth), "");
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalDiff, testing::ValuesIn(kDiffs),
                         [](const testing::TestParamInfo<DiffCase>& i) { return std::string(i.param.name); });

// Board terminals: SGR 0 alone turns bold and blink off, a bright background
// is the blink attribute (iCE colours) or else its plain colour, a move after
// the last column is absolute, the bottom right cell is never written.
TEST(TerminalWriter, BoardDialect) {
  struct Case {
    const char* name;
    void (*change)(TextSnapshot&);
    bool ice;
    const char* bytes;
  };
  const Case cases[] = {
      {"bold on, then off by SGR 0", [](TextSnapshot& s) { put(s, 0, 1, "AB", 0x1F); put(s, 0, 3, "C", 0x17); },
       false, " \x1b[1;44mAB\x1b[0;37;44mC\r"},
      {"bright background, plain", [](TextSnapshot& s) { s.blink_enabled = false; put(s, 0, 0, "A", 0xCE); }, false,
       "\x1b[1;33;41mA\r"},
      {"bright background, iCE", [](TextSnapshot& s) { s.blink_enabled = false; put(s, 0, 0, "A", 0xCE); }, true,
       "\x1b[1;5;33;41mA\r"},
      {"blink off by SGR 0", [](TextSnapshot& s) { s.blink_enabled = false; put(s, 0, 0, "A", 0xC7); put(s, 0, 1, "B", 0x47); },
       true, "\x1b[5;41mA\x1b[0;37;41mB\r"},
      {"after the last column an absolute move", [](TextSnapshot& s) { put(s, 2, 79, "A", 0x07); put(s, 3, 0, "B", 0x07); },
       false, "\x1b[3;80HA\x1b[4HB\x1b[H"},
      {"never the bottom right cell", [](TextSnapshot& s) { put(s, 24, 79, "E", 0x4E); }, false, ""},
  };
  for (const Case& c : cases) {
    TextSnapshot s = blank_snapshot();
    Screen before = composed(s, ColourDepth::Ansi8);
    c.change(s);
    Screen after = composed(s, ColourDepth::Ansi8);
    Pen pen = settled_pen();
    static std::vector<char> buf(200000);
    OutBuf out(buf.data(), buf.size());
    Dialect d;
    d.depth = ColourDepth::Ansi8;
    d.bbs = true;
    d.ice_colours = c.ice;
    d.show_cursor = d.hide_cursor = d.save_position = d.restore_position = "";
    pc::term::write_screen(&before, after, d, pen, out);
    EXPECT_EQ(std::string(out.data(), out.size()), c.bytes) << c.name;
    out.clear();
    pc::term::write_screen(&after, after, d, pen, out);
    EXPECT_EQ(out.size(), 0u) << c.name;
  }
}

// A new picture (more than half of the cells change) is drawn whole on a
// cleared terminal; a change of half the cells or less only where it changed.
TEST(TerminalWriter, NewPictureIsDrawnWholeOnAClearedTerminal) {
  const std::string clear = "\x1b[m\x1b[H\x1b[2J";
  for (int changed_rows : {12, 13, 25}) {
    TextSnapshot s = blank_snapshot();
    Screen before = composed(s);
    for (int r = 0; r < changed_rows; ++r) put(s, r, 0, std::string(80, 'x').c_str(), 0x07);
    if (changed_rows == 12) put(s, 12, 0, std::string(40, 'x').c_str(), 0x07);  // exactly half
    Pen pen = settled_pen();
    const std::string out = write(&before, composed(s), pen);
    EXPECT_EQ(out.rfind(clear, 0) == 0, changed_rows > 12) << changed_rows;
  }
}

// Where the locale's character set is not UTF-8: only bytes below 80h, box
// and block glyphs through the alternate set where terminfo maps them, the
// locale's own characters where it has them, ASCII stand-ins otherwise.
TEST(TerminalGlyphs, NonUtf8SetsGetWhatTheyCanShow) {
  const std::string xterm_acsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  pc::term::Glyph ascii_acs[256], ascii[256], latin1[256];
  pc::term::glyphs_for("ANSI_X3.4-1968", xterm_acsc, ascii_acs);
  pc::term::glyphs_for("ANSI_X3.4-1968", "", ascii);
  pc::term::glyphs_for("ISO-8859-1", xterm_acsc, latin1);
  auto text = [](const pc::term::Glyph& g) { return std::string(g.bytes, g.length); };
  for (int b = 0; b < 256; ++b) {
    for (const pc::term::Glyph* set : {ascii_acs, ascii}) {
      ASSERT_EQ(set[b].length, 1) << b;
      EXPECT_TRUE(set[b].bytes[0] >= 0x20 && set[b].bytes[0] < 0x7F) << b;
    }
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(text(ascii[b]), std::string(1, char(b))) << b;
    }
  }
  struct Case {
    std::uint8_t byte;
    std::string with_acs, acs_char, without, latin;
  };
  const Case cases[] = {
      {0xC9, "acs", "l", "+", "acs"},   // double top left corner
      {0xC4, "acs", "q", "-", "acs"},   // single horizontal
      {0xB3, "acs", "x", "|", "acs"},   // single vertical
      {0xDB, "text", "#", "#", "acs"},  // full block (a blank in its colour where it can be)
      {0xB1, "acs", "a", "%", "acs"},   // medium shade
      {0x82, "text", "e", "e", "\xe9"},  // e acute: Latin-1 has it
      {0xAB, "text", "%", "%", "\xbd"},  // one half
      {0xE3, "acs", "{", "p", "acs"},   // pi
  };
  for (const Case& c : cases) {
    const pc::term::Glyph& g = ascii_acs[c.byte];
    EXPECT_EQ(g.alternate, c.with_acs == "acs") << int(c.byte);
    EXPECT_EQ(text(g), c.acs_char) << int(c.byte);
    EXPECT_FALSE(ascii[c.byte].alternate);
    EXPECT_EQ(text(ascii[c.byte]), c.without) << int(c.byte);
    if (c.latin != "acs") {
      EXPECT_EQ(text(latin1[c.byte]), c.latin) << int(c.byte);
    } else {
      EXPECT_TRUE(latin1[c.byte].alternate || c.byte == 0xDB) << int(c.byte);
    }
  }
}

// The writer selects the alternate set only around the glyphs that need it.
TEST(TerminalWriter, AlternateSetAroundLineGlyphs) {
  pc::term::Glyph glyphs[256];
  pc::term::glyphs_for("ANSI_X3.4-1968", "qqxx", glyphs);
  TextSnapshot s = blank_snapshot();
  Screen before = composed(s);
  s.cells[1] = {0xC4, 0x07};
  s.cells[2] = {0xC4, 0x07};
  s.cells[3] = {'A', 0x07};
  static std::vector<char> buf(200000);
  OutBuf out(buf.data(), buf.size());
  Dialect d;
  d.glyphs = glyphs;
  d.alternate_on = "<on>";
  d.alternate_off = "<off>";
  Pen pen = settled_pen();
  pen.acs = 0;
  pc::term::write_screen(&before, composed(s), d, pen, out);
  EXPECT_EQ(std::string(out.data(), out.size()), " <on>qq<off>A\r");
}

// A full block, where the set has none, is a blank with the block's colour as
// its background.
TEST(TerminalWriter, FullBlockIsABlankInItsColour) {
  pc::term::Glyph glyphs[256];
  pc::term::glyphs_for("ANSI_X3.4-1968", "", glyphs);
  EXPECT_TRUE(glyphs[0xDB].solid);
  TextSnapshot s = blank_snapshot();
  Screen before = composed(s);
  s.cells[1] = {0xDB, 0x0C};  // light red on black
  static std::vector<char> buf(200000);
  OutBuf out(buf.data(), buf.size());
  Dialect d;
  d.glyphs = glyphs;
  Pen pen = settled_pen();
  pen.acs = 0;
  pc::term::write_screen(&before, composed(s), d, pen, out);
  EXPECT_EQ(std::string(out.data(), out.size()), " \x1b[101m \r");
  // Eight colours have no bright backgrounds: the stand-in, bright by bold.
  OutBuf out8(buf.data(), buf.size());
  d.depth = ColourDepth::Ansi8;
  pen = settled_pen();
  pen.acs = 0;
  pc::term::write_screen(&before, composed(s, ColourDepth::Ansi8), d, pen, out8);
  EXPECT_EQ(std::string(out8.data(), out8.size()), " \x1b[1;31m#\r");
}

TEST(TerminalWriter, CursorFollowsTheSnapshotAndHidesOnce) {
  TextSnapshot s = blank_snapshot();
  Screen before = composed(s);
  s.cursor_row = 24;
  s.cursor_col = 79;
  Screen moved = composed(s);
  Pen pen = settled_pen();
  EXPECT_EQ(write(&before, moved, pen), "\x1b[25;80H");
  s.cursor_visible = false;
  Screen hidden = composed(s);
  EXPECT_EQ(write(&moved, hidden, pen), "\x1b[?25l");
  EXPECT_EQ(write(&hidden, hidden, pen), "");
  EXPECT_EQ(write(&hidden, moved, pen), "\x1b[?25h");
}

// A change away from a cursor that stays put: saving and restoring the cursor
// (which brings back the colours) is cheaper than moving back, where the
// terminal has it.
TEST(TerminalWriter, CursorThatStaysIsSavedAndRestored) {
  TextSnapshot s = blank_snapshot();
  s.cursor_row = 21;
  s.cursor_col = 12;
  Screen before = composed(s);
  put(s, 12, 40, "x", 0x4E);
  Screen after = composed(s);
  struct Case {
    const char* save;
    const char* restore;
    const char* bytes;
  } cases[] = {
      {"\x1b" "7", "\x1b" "8", "\x1b" "7\x1b[13;41H\x1b[93;41mx\x1b" "8"},
      {"", "", "\x1b[13;41H\x1b[93;41mx\x1b[22;13H"},
  };
  for (const Case& c : cases) {
    Dialect dialect;
    dialect.save_position = c.save;
    dialect.restore_position = c.restore;
    Pen pen = settled_pen();
    pen.row = 21;
    pen.col = 12;
    std::vector<char> buf(4096);
    OutBuf out(buf.data(), buf.size());
    pc::term::write_screen(&before, after, dialect, pen, out);
    EXPECT_EQ(std::string(out.data(), out.size()), c.bytes) << c.save;
    EXPECT_EQ(pen.row, 21);
    EXPECT_EQ(pen.col, 12);
    // The pen holds the terminal's colours: a grey-on-black cell at the cursor
    // needs none after the restore, but the yellow on red after the move.
    s.cells[21 * 80 + 12] = {'y', 0x07};
    s.cursor_col = 13;
    Screen typed = composed(s);
    out.clear();
    pc::term::write_screen(&after, typed, dialect, pen, out);
    EXPECT_EQ(std::string(out.data(), out.size()), *c.save ? "y" : "\x1b[37;40my") << c.save;
    s.cells[21 * 80 + 12] = {32, 0x07};
    s.cursor_col = 12;
  }
}

TEST(TerminalWriter, ModeOf40ColumnsRedrawsInFull) {
  TextSnapshot s = blank_snapshot();
  Screen wide = composed(s);
  s.columns = 40;
  put(s, 0, 39, "R", 0x07);
  Screen narrow = composed(s);
  Pen pen = settled_pen();
  std::string bytes = write(&wide, narrow, pen);
  EXPECT_EQ(bytes.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(visible_text(bytes), std::string(39, ' ') + "R" + std::string(40 * 24, ' '));
}

TEST(TerminalWriter, OutBufDropsWhatDoesNotFit) {
  char small[16];
  OutBuf out(small, sizeof small);
  Pen pen;
  pc::term::write_screen(nullptr, composed(blank_snapshot()), Dialect{}, pen, out);
  EXPECT_TRUE(out.overflow());
  EXPECT_EQ(out.size(), sizeof small);
}

}  // namespace
