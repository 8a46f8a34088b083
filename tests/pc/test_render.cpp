// What the monitor shows: text cells from the font plane and the DAC, blink and
// cursor, mode 13h and the CGA modes, the screen-off bit, the text snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/render.h"

namespace {

using pc::Frame;
using pc::Machine;
using pc::VgaState;

// Draws machine states and checks single pixels against colours worked out separately from the
// DAC. The text tests share a fixture that fills the VGA state by hand, while the BIOS tests set a
// mode through int 10h and write to video memory as a program would. The change-tracking tests
// carry one history through a list of steps, each building on the state the last one left, and
// compare it with a fresh full render or with memory itself. Blink and cursor depend on the frame
// number, so those tests first let virtual time run to the phase they need.
constexpr std::uint8_t kStandardPalette[16] = {0,    1,    2,    3,    4,    5,    0x14, 7,
                                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Swaps red and blue, because dac_to_rgb puts red on top while a frame pixel has it in the low
// byte: {63, 32, 1} is FF8204h as RGB and becomes FF0482FFh.
std::uint32_t rgba_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint32_t rgb = pc::dac_to_rgb({r, g, b});
  return 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16);
}

// A text screen drawn from a state we set up by hand: distinct DAC colours
// behind the standard attribute palette, a blank font and blank cells.
class TextRender : public ::testing::Test {
 protected:
  // Video memory is used as four bytes per address: character, attribute, font, and one left alone
  // here. Clearing bit 5 of seq[1] turns the screen on.
  void SetUp() override {
    VgaState& v = m.vga();
    v.mode = 3;
    v.seq[1] = 0;
    v.blink_enabled = true;
    v.show_cursor(false);
    for (int c = 0; c < 16; ++c) {
      v.attr_palette[std::size_t(c)] = kStandardPalette[c];
      // All 16 colours differ and stay within six bits. Colour 0 is {0, 63, 1}, not black, so an
      // empty text screen cannot pass for a switched-off one.
      v.dac[kStandardPalette[c]] = {std::uint8_t(4 * c), std::uint8_t(63 - 4 * c), std::uint8_t(2 * c + 1)};
    }
    for (std::size_t a = 0; a < 65536; ++a) v.vram[4 * a + 2] = 0;
    for (std::size_t i = 0; i < 2000; ++i) {
      v.vram[4 * i] = ' ';
      v.vram[4 * i + 1] = 0x07;
    }
  }
  // Looks the DAC up at the moment of the call, so the expected colour follows any change a test
  // has made since SetUp. The palette step uses the constant table, not the machine's own palette.
  std::uint32_t colour(int c) const {
    const auto& e = m.vga().dac[kStandardPalette[c]];
    return rgba_of(e[0], e[1], e[2]);
  }
  // Glyphs lie 32 addresses apart in the font plane although 16 rows are shown: row 0 of 'X' is
  // address 2816, byte 11266.
  void glyph_row(std::uint8_t ch, int row, std::uint8_t bits) {
    m.vga().vram[4 * (std::size_t(ch) * 32 + std::size_t(row)) + 2] = bits;
  }
  // The caller must pass 40 for the 40-column modes, or a cell below the first row lands in the
  // wrong place.
  void cell(int row, int col, std::uint8_t ch, std::uint8_t attr, int cols = 80) {
    const std::size_t i = std::size_t(row * cols + col);
    m.vga().vram[4 * i] = ch;
    m.vga().vram[4 * i + 1] = attr;
  }
  static std::uint32_t px(const Frame& f, int x, int y) { return f.pixels[std::size_t(y * f.width + x)]; }
  // Lets virtual time run until the next frame starts.
  void next_frame() {
    // The 1000-clock steps are much shorter than a frame, so none can be jumped over; the
    // assertion checks that exactly one has passed.
    const std::uint64_t n = m.frame_number();
    while (m.frame_number() == n) m.advance_to(m.now() + 1000);
    ASSERT_EQ(m.frame_number(), n + 1);
  }
  // Advances to a frame whose blink (16) or cursor (8) phase is on or off.
  void to_phase(int period, bool on) {
    // A phase is on while frame number / period is even: for 16, frames 0-15 are on and 16-31 off.
    // It returns at once if the phase already fits, perhaps in mid-run, so reaching the start of a
    // run takes a call for the opposite phase first.
    for (int i = 0; i < 4 * period; ++i) {
      if (((m.frame_number() / std::uint64_t(period)) % 2 == 0) == on) return;
      next_frame();
    }
    FAIL() << "phase not reached";
  }

  Machine m;
  Frame f;
};

TEST_F(TextRender, GlyphDotsAndNinthColumnRule) {
  // Same glyph row for a letter and a line-drawing character: the ninth dot
  // repeats the eighth only for C0h-DFh.
  struct Case {
    std::uint8_t ch;
    bool ninth_follows;
  };
  // C0h and DFh are the ends of the range that repeats the eighth dot; BFh and E0h lie just
  // outside it.
  const Case cases[] = {{0x41, false}, {0xC4, true}, {0xC0, true}, {0xDF, true}, {0xBF, false}, {0xE0, false}};
  const std::uint8_t fg = 14, bg = 1, attr = std::uint8_t(bg << 4 | fg);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.ch));
    // Wipes the glyph and cell of the previous case, which would otherwise still be in memory.
    SetUp();
    glyph_row(c.ch, 5, 0xA5);  // 1010 0101: last dot set
    glyph_row(c.ch, 6, 0x5A);  // 0101 1010: last dot clear
    cell(3, 7, c.ch, attr);
    render_frame(m, f, true);
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    const int x0 = 7 * 9, y5 = 3 * 16 + 5, y6 = y5 + 1;
    // Bit 7 is the leftmost dot. The two rows are complements, so each dot is seen both set and
    // clear.
    for (int d = 0; d < 8; ++d) {
      EXPECT_EQ(px(f, x0 + d, y5), colour((0xA5 >> (7 - d)) & 1 ? fg : bg)) << d;
      EXPECT_EQ(px(f, x0 + d, y6), colour((0x5A >> (7 - d)) & 1 ? fg : bg)) << d;
    }
    EXPECT_EQ(px(f, x0 + 8, y5), colour(c.ninth_follows ? fg : bg));
    // The eighth dot is clear in this row, so the ninth shows background whichever rule applies to
    // the character.
    EXPECT_EQ(px(f, x0 + 8, y6), colour(bg));
    EXPECT_EQ(px(f, x0, y5 - 1), colour(bg));  // blank glyph row

    // Eight-dot cells: 640 wide, no ninth column.
    render_frame(m, f, false);
    // Cells now start at multiples of 8, so the glyph moves from x = 63 to x = 56 while its line
    // stays the same.
    ASSERT_EQ(f.width, 640);
    for (int d = 0; d < 8; ++d) EXPECT_EQ(px(f, 7 * 8 + d, y5), colour((0xA5 >> (7 - d)) & 1 ? fg : bg)) << d;
    EXPECT_EQ(px(f, 8 * 8, y5), colour(0));  // next cell: blank, black background
  }
}

TEST_F(TextRender, FontPlaneChangesTheShownText) {
  cell(0, 0, 'X', 0x0F);
  glyph_row('X', 0, 0x80);
  render_frame(m, f);
  EXPECT_EQ(px(f, 0, 0), colour(15));
  // Only the font byte changes between the two renders, so a renderer that kept old glyph shapes
  // would fail here.
  glyph_row('X', 0, 0x00);
  render_frame(m, f);
  EXPECT_EQ(px(f, 0, 0), colour(0));
}

TEST_F(TextRender, DacFadeDarkensText) {
  cell(10, 40, 0xDB, 0x4F);  // white on red, full block
  for (int r = 0; r < 16; ++r) glyph_row(0xDB, r, 0xFF);
  const int x = 40 * 9 + 3, y = 10 * 16 + 8;
  render_frame(m, f);
  EXPECT_EQ(px(f, x, y), colour(15));
  std::uint32_t previous = px(f, x, y);
  for (int step = 1; step <= 4; ++step) {
    // Halving takes colour 15 from {60, 3, 31} through {30, 1, 15}, {15, 0, 7} and {7, 0, 3} to
    // {3, 0, 1}. Green reaches 0 early, so a channel need only not grow, while the whole pixel
    // must change at each step.
    for (auto& e : m.vga().dac)
      for (auto& c : e) c = std::uint8_t(c / 2);
    render_frame(m, f);
    const std::uint32_t now = px(f, x, y);
    const auto& e = m.vga().dac[0x3F];
    EXPECT_EQ(now, rgba_of(e[0], e[1], e[2]));
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_LE((now >> shift) & 0xFF, (previous >> shift) & 0xFF) << "channel " << shift / 8 << " step " << step;
    EXPECT_NE(now, previous);
    previous = now;
  }
}

TEST_F(TextRender, BlinkHidesForegroundEvery16Frames) {
  for (int r = 0; r < 16; ++r) glyph_row('B', r, 0xFF);
  cell(0, 0, 'B', 0x9E);  // blinking yellow on blue
  const int probe_x = 2, probe_y = 2;

  // Over 64 frames: visible in runs of 16, hidden in runs of 16.
  to_phase(16, true);
  to_phase(16, false);
  to_phase(16, true);  // now at the first frame of an "on" run
  int run = 0;
  bool last = true;
  std::set<int> runs;
  for (int i = 0; i < 64; ++i) {
    render_frame(m, f);
    const bool shown = px(f, probe_x, probe_y) == colour(14);
    if (!shown) {
      EXPECT_EQ(px(f, probe_x, probe_y), colour(1));
    }
    if (shown != last) {
      // A run is stored when the next one begins, so the changes at frames 16, 32 and 48 store
      // three lengths. The last run has no successor within the loop and is not counted.
      runs.insert(run);
      run = 0;
      last = shown;
    }
    ++run;
    next_frame();
  }
  EXPECT_EQ(runs, std::set<int>{16});

  // Blink off: bit 7 selects a bright background and the text stays.
  m.vga().blink_enabled = false;
  // Checked in the hidden phase on purpose: with blinking off, 9Eh means foreground 14 on
  // background 9, and the text has to show anyway.
  to_phase(16, false);
  render_frame(m, f);
  EXPECT_EQ(px(f, probe_x, probe_y), colour(14));
  glyph_row('B', 2, 0x00);
  render_frame(m, f);
  EXPECT_EQ(px(f, probe_x, probe_y), colour(9));
}

TEST_F(TextRender, CursorUnderlineBlinksEvery8Frames) {
  VgaState& v = m.vga();
  v.show_cursor(true);
  v.place_cursor(24, 79);
  cell(24, 79, ' ', 0x1C);  // light red on blue
  const int x = 79 * 9, y = 24 * 16;
  to_phase(8, true);
  render_frame(m, f);
  for (int line = 0; line < 16; ++line)
    for (int d = 0; d < 9; ++d)
      EXPECT_EQ(px(f, x + d, y + line), colour(line >= 14 ? 12 : 1)) << line << "," << d;
  to_phase(8, false);
  render_frame(m, f);
  EXPECT_EQ(px(f, x, y + 15), colour(1));
  // Back in the visible phase, so the missing cursor below is due to show_cursor(false) and not to
  // the blink.
  to_phase(8, true);
  v.show_cursor(false);
  render_frame(m, f);
  EXPECT_EQ(px(f, x, y + 15), colour(1));
  // A cursor outside the screen draws nothing (and reads nothing out of range).
  v.show_cursor(true);
  // Row 200 would be cell 16079, far past the 2000 on the screen.
  v.place_cursor(200, 79);
  render_frame(m, f);
  EXPECT_EQ(px(f, x, y + 15), colour(1));
}

TEST_F(TextRender, FortyColumnsDoubleEachDot) {
  m.vga().mode = 1;
  // Only the first and last of the eight dots are set, which pins both ends of the doubled cell.
  glyph_row('M', 0, 0x81);
  cell(0, 1, 'M', 0x0A, 40);
  render_frame(m, f, true);
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  const int x0 = 18;  // second cell: 9 dots, each two pixels wide
  EXPECT_EQ(px(f, x0, 0), colour(10));
  EXPECT_EQ(px(f, x0 + 1, 0), colour(10));
  EXPECT_EQ(px(f, x0 + 2, 0), colour(0));
  EXPECT_EQ(px(f, x0 + 14, 0), colour(10));
  EXPECT_EQ(px(f, x0 + 15, 0), colour(10));
  EXPECT_EQ(px(f, x0 + 16, 0), colour(0));  // ninth dot: background
  render_frame(m, f, false);
  EXPECT_EQ(f.width, 640);
  // With eight dots the second cell starts at 16, and its last dot covers x = 30 and 31.
  EXPECT_EQ(px(f, 16 + 15, 0), colour(10));
}

TEST_F(TextRender, ScreenOffIsBlack) {
  for (int r = 0; r < 16; ++r) glyph_row(0xDB, r, 0xFF);
  for (int i = 0; i < 80; ++i) cell(0, i, 0xDB, 0x7F);
  // Bit 5 blanks the picture but leaves memory and size as they are, so clearing it brings the
  // same white text back without another write.
  m.vga().seq[1] = 0x20;
  render_frame(m, f);
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  for (std::uint32_t p : f.pixels) ASSERT_EQ(p, 0xFF000000u);
  m.vga().seq[1] = 0x00;
  render_frame(m, f);
  EXPECT_EQ(px(f, 0, 0), colour(15));
}

TEST_F(TextRender, SnapshotCellsColoursCursorAndBlink) {
  VgaState& v = m.vga();
  cell(0, 0, 'K', 0x9E);
  cell(24, 79, 0xC4, 0x70);
  v.place_cursor(12, 34);
  v.show_cursor(true);
  v.dac[0x3E] = {63, 32, 1};
  pc::TextSnapshot s;
  ASSERT_TRUE(text_snapshot(m, s));
  EXPECT_EQ(s.columns, 80);
  EXPECT_EQ(s.rows, 25);
  EXPECT_EQ(s.cells[0].ch, 'K');
  EXPECT_EQ(s.cells[0].attr, 0x9E);
  EXPECT_EQ(s.cells[1999].ch, 0xC4);
  EXPECT_EQ(s.cells[1999].attr, 0x70);
  // Snapshot colours keep red in the top byte, unlike frame pixels: 63, 32 and 1 scale to FFh, 82h
  // and 04h.
  EXPECT_EQ(s.colours[14], 0xFF8204u);  // through attribute palette entry 14 -> DAC 3Eh
  EXPECT_EQ(s.colours[6], pc::dac_to_rgb(v.dac[0x14]));
  EXPECT_EQ(s.cursor_row, 12);
  EXPECT_EQ(s.cursor_col, 34);
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_TRUE(s.blink_enabled);
  EXPECT_FALSE(s.screen_off);

  // The blink phase follows the frames, as the picture does.
  to_phase(16, false);
  ASSERT_TRUE(text_snapshot(m, s));
  EXPECT_FALSE(s.blink_on);
  to_phase(16, true);
  ASSERT_TRUE(text_snapshot(m, s));
  EXPECT_TRUE(s.blink_on);

  v.mode = 0;
  cell(0, 39, 'Z', 0x02, 40);
  ASSERT_TRUE(text_snapshot(m, s));
  EXPECT_EQ(s.columns, 40);
  EXPECT_EQ(s.cells[39].ch, 'Z');

  // Not a text mode: false, snapshot untouched.
  v.mode = 0x13;
  // The marker shows whether a refused call has written to the snapshot.
  s.cells[0].ch = 0x55;
  EXPECT_FALSE(text_snapshot(m, s));
  EXPECT_EQ(s.cells[0].ch, 0x55);
}

TEST(DacToRgb, SixBitsScaleRounded) {
  struct Case {
    std::uint8_t v;
    std::uint32_t eight;
  };
  // The expected value is v * 255 / 63 rounded to nearest: 32 gives 129.5 and so 130, 62 gives
  // 250.95 and so 251. Cutting the fraction off would fail on both.
  const Case cases[] = {{0, 0}, {1, 4}, {2, 8}, {21, 85}, {31, 125}, {32, 130}, {42, 170}, {62, 251}, {63, 255}};
  for (const Case& c : cases) {
    EXPECT_EQ(pc::dac_to_rgb({c.v, 0, 0}), c.eight << 16) << int(c.v);
    EXPECT_EQ(pc::dac_to_rgb({0, c.v, 0}), c.eight << 8) << int(c.v);
    EXPECT_EQ(pc::dac_to_rgb({0, 0, c.v}), c.eight) << int(c.v);
  }
  // Bytes above 6 bits use their low six bits: never out of range.
  EXPECT_EQ(pc::dac_to_rgb({0xFF, 0x40, 0x7F}), 0xFF00FFu);
}

TEST(Mode13Render, PixelsThroughTheDac) {
  Machine m;
  VgaState& v = m.vga();
  v.mode = 0x13;
  v.seq[1] = 0;
  for (int i = 0; i < 256; ++i) v.dac[std::size_t(i)] = {std::uint8_t(i & 63), std::uint8_t((i >> 2) & 63), std::uint8_t(63 - (i & 63))};
  // In this mode byte o is pixel o. The o / 320 term shifts the pattern from row to row, so a row
  // drawn from the wrong place shows.
  for (std::size_t o = 0; o < 64000; ++o) v.vram[o] = std::uint8_t(o * 7 + o / 320);
  Frame f;
  render_frame(m, f);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  ASSERT_EQ(f.pixels.size(), 64000u);
  // Both ends of the first row, the start of the second, one pixel in the middle and the very last
  // one catch errors in row length and offset.
  for (const int o : {0, 1, 319, 320, 32000, 63999}) {
    const auto& e = v.dac[v.vram[std::size_t(o)]];
    EXPECT_EQ(f.pixels[std::size_t(o)], rgba_of(e[0], e[1], e[2])) << o;
  }
  // A DAC change shows in the next frame.
  v.dac[v.vram[100]] = {63, 63, 63};
  render_frame(m, f);
  EXPECT_EQ(f.pixels[100], 0xFFFFFFFFu);
  v.seq[1] = 0x20;
  render_frame(m, f);
  // Blanking keeps the mode's own 320 by 200 size; a blanked text screen stays 720 by 400.
  EXPECT_EQ(f.width, 320);
  for (std::uint32_t p : f.pixels) ASSERT_EQ(p, 0xFF000000u);
}

}  // namespace

namespace {

// Takes six-bit DAC values directly, for tests that expect the BIOS colours and not the fixture's
// invented ones.
std::uint32_t rgba6(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint32_t rgb = pc::dac_to_rgb({r, g, b});
  return 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16);
}

TEST(BiosModesRender, TextModeThreeShowsTheRomFontInStandardColours) {
  pc::Machine m;
  m.int10_set_mode(3);
  // Through the B800h window characters are at even offsets and attributes at odd ones, so row 4,
  // column 10 is at 660 and 661.
  m.write8(0xB800, 2 * (80 * 4 + 10), 'A');
  m.write8(0xB800, 2 * (80 * 4 + 10) + 1, 0x1F);  // white on blue
  std::uint16_t height = 0;
  const std::uint8_t* font = m.rom(m.int10_font_pointer(6, &height), 256 * 16);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(height, 16);
  pc::Frame f;
  render_frame(m, f);
  const std::uint32_t white = rgba6(63, 63, 63), blue = rgba6(0, 0, 42);
  for (int line = 0; line < 16; ++line)
    for (int d = 0; d < 8; ++d) {
      // Glyphs in the ROM font are 16 bytes apart, not 32 as in the font plane: 'A' starts at byte
      // 1040.
      const bool dot = (font['A' * 16 + line] >> (7 - d)) & 1;
      EXPECT_EQ(f.pixels[std::size_t((4 * 16 + line) * 720 + 10 * 9 + d)], dot ? white : blue) << line << "," << d;
    }
  // The rest of the cleared screen is black.
  EXPECT_EQ(f.pixels[0], rgba6(0, 0, 0));
}

TEST(BiosModesRender, CgaFourColoursFromBothBanksAndPalettes) {
  pc::Machine m;
  m.int10_set_mode(4);
  m.write8(0xB800, 0x0000, 0x1B);         // line 0: pixel values 0 1 2 3
  m.write8(0xB800, 0x2000 + 80 + 1, 0xE4);  // line 3, pixels 4-7: 3 2 1 0
  pc::Frame f;
  render_frame(m, f);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  // Captures the frame by reference, so the same helper reads the new picture after the second
  // render.
  auto at = [&](int x, int y) { return f.pixels[std::size_t(y * 320 + x)]; };
  // Power-on set: bright cyan, magenta, white on black.
  const std::uint32_t black = rgba6(0, 0, 0), cyan = rgba6(21, 63, 63), magenta = rgba6(63, 21, 63),
                      white = rgba6(63, 63, 63);
  EXPECT_EQ(at(0, 0), black);
  EXPECT_EQ(at(1, 0), cyan);
  EXPECT_EQ(at(2, 0), magenta);
  EXPECT_EQ(at(3, 0), white);
  EXPECT_EQ(at(4, 3), white);
  EXPECT_EQ(at(5, 3), magenta);
  EXPECT_EQ(at(6, 3), cyan);
  EXPECT_EQ(at(7, 3), black);
  EXPECT_EQ(at(0, 1), black);  // line 1 is in the other bank
  // Palette 0 (green, red, brown), then a blue background.
  m.int10_set_colour(1, 0);
  m.int10_set_colour(0, 1);
  render_frame(m, f);
  EXPECT_EQ(at(0, 0), rgba6(0, 0, 42));
  // Here it is enough that the palette has changed and its three colours differ from one another;
  // only the background is checked exactly.
  EXPECT_NE(at(1, 0), cyan);
  EXPECT_NE(at(1, 0), at(2, 0));
  EXPECT_NE(at(2, 0), at(3, 0));
}

TEST(BiosModesRender, CgaTwoColoursAt640) {
  pc::Machine m;
  m.int10_set_mode(6);
  // One bit makes a pixel here, so byte 79 of a line covers x = 632 to 639, and 81h sets the two
  // outer ones.
  m.write8(0xB800, 0x2000 + 79, 0x81);  // line 1, pixels 632 and 639
  pc::Frame f;
  render_frame(m, f);
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 200);
  auto at = [&](int x, int y) { return f.pixels[std::size_t(y * 640 + x)]; };
  EXPECT_EQ(at(632, 1), rgba6(63, 63, 63));
  EXPECT_EQ(at(633, 1), rgba6(0, 0, 0));
  EXPECT_EQ(at(639, 1), rgba6(63, 63, 63));
  EXPECT_EQ(at(632, 0), rgba6(0, 0, 0));
  // In this mode the call that sets the background in mode 4 changes the colour of the set pixels.
  m.int10_set_colour(0, 4);  // red foreground
  render_frame(m, f);
  EXPECT_EQ(at(632, 1), rgba6(42, 0, 0));
}

}  // namespace

// Drawing only the changes gives, after every step, the same picture as a full
// render, and flags exactly the rows whose pixels differ from the step before.
TEST(RenderChanges, SameAsAFullRenderAndFlagsExactlyTheChangedRows) {
  Machine m;
  m.int10_set_mode(0x13);
  VgaState& v = m.vga();
  for (int i = 0; i < 256; ++i) v.dac[std::size_t(i)] = {std::uint8_t(i & 63), std::uint8_t((i >> 2) & 63), 9};
  // Indices 250 to 255 stay unused.
  for (std::size_t o = 0; o < 64000; ++o) v.vram[o] = std::uint8_t((o * 7 + o / 320) % 250);

  // The lambdas capture nothing, so they convert to plain function pointers and can reach the
  // machine only through the state they are given.
  struct Step {
    const char* what;
    void (*change)(VgaState&);
    int frames = 0;  // frames to let pass first (blink and cursor phases)
  };
  // Order matters, as the steps add up: "screen on" undoes the step before it, and the text steps
  // draw over bytes left from mode 13h.
  const Step steps[] = {
      {"first picture", [](VgaState&) {}},
      {"nothing changed", [](VgaState&) {}},
      {"two rows of bytes", [](VgaState& s) { s.vram[5 * 320 + 3]++, s.vram[199 * 320 + 319]++; }},
      {"a byte to an index of the same colour",
       [](VgaState& s) {
         // The byte changes but its colour does not, so row 50 must stay unmarked: what counts is
         // pixels, not memory.
         s.dac[251] = s.dac[s.vram[50 * 320]];
         s.vram[50 * 320] = 251;
       }},
      {"a byte the adapter writes",
       [](VgaState& s) { s.vram.put(33 * 320 + 1, std::uint8_t(std::as_const(s.vram)[33 * 320 + 1] + 1)); }},
      {"a run across rows, written with the bytes they hold",
       [](VgaState& s) {
         // 40 bytes from column 300 of row 60 to column 19 of row 61. Writing back what is there
         // must mark neither row.
         const std::vector<std::uint8_t> run(s.vram.begin() + 60 * 320 + 300, s.vram.begin() + 61 * 320 + 20);
         s.vram.write(60 * 320 + 300, run.data(), run.size());
       }},
      {"a run across rows, one byte new",
       [](VgaState& s) {
         std::vector<std::uint8_t> run(s.vram.begin() + 90 * 320 + 310, s.vram.begin() + 92 * 320);
         // The run starts at column 310 of row 90, so its byte 20 is column 10 of row 91; row 90
         // is written but unchanged.
         run[20] ^= 1;  // row 91
         s.vram.write(90 * 320 + 310, run.data(), run.size());
       }},
      {"memory past the picture", [](VgaState& s) { s.vram.fill(64000, 1000, 3); }},
      {"a scroll of the picture", [](VgaState& s) { s.vram.move(0, 320, 320 * 199); }},
      {"a DAC entry", [](VgaState& s) { s.dac[s.vram[120 * 320 + 7]] = {63, 0, 63}; }},
      {"a DAC entry no pixel uses", [](VgaState& s) { s.dac[252] = {1, 2, 3}; }},
      {"screen off", [](VgaState& s) { s.seq[1] |= 0x20; }},
      {"screen on", [](VgaState& s) { s.seq[1] &= std::uint8_t(~0x20); }},
      {"text mode", [](VgaState& s) { s.mode = 3; }},
      {"a text cell", [](VgaState& s) { s.vram[4 * (24 * 80 + 79)] = 'x'; }},
      {"a text attribute", [](VgaState& s) { s.vram[4 * (3 * 80) + 1] = 0x1E; }},
      {"a glyph row", [](VgaState& s) { s.vram[4 * ('x' * 32 + 7) + 2] ^= 0x3C; }},
      {"a text colour", [](VgaState& s) { s.dac[s.attr_palette[0x0E]] = {0, 63, 0}; }},
      {"the attribute palette", [](VgaState& s) { s.attr_palette[1] = 0x3C; }},
      {"the cursor", [](VgaState& s) { s.show_cursor(true), s.place_cursor(20, 10); }},
      {"blink off", [](VgaState& s) { s.blink_enabled = false; }},
      {"blinking text", [](VgaState& s) { s.blink_enabled = true, s.vram[4 * 5 + 1] = 0x8F; }},
      {"frames pass", [](VgaState&) {}, 3},
      {"frames pass", [](VgaState&) {}, 5},
      {"frames pass", [](VgaState&) {}, 8},
      {"frames pass", [](VgaState&) {}, 16},
      {"40 columns", [](VgaState& s) { s.mode = 1; }},
      {"mode 13h again", [](VgaState& s) { s.mode = 0x13; }},
      {"bytes and DAC together",
       [](VgaState& s) {
         s.vram[77 * 320] ^= 0xFF;
         s.dac[0] = {63, 63, 63};
       }},
  };

  // One history serves all steps, so an error left by one step can show up in a later one.
  pc::RenderHistory h;
  Frame shown, full;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Nothing is drawn while these frames pass, so the next call has to notice a blink or cursor
    // phase that changed in between.
    for (int i = 0; i < step.frames; ++i) {
      const std::uint64_t n = m.frame_number();
      while (m.frame_number() == n) m.advance_to(m.now() + 1000);
    }
    step.change(v);
    const bool any = pc::render_changes(m, h);
    // The full render comes from the same machine state and serves as the reference for both the
    // picture and the row marks.
    render_frame(m, full);
    ASSERT_EQ(h.frame.width, full.width);
    ASSERT_EQ(h.frame.height, full.height);
    ASSERT_TRUE(h.frame.pixels == full.pixels);
    ASSERT_EQ(h.changed.size(), std::size_t(full.height));
    // True in the first step too, when shown is still empty. The test for it comes first below, so
    // the old pixels are not read when the sizes differ.
    const bool resized = shown.width != full.width || shown.height != full.height;
    bool expect_any = false;
    for (int y = 0; y < full.height; ++y) {
      const std::size_t w = std::size_t(full.width);
      const bool differs =
          resized || !std::equal(full.pixels.begin() + std::ptrdiff_t(y * w), full.pixels.begin() + std::ptrdiff_t((y + 1) * w),
                                 shown.pixels.begin() + std::ptrdiff_t(y * w));
      EXPECT_EQ(h.changed[std::size_t(y)] != 0, differs) << "row " << y;
      expect_any = expect_any || differs;
    }
    // The return value must agree with the marks: true exactly when at least one row differs.
    EXPECT_EQ(any, expect_any);
    shown = full;
  }
}

// A history goes by the record of the memory it was drawn from: handed the
// picture of another machine, whose own writes are fewer, it still draws
// every row that differs.
TEST(RenderChanges, AnotherMachinesMemoryIsComparedInFull) {
  Machine busy, quiet;
  for (Machine* m : {&busy, &quiet}) m->int10_set_mode(0x13);
  // Zeros written over a cleared screen raise the write count but leave the picture as it was.
  for (int i = 0; i < 5000; ++i) busy.write8(0xA000, std::uint16_t(i % 64000), 0);
  quiet.write8(0xA000, 10 * 320 + 4, 40);
  pc::RenderHistory h;
  pc::render_changes(busy, h);
  // The case depends on this: going by write counts alone, the quiet machine would look older than
  // the history and its new pixel would be missed.
  ASSERT_LT(quiet.vga().vram.writes(), busy.vga().vram.writes());
  EXPECT_TRUE(pc::render_changes(quiet, h));
  Frame full;
  render_frame(quiet, full);
  EXPECT_TRUE(h.frame.pixels == full.pixels);
  // Apart from the one pixel in row 10 both screens are equal, so a full comparison must not end
  // in marking every row.
  for (int y = 0; y < 200; ++y) EXPECT_EQ(h.changed[std::size_t(y)] != 0, y == 10) << "row " << y;
}

// The indexed picture holds the memory's first 64000 bytes and the DAC's
// colours after every step, and marks exactly the rows whose indices changed
// or that hold an index whose colour changed; every row after a state it
// takes no picture of (screen off, text).
TEST(IndexedChanges, HoldsThePictureAndMarksExactlyTheChangedRows) {
  Machine m;
  m.int10_set_mode(0x13);
  VgaState& v = m.vga();
  for (int i = 0; i < 256; ++i) v.dac[std::size_t(i)] = {std::uint8_t(i & 63), std::uint8_t((i >> 2) & 63), 9};
  // Index 7 only in row 120, index 252 nowhere.
  for (std::size_t o = 0; o < 64000; ++o) v.vram[o] = std::uint8_t(8 + (o * 7 + o / 320) % 240);
  // The pattern uses indices 8 to 247, so this is the one pixel with index 7 when the steps begin.
  // It lets a single DAC entry affect a single row.
  v.vram[120 * 320 + 5] = 7;

  // colours_changed speaks of the DAC as a whole and is separate from the row marks: a new colour
  // that no pixel uses sets it and marks no row.
  struct Step {
    const char* what;
    void (*change)(VgaState&);
    bool picture = true;          // a picture is taken
    bool colours_changed = false;
  };
  // Steps run in order on one state. The two that return from a refused state expect
  // colours_changed although the DAC was not touched, because there is no previous picture to
  // compare with.
  const Step steps[] = {
      {"first picture", [](VgaState&) {}, true, true},
      {"nothing changed", [](VgaState&) {}},
      {"bytes the adapter writes in two rows",
       [](VgaState& s) {
         s.vram.put(33 * 320 + 1, 200);
         s.vram.put(199 * 320 + 319, 201);
       }},
      {"a run across rows, written with the bytes they hold",
       [](VgaState& s) {
         const std::vector<std::uint8_t> run(s.vram.begin() + 60 * 320 + 300, s.vram.begin() + 61 * 320 + 20);
         s.vram.write(60 * 320 + 300, run.data(), run.size());
       }},
      {"a band of 34 rows, one byte new in each",
       [](VgaState& s) {
         std::vector<std::uint8_t> band(s.vram.begin() + 14 * 320, s.vram.begin() + 48 * 320);
         // The changed byte moves one column to the right with each row, from row 14 column 0 to
         // row 47 column 33, so each row of the band must be found on its own.
         for (std::size_t r = 0; r < 34; ++r) band[r * 320 + r] ^= 0x80;
         s.vram.write(14 * 320, band.data(), band.size());
       }},
      {"memory past the picture", [](VgaState& s) { s.vram.fill(64000, 1000, 3); }},
      {"a scroll by a row", [](VgaState& s) { s.vram.move(0, 320, 320 * 199); }},
      {"a write through a reference, one row new", [](VgaState& s) { s.vram[150 * 320 + 9] ^= 1; }},
      {"a DAC entry one row uses", [](VgaState& s) { s.dac[7] = {63, 0, 63}; }, true, true},
      {"a DAC entry no pixel uses", [](VgaState& s) { s.dac[252] = {1, 2, 3}; }, true, true},
      {"a DAC entry written as it was", [](VgaState& s) { s.dac[7] = {63, 0, 63}; }},
      {"a DAC entry to the same colour (bits above 6 ignored)", [](VgaState& s) { s.dac[7] = {0x7F, 0x40, 0x7F}; }},
      {"bytes and a DAC entry together",
       [](VgaState& s) {
         s.vram.put(77 * 320, 7);
         s.dac[7] = {0, 0, 0};
       },
       true, true},
      {"screen off", [](VgaState& s) { s.seq[1] |= 0x20; }, false},
      {"screen on", [](VgaState& s) { s.seq[1] &= std::uint8_t(~0x20); }, true, true},
      {"text mode", [](VgaState& s) { s.mode = 3; }, false},
      {"mode 13h again", [](VgaState& s) { s.mode = 0x13; }, true, true},
  };

  pc::IndexedPicture p;
  std::vector<std::uint8_t> before;  // the indices of the last picture taken, empty after none
  std::array<std::uint32_t, 256> colours_before{};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(v);
    ASSERT_EQ(pc::indexed_changes(m, p), step.picture);
    EXPECT_EQ(p.valid, step.picture);
    if (!step.picture) {
      // Empty means that there is no earlier picture, so the next one taken must mark every row.
      before.clear();
      continue;
    }
    ASSERT_EQ(p.indices.size(), 64000u);
    ASSERT_TRUE(std::equal(p.indices.begin(), p.indices.end(), v.vram.begin()));
    std::array<std::uint32_t, 256> colours{};
    // Masks to six bits before converting, so 7Fh, 40h, 7Fh yields the same colour as 63, 0, 63
    // and counts as no change.
    for (std::size_t i = 0; i < 256; ++i) colours[i] = rgba_of(v.dac[i][0] & 63, v.dac[i][1] & 63, v.dac[i][2] & 63);
    ASSERT_TRUE(p.colours == colours);
    EXPECT_EQ(p.colours_changed, step.colours_changed);
    ASSERT_EQ(p.changed.size(), 200u);
    for (std::size_t y = 0; y < 200; ++y) {
      // Starting from true when there is no earlier picture also keeps the loop from reading the
      // empty vector.
      bool differs = before.empty();
      for (std::size_t x = 0; x < 320 && !differs; ++x) {
        const std::uint8_t now = p.indices[y * 320 + x], then = before[y * 320 + x];
        // Comparing the colour of the new index is enough: where the index itself differs the row
        // is already marked, and where it is the same both colours belong to it.
        differs = now != then || colours[now] != colours_before[now];
      }
      EXPECT_EQ(p.changed[y] != 0, differs) << "row " << y;
    }
    // Saved only after a picture was taken, so the comparison always spans exactly one step.
    before = p.indices;
    colours_before = colours;
  }
}
