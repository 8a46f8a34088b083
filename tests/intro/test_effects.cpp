// The opening effects, fades, picture transitions and the exit message, by
// what they leave in video memory and the DAC.
#include <algorithm>
#include <array>

#include "intro/data.h"
#include "intro/effects.h"
#include "intro/scroller.h"
#include "intro_fixture.h"

namespace intro_test {
namespace {

// Runs the intro's effects directly on the headless machine and judges them by their traces: video
// memory, the DAC, the frame count, the clock and the port accesses. The base fixture attaches the
// machine and loads the intro's data before each test, which matters because the effects work on
// tables shared through the intro namespace. EffectsTest adds known starting states and
// whole-screen checks. CyclerTest builds on it with a DAC snapshot and a single cycler slot that
// the tests step by hand.
class EffectsTest : public IntroTest {
 protected:
  using Dac = std::array<std::array<std::uint8_t, 3>, 256>;
  void graphics() {
    m.int10_set_mode(0x13);
    intro::select_font();
  }
  // Gives all 256 entries different colours, none of them black: entries 1 and 65 share red 1 but
  // have green 0 and 16, and blue is 63 throughout. A moved entry can therefore be told by its
  // colour.
  void ramp_dac() {
    for (std::size_t e = 0; e < 256; ++e) m.vga().dac[e] = {std::uint8_t(e % 64), std::uint8_t(e / 4), 63};
  }
  bool dac_black() const {
    return std::all_of(m.vga().dac.begin(), m.vga().dac.end(),
                       [](const auto& e) { return e[0] == 0 && e[1] == 0 && e[2] == 0; });
  }
  bool screen_is_picture() {
    for (std::size_t i = 0; i < intro::kPixelBytes; ++i)
      if (m.vga().vram[i] != intro::data::PictureRecord[intro::kPixelOffset + i]) return false;
    return true;
  }
  // Counts frame boundaries crossed, not time spent. A call that starts late in a frame can count
  // one for a short wait, so callers allow a small range.
  std::uint64_t frames_of(void (*f)()) {
    const std::uint64_t before = m.frame_number();
    f();
    return m.frame_number() - before;
  }
};

TEST_F(EffectsTest, FadeTextPaletteEndsBlackAndUnscramblesTheMessage) {
  ramp_dac();
  // Must be read before the fade, which XORs the message in place.
  const auto first = intro::data::ExitMessage[0];
  const std::uint64_t frames = frames_of(intro::fade_text_palette);
  EXPECT_TRUE(dac_black());
  EXPECT_EQ(intro::data::ExitMessage[0], first ^ intro::kExitMessageKey);
  EXPECT_GE(frames, 63u);
  EXPECT_LE(frames, 65u);
}

TEST_F(EffectsTest, MeltFontEmptiesEveryShapeInEightDelays) {
  for (auto effect : {intro::melt_font_right, intro::melt_font_left}) {
    // Setting the text mode again reloads the font; otherwise the second effect would start with
    // the shapes the first had already emptied.
    m.int10_set_mode(3);
    const pc::Clock start = m.now();
    effect();
    for (std::size_t a = 0; a < intro::kFontPlaneBytes; ++a) ASSERT_EQ(m.vga().vram[4 * a + 2], 0) << a;
    // Eight delays of two tick changes: between 8 and 16 tick periods, then
    // the last font load's writes into video memory.
    constexpr pc::Clock kLoad = intro::kFontPlaneBytes / 2 * pc::kVideoWriteEighths / pc::kBusEighths;
    EXPECT_GT(m.now() - start, 8 * pc::kTickClocks);
    // A delay can begin anywhere within a tick, so its first tick change may come almost at once.
    // Two changes thus take between one and two periods.
    EXPECT_LE(m.now() - start, 16 * pc::kTickClocks + kLoad + 1000);
  }
}

TEST_F(EffectsTest, MeltFontRightShiftsShapesOnePixelPerStep) {
  std::array<std::uint8_t, intro::kFontPlaneBytes> font{};
  intro::save_font_plane(font.data());
  // After one step ('A' row 5), the bits have moved right by one.
  const std::size_t at = 32 * 'A' + 5;
  intro::save_font_plane(intro::effects::WorkBuffer.data());
  for (std::size_t i = 0; i < intro::kFontPlaneBytes; ++i) intro::effects::WorkBuffer[i] = std::uint8_t(intro::effects::WorkBuffer[i] >> 1);
  intro::load_font_plane(intro::effects::WorkBuffer.data());
  // Glyphs lie 32 bytes apart in plane 2, and the four planes are interleaved in vram: row 5 of
  // 'A' (65) is font byte 2085, vram index 8342.
  EXPECT_EQ(m.vga().vram[4 * at + 2], font[at] >> 1);
}

TEST_F(EffectsTest, ExitMessageGoesToRowZeroInGrey) {
  intro::toggle_exit_message();
  intro::show_exit_message();
  for (std::uint16_t j = 0; j < 64; ++j) {
    EXPECT_EQ(m.read8(0xB800, std::uint16_t(2 * j)), intro::data::ExitMessage[j]);
    EXPECT_EQ(m.read8(0xB800, std::uint16_t(2 * j + 1)), 0x07);
  }
  // The loop above compares the screen with the same buffer it was copied from, so it would also
  // pass on scrambled text. This letter shows that the toggle came first.
  EXPECT_EQ(m.read8(0xB800, 0), 'T');
}

TEST_F(EffectsTest, EveryCopyPatternBringsThePictureInItsNumberOfFrames) {
  struct Case {
    std::size_t index;
    std::uint64_t frames;
  };
  for (Case c : {Case{0, 0}, Case{1, 200}, Case{2, 200}, Case{3, 320}, Case{4, 320}, Case{5, 100}, Case{6, 100},
                 Case{7, 160}, Case{8, 160}}) {
    // The mode set clears the screen, so the picture left by the previous pattern cannot satisfy
    // the check.
    graphics();
    intro::load_picture_palette();
    const std::uint64_t frames = frames_of(intro::TransitionTable[c.index]);
    EXPECT_TRUE(screen_is_picture()) << c.index;
    // The 1 is added on the left because c.frames - 1 would wrap for case 0, the counts being
    // unsigned. A count of 200 accepts 199 to 201.
    EXPECT_GE(frames + 1, c.frames) << c.index;
    EXPECT_LE(frames, c.frames + 1) << c.index;
    EXPECT_FALSE(m.vga().screen_off());
  }
}

TEST_F(EffectsTest, ClearPictureSparesThePictureOnlyForTheRunningFade) {
  intro::clear_picture(10);
  EXPECT_TRUE(std::equal(intro::data::PictureRecord, intro::data::PictureRecord + intro::kPictureBytes, intro::PictureImage));
  // Comes second because it zeroes the pixels that the call with 10 must leave equal to the
  // shipped image.
  intro::clear_picture(4);
  EXPECT_TRUE(std::all_of(intro::picture_pixels(), intro::picture_pixels() + intro::kPixelBytes,
                          [](std::uint8_t p) { return p == 0; }));
  // The palette stays.
  EXPECT_TRUE(std::equal(intro::picture_palette(), intro::picture_palette() + 768,
                         intro::PictureImage + intro::kPaletteOffset));
}

TEST_F(EffectsTest, FadeInReachesThePaletteExactly) {
  graphics();
  ramp_dac();
  const std::uint64_t frames = frames_of(intro::fade_in_picture);
  for (std::size_t e = 0; e < 256; ++e)
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(m.vga().dac[e][c], intro::picture_palette()[3 * e + c]) << e;
  EXPECT_TRUE(screen_is_picture());
  // The second of the two retrace waits per step returns in the same retrace.
  EXPECT_GE(frames, 63u);
  EXPECT_LE(frames, 65u);
}

TEST_F(EffectsTest, FadeOutRunningEndsBlackWithTheBandMoving) {
  graphics();
  intro::load_picture_palette();
  intro::copy_at_once();
  // An active cycler keeps rotating during the fade; it still ends black.
  intro::effects::CyclerTable.first[0] = 1;
  intro::effects::CyclerTable.last[0] = 32;
  intro::effects::CyclerTable.mode[0] = 0;
  intro::effects::CyclerTable.period[0] = 1;
  // Has to be at least 62: row - 62 is computed as an int, and a negative result could never equal
  // the unsigned band_row.
  const std::uint16_t row = intro::scroller::band_row;
  intro::fade_out_running();
  EXPECT_TRUE(dac_black());
  EXPECT_EQ(intro::scroller::band_row, row - 62);  // 63 frames: one turn, then 62 rows up
}

class CyclerTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    ramp_dac();
    start = m.vga().dac;
  }
  // Leaves the counter alone, so the period is counted from whatever the table already holds.
  void slot(std::uint8_t first, std::uint8_t last, std::uint8_t mode, std::uint8_t period) {
    intro::effects::CyclerTable.first[0] = first;
    intro::effects::CyclerTable.last[0] = last;
    intro::effects::CyclerTable.mode[0] = mode;
    intro::effects::CyclerTable.period[0] = period;
  }
  Dac start;
};

TEST_F(CyclerTest, RotateUpMovesColoursToHigherEntries) {
  slot(1, 32, 0, 1);
  intro::step_cyclers();
  EXPECT_EQ(m.vga().dac[1], start[32]);
  for (std::size_t e = 2; e <= 32; ++e) EXPECT_EQ(m.vga().dac[e], start[e - 1]) << e;
  EXPECT_EQ(m.vga().dac[0], start[0]);
  EXPECT_EQ(m.vga().dac[33], start[33]);
  // With the step above this makes 32, the length of the range, so every colour is back where it
  // began.
  for (int i = 1; i < 32; ++i) intro::step_cyclers();
  EXPECT_EQ(m.vga().dac, start);
}

TEST_F(CyclerTest, RotateDownMovesColoursToLowerEntries) {
  slot(1, 32, 1, 1);
  intro::step_cyclers();
  EXPECT_EQ(m.vga().dac[32], start[1]);
  for (std::size_t e = 1; e < 32; ++e) EXPECT_EQ(m.vga().dac[e], start[e + 1]) << e;
}

TEST_F(CyclerTest, RangesWrapPastTheLastEntry) {
  // The range is 250 to 255 followed by 0 to 5, twelve entries. Period 0 turns on the first call,
  // just as 1 does.
  slot(250, 5, 0, 0);
  intro::step_cyclers();
  EXPECT_EQ(m.vga().dac[250], start[5]);
  EXPECT_EQ(m.vga().dac[0], start[255]);
  EXPECT_EQ(m.vga().dac[5], start[4]);
  EXPECT_EQ(m.vga().dac[249], start[249]);
  EXPECT_EQ(m.vga().dac[6], start[6]);
}

TEST_F(CyclerTest, PeriodCountsFramesAndOffSlotsKeepTheirCounter) {
  slot(1, 32, 7, 3);  // mode 7 rotates up like 0
  intro::step_cyclers();
  intro::step_cyclers();
  EXPECT_EQ(m.vga().dac, start);
  intro::step_cyclers();
  EXPECT_EQ(m.vga().dac[2], start[1]);
  intro::effects::CyclerTable.mode[0] = intro::kCyclerOff;
  // One short of the period of 3: if an off slot still counted, the first of the five steps would
  // rotate it.
  intro::effects::CyclerTable.counter[0] = 2;
  const Dac now = m.vga().dac;
  for (int i = 0; i < 5; ++i) intro::step_cyclers();
  EXPECT_EQ(m.vga().dac, now);
  EXPECT_EQ(intro::effects::CyclerTable.counter[0], 2);
}

TEST_F(CyclerTest, LongPeriodsCountToTheirFullValue) {
  // 200 does not fit a signed byte, where it would read as -56, so this catches a signed
  // comparison of counter and period.
  slot(1, 32, 0, 200);
  for (int i = 0; i < 199; ++i) intro::step_cyclers();
  EXPECT_EQ(m.vga().dac, start);
  intro::step_cyclers();
  EXPECT_EQ(m.vga().dac[2], start[1]);
}

TEST_F(CyclerTest, OneEntryRangeHasNothingToRotate) {
  slot(7, 7, 0, 1);
  intro::step_cyclers();
  EXPECT_EQ(m.vga().dac, start);
}

TEST_F(CyclerTest, EveryEntryMoveIsOneMaskedReadAndWrite) {
  slot(10, 12, 0, 1);
  intro::step_cyclers();  // leave the retrace poll out of the trace
  start_trace();
  intro::effects::CyclerTable.counter[0] = 0;
  intro::rotate_up(0);
  const auto seq = accesses();
  // Saved read, two moves, saved write; each bracketed by cli/sti.
  int cli_count = 0, sti_count = 0;
  for (const Access& a : seq) {
    cli_count += a.kind == pc::PortAccess::Cli;
    sti_count += a.kind == pc::PortAccess::Sti;
  }
  // For 10 to 12: entry 12 is saved, 11 goes to 12, 10 to 11, and the saved colour to 10.
  EXPECT_EQ(cli_count, 4);
  EXPECT_EQ(sti_count, 4);
  ASSERT_GE(seq.size(), 5u);
  EXPECT_EQ(seq[0], cli());
  // Port 0x3C7 selects the DAC entry to read. The last entry comes first because the upward move
  // overwrites it.
  EXPECT_EQ(seq[1], out(0x3C7, 12));
}

}  // namespace
}  // namespace intro_test
