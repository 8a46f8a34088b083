// The scroll script's commands and text, and the scrolling band they drive.
#include <algorithm>
#include <cstring>
#include <string>

#include "intro/data.h"
#include "intro/effects.h"
#include "intro/music.h"
#include "intro/scroller.h"
#include "intro_fixture.h"

namespace intro_test {
namespace {

// Each test loads a script and pulls characters through read_script_char and run_commands. A
// command takes effect while the reader looks for the next plain character, so the style, tables
// and machine are checked after reading.
class ScrollerTest : public IntroTest {
 protected:
  // Clears the whole area first, so nothing of a longer earlier script follows a shorter one. The
  // text must fit in the area. The cursor rests on the last character read, so -1 makes the next
  // read start at index 0.
  void script(const std::string& s) {
    intro::data::ScrollScript.fill(0);
    std::memcpy(intro::data::ScrollScript.data(), s.data(), s.size());
    intro::scroller::script_cursor = -1;
  }
  // The plain characters the script gives, until the end mark or n of them.
  std::string read_plain(std::size_t n = 100) {
    std::string out;
    // The limit also stops the reading between commands: whatever stands after the nth character
    // has not run yet.
    while (out.size() < n) {
      const int c = intro::run_commands(intro::read_script_char());
      if (c == intro::kEndOfScript) break;
      out += char(c);
    }
    return out;
  }
};

struct TextCase {
  const char* script;
  const char* shown;
};

class ScriptTextTest : public ScrollerTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ScriptTextTest, MalformedCommandsTurnIntoText) {
  script(GetParam().script);
  EXPECT_EQ(read_plain(), GetParam().shown);
}

// A broken command loses only the part already matched and the rest becomes text: "[xyz" drops the
// bracket, "[Tz 1]" drops "[Tz", "[ENX]" drops "[EN". A doubled bracket gives one bracket as text,
// and complete commands show nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptTextTest,
    ::testing::Values(TextCase{"AB[END]", "AB"}, TextCase{"[[x[END]", "[x"}, TextCase{"[xyz[END]", "xyz"},
                      TextCase{"[Tz 1]Q[END]", " 1]Q"}, TextCase{"[EXD]![END]", "XD]!"},
                      TextCase{"[ENX][END]", "X]"}, TextCase{"[Tc 5][Tw 4]Z[END]", "Z"},
                      TextCase{"[Tc 5][END]", ""}));

TEST_F(ScrollerTest, ArgumentsEndAtCommaOrBracket) {
  // The blank before 32 makes the second argument 0. Taken as 32 it would put 32 + 18 = 50 in the
  // corner, as the built-in script does.
  script("[Ti 8, 32]A[END]");
  EXPECT_EQ(read_plain(), "A");
  // Start colour 0: the diamond centre gets colour 0, the corner 18.
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[8 * 15 + 3], 0);
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[0], 18);
}

TEST_F(ScrollerTest, IncreasingColoursWrapInEightBits) {
  script("[Ti 0,250]A[END]");
  read_plain();
  // Pattern 0: slot 31 - r. Row 31 has slot 0 -> 250; row 26 slot 5 -> 255; row 25 slot 6 -> 0.
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[8 * 31], 250);
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[8 * 26], 255);
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[8 * 25], 0);
  // Row 0 has slot 31: 250 + 31 = 281, which wraps to 25.
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[0], 25);
}

TEST_F(ScrollerTest, BuiltInScriptGivesTheDiamondInColours32To50) {
  intro::load_data();
  intro::scroller::script_cursor = -1;
  const std::string first = read_plain(5);
  EXPECT_EQ(first, "KELVA");
  // The table holds 8 cells a row and 32 rows, so these are two middle cells and two opposite
  // corners: the 19 colours rise from 32 at the centre to 50 outside.
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[8 * 15 + 3], 32);
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[8 * 16 + 4], 32);
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[0], 50);
  EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[8 * 31 + 7], 50);
}

TEST_F(ScrollerTest, GivenColoursTakeOnePerSlot) {
  std::string s = "[Tg 2";
  for (int k = 0; k < 8; ++k) {
    s += ',';
    s += std::to_string(100 + k);
  }
  script(s + "]A[END]");
  EXPECT_EQ(read_plain(), "A");
  // In row 9 pattern 2 takes the slot from the column, so column 0 gets 100 and column 7 gets 107.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(intro::scroller::ScrollerStyle.ColourTable[std::size_t(8 * 9 + c)], 100 + c);
}

TEST_F(ScrollerTest, TextCommandsSetTheStyle) {
  struct Case {
    const char* script;
    std::uint16_t step;
    std::uint8_t direction;
  };
  // The step is 2 doubled by the argument and held at 8 from 2 upwards. "[Tw 3]" reverses the
  // direction: 1 becomes 0, while 0 and the standstill value 4 become 1.
  for (Case c : {Case{"[Ts 0]", 2, 0}, Case{"[Ts 1]", 4, 0}, Case{"[Ts 2]", 8, 0}, Case{"[Ts 3]", 8, 0},
                 Case{"[Ts 9]", 8, 0}, Case{"[Tw 3]", 2, 1}, Case{"[Tw 4][Tw 3]", 2, 1}, Case{"[Tw 1][Tw 3]", 2, 0},
                 Case{"[Tw 4]", 2, 4}}) {
    // Cases that give no speed expect step 2, so the 8 left by an earlier case has to go.
    intro::reset_scroller();
    script(std::string(c.script) + "A[END]");
    EXPECT_EQ(read_plain(), "A") << c.script;
    EXPECT_EQ(intro::scroller::ScrollerStyle.scroll_step, c.step) << c.script;
    EXPECT_EQ(intro::scroller::ScrollerStyle.bounce_direction, c.direction) << c.script;
  }
}

TEST_F(ScrollerTest, FontSelectionSetsHeightAndOffset) {
  struct Case {
    const char* script;
    std::uint16_t height, offset;
  };
  // The offset centres the cell in 32 rows: (32 - 14) / 2 = 9 for height 14. Heights are doubled
  // unless "[Td 0]" is given, so font 1 gives 28 and offset 2. "[Tv 4]" sets the offset directly,
  // but a later "[Ts 1]" brings back the centred value.
  for (Case c : {Case{"[Tf 0][Td 0]", 8, 12}, Case{"[Tf 1][Td 0]", 14, 9}, Case{"[Tf 2][Td 0]", 16, 8},
                 Case{"[Tf 0]", 16, 8}, Case{"[Tf 1]", 28, 2}, Case{"[Tf 3]", 32, 0}, Case{"[Tv 4][Ts 1]", 32, 0},
                 Case{"[Tv 4]", 32, 4}}) {
    intro::reset_scroller();
    intro::select_font();
    script(std::string(c.script) + "A[END]");
    read_plain();
    EXPECT_EQ(intro::scroller::ScrollerStyle.cell_height, c.height) << c.script;
    EXPECT_EQ(intro::scroller::ScrollerStyle.vertical_offset, c.offset) << c.script;
    EXPECT_NE(intro::scroller::ScrollerStyle.glyph_source, nullptr) << c.script;
  }
}

TEST_F(ScrollerTest, CyclerPaletteMusicAndScreenCommands) {
  m.int10_set_mode(0x13);
  script("[Cc 3,1,32,1,5][Cs 4,9][Pc 7,1,2,3][M 2][Sb 0]A[Sb 1][M 0]B[END]");
  // Stops at A, so the commands between A and B are still to run: the screen is off and music
  // enabled here, and the second read reverses both.
  EXPECT_EQ(read_plain(1), "A");
  EXPECT_EQ(intro::effects::CyclerTable.first[3], 1);
  EXPECT_EQ(intro::effects::CyclerTable.last[3], 32);
  EXPECT_EQ(intro::effects::CyclerTable.mode[3], 1);
  EXPECT_EQ(intro::effects::CyclerTable.period[3], 5);
  EXPECT_EQ(intro::effects::CyclerTable.period[4], 9);
  EXPECT_EQ(m.vga().dac[7], (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(intro::music::music_enabled, 1);
  EXPECT_EQ(intro::music::event_index, intro::kNoEvent);
  EXPECT_TRUE(m.vga().screen_off());
  EXPECT_EQ(read_plain(1), "B");
  EXPECT_FALSE(m.vga().screen_off());
  EXPECT_EQ(intro::music::music_enabled, 0);
}

TEST_F(ScrollerTest, PaletteRestoreBringsBackThePicturesColours) {
  // Blackened first, so that entries 250 to 255 can only get the picture's colours from the
  // command, and entry 249 shows that it starts no earlier.
  for (auto& e : m.vga().dac) e = {0, 0, 0};
  script("[Pr 250,100]A[END]");  // cut to the six entries that exist
  read_plain();
  for (std::size_t e = 250; e < 256; ++e)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(m.vga().dac[e][c], intro::picture_palette()[3 * e + c]);
  EXPECT_EQ(m.vga().dac[249], (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST_F(ScrollerTest, PauseHoldsForTheDelay) {
  script("[Sw 100]A[END]");
  const pc::Clock start = m.now();
  read_plain();
  // The pause passes inside read_plain on the machine's clock. 18 ticks of about 54.9 ms are some
  // 0.99 s, a lower bound only.
  EXPECT_GT(m.now() - start, 18 * pc::kTickClocks);
}

TEST_F(ScrollerTest, OutOfRangeArgumentsStayInsideTheTables) {
  // A pattern beyond 8 is taken as 8, so "g" reads its 19 colours.
  script("[Cc 99,1,2,0,1][Tf 200][Tg 77,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19][Ti 12,5][Pr 300,5][Pr 0,0]A[END]");
  // A as the first plain character shows that no leftover arguments came out as text.
  EXPECT_EQ(read_plain(1), "A");
  intro::select_font();
  EXPECT_NE(intro::scroller::ScrollerStyle.glyph_source, nullptr);
}

TEST_F(ScrollerTest, ScriptWithoutEndMarkStartsOver) {
  script("");
  // Filled after script(), which would clear the area again.
  std::fill(intro::data::ScrollScript.begin(), intro::data::ScrollScript.end(), std::uint8_t('x'));
  for (int i = 0; i < 20000; ++i) intro::read_script_char();
  EXPECT_GE(intro::scroller::script_cursor, 0);
  EXPECT_LT(intro::scroller::script_cursor, std::int16_t(intro::kScriptBytes));
  // An argument that never ends reads at most the whole area once.
  script("[Tc 12345678");
  // The text is 12 characters long, so the digits run on to the end of the area with no comma or
  // bracket. The check is that the call below returns.
  std::fill(intro::data::ScrollScript.begin() + 12, intro::data::ScrollScript.end(), std::uint8_t('9'));
  intro::run_commands(intro::read_script_char());
}

class BandTest : public ScrollerTest {
 protected:
  void SetUp() override {
    ScrollerTest::SetUp();
    m.int10_set_mode(0x13);
    intro::select_font();
  }
  // One frame in the order the program uses: new columns enter BandBuffer, band_row moves, and
  // compose_band then draws with both, so the screen shows this frame's state.
  void frame() {
    intro::advance_scroller();
    intro::bounce_band();
    intro::compose_band();
  }
  std::uint8_t screen(std::size_t x, std::size_t y) const { return m.vga().vram[y * 320 + x]; }
};

TEST_F(BandTest, FirstGlyphShowsAtTheRightEdgeInTheFirstFrame) {
  script("[Tc 40]H[END]");
  frame();
  // 'H' doubled: glyph columns 318 and 319 (steps of 2) hold its left edge.
  bool ink = false;
  // Glyph rows are 1 to 32; rows 0 and 33 of the 34 stay blank as a border.
  for (std::size_t r = 1; r <= 32; ++r) ink = ink || intro::scroller::BandBuffer[r][318] == 40;
  EXPECT_TRUE(ink);
  for (std::size_t x = 0; x < 328; ++x) {
    EXPECT_EQ(intro::scroller::BandBuffer[0][x], 0);
    EXPECT_EQ(intro::scroller::BandBuffer[33][x], 0);
  }
  EXPECT_EQ(intro::scroller::pixels_since_glyph, 2);
  EXPECT_EQ(intro::scroller::band_row, 80);  // turned at once: bounds 0 and 0
}

TEST_F(BandTest, GlyphsComeEveryFourthFrameAtStepTwo) {
  script("ABCDEFGH[END]");
  int glyphs = 0;
  for (int f = 0; f < 16; ++f) {
    // Looked at before the frame, which resets the counter when it takes a glyph. It then reads 2,
    // 4, 6, 8 after successive frames, so glyphs come in frames 0, 4, 8 and 12, and the cursor
    // ends at 3, on the D.
    if (intro::scroller::pixels_since_glyph >= 7) ++glyphs;
    frame();
  }
  EXPECT_EQ(glyphs, 4);
  EXPECT_EQ(intro::scroller::script_cursor, 3);
}

TEST_F(BandTest, BandRisesToRowOneAndStays) {
  intro::load_data();
  for (int f = 0; f < 79; ++f) frame();
  // One row a frame: from 80 after the first frame, 78 more give 2, and the next gives 1.
  EXPECT_EQ(intro::scroller::band_row, 2);
  frame();
  EXPECT_EQ(intro::scroller::band_row, 1);
  for (int f = 0; f < 5; ++f) frame();
  EXPECT_EQ(intro::scroller::band_row, 1);
}

TEST_F(BandTest, BounceBetweenBounds) {
  intro::scroller::ScrollerStyle.band_top = 20;
  intro::scroller::ScrollerStyle.band_bottom = 60;
  intro::scroller::band_row = 30;
  std::uint16_t lo = 999, hi = 0;
  // A sweep between the bounds is 38 rows, so 200 frames reach both ends several times. The bounds
  // themselves are never reached: the row turns at 21 and 59.
  for (int f = 0; f < 200; ++f) {
    intro::bounce_band();
    lo = std::min(lo, intro::scroller::band_row);
    hi = std::max(hi, intro::scroller::band_row);
  }
  EXPECT_EQ(lo, 21);
  EXPECT_EQ(hi, 59);
  intro::scroller::ScrollerStyle.bounce_direction = 4;
  const std::uint16_t row = intro::scroller::band_row;
  intro::bounce_band();
  EXPECT_EQ(intro::scroller::band_row, row);
}

TEST_F(BandTest, ComposeLaysTheBandOverFreshPictureRows) {
  intro::scroller::band_row = 50;
  intro::scroller::ScrollerStyle.bounce_direction = 4;
  for (auto& row : intro::scroller::BandBuffer) row.fill(0);
  // Row 5 of the band lands on screen row 50 + 5 = 55. Colour 0 in the buffer is transparent,
  // which is why column 101 shows the picture.
  intro::scroller::BandBuffer[5][100] = 45;
  intro::scroller::BandBuffer[5][319] = 45;
  intro::scroller::BandBuffer[5][10] = 45;
  intro::scroller::ScrollerStyle.column_left = 50;
  intro::compose_band();
  EXPECT_EQ(screen(100, 55), 45);
  EXPECT_EQ(screen(319, 55), intro::picture_pixels()[55 * 320 + 319]);  // column_right 319 is exclusive
  EXPECT_EQ(screen(10, 55), intro::picture_pixels()[55 * 320 + 10]);    // left of column_left
  EXPECT_EQ(screen(101, 55), intro::picture_pixels()[55 * 320 + 101]);
  EXPECT_EQ(screen(0, 49), 0);  // outside the band: untouched
}

TEST_F(BandTest, MaskColoursShowThroughTheText) {
  intro::scroller::band_row = 50;
  for (auto& row : intro::scroller::BandBuffer) row.fill(45);
  const std::uint8_t colour = intro::picture_pixels()[60 * 320 + 100];
  // Where the picture has a masked colour, it wins over the text. The command takes eight colours;
  // 300 is above any 8-bit pixel value, so the other seven are fillers.
  script("[Tm " + std::to_string(colour) + ",300,300,300,300,300,300,300]A[END]");
  read_plain();
  intro::compose_band();
  // Band row 10 is screen row 60; column 319 is left out because column_right is exclusive.
  for (std::size_t x = 0; x < 319; ++x) {
    const std::uint8_t p = intro::picture_pixels()[60 * 320 + x];
    ASSERT_EQ(screen(x, 60), p == colour ? p : 45) << x;
  }
}

TEST_F(BandTest, BandStaysOnTheScreenWhateverTheBounds) {
  // From row 190 the 34 rows would end at 224, past the 200 of the screen; the last row that fits
  // them is 166.
  intro::scroller::band_row = 190;
  intro::scroller::ScrollerStyle.bounce_direction = 4;
  intro::scroller::ScrollerStyle.column_right = 5000;
  intro::scroller::ScrollerStyle.vertical_offset = 30;
  intro::render_glyph_column('A');
  // A 32-row cell moved down by 30 would run past the column's end; it is cut, and the bottom
  // border row stays blank.
  for (std::size_t c = 0; c < 8; ++c) EXPECT_EQ(intro::scroller::GlyphColumn[33][c], 0);
  intro::compose_band();
  SUCCEED();
}

TEST_F(BandTest, SingleHeightRomFontSitsInTheMiddleRows) {
  script("[Tf 0][Td 0][Tc 40]A[END]");
  // Runs the commands, so the font, height and colour are in place before the glyph is rendered by
  // hand.
  read_plain();
  EXPECT_EQ(intro::scroller::ScrollerStyle.vertical_offset, 12);
  intro::render_glyph_column('H');
  int inked_rows = 0;
  for (std::size_t r = 0; r < 34; ++r) {
    const bool inked = std::any_of(intro::scroller::GlyphColumn[r].begin(), intro::scroller::GlyphColumn[r].end(),
                                   [](std::uint8_t p) { return p != 0; });
    if (inked) {
      ++inked_rows;
      // Border row 1 plus offset 12 puts the 8 font rows at 13 to 20.
      EXPECT_GE(r, 13u);
      EXPECT_LE(r, 20u);
    }
  }
  EXPECT_GE(inked_rows, 5);
}

}  // namespace
}  // namespace intro_test
