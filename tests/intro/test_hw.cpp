// The intro's hardware layer: the exact port and memory accesses of each operation.
#include <array>
#include <numeric>

#include "intro_fixture.h"

namespace intro_test {
namespace {

using HwTest = IntroTest;

// Entry e, component c comes from byte 3 * e + c. One index write followed by 768 data writes
// gives the 769 accesses, because the DAC moves on to the next entry by itself after each third
// byte.
TEST_F(HwTest, SetPaletteWritesIndexThenThreeBytesPerEntry) {
  std::array<std::uint8_t, 768> pal{};
  // The values stay within 0-63 because a DAC component holds six bits; a larger value could not
  // be compared with what the DAC keeps.
  for (std::size_t i = 0; i < pal.size(); ++i) pal[i] = std::uint8_t(i % 64);
  start_trace();
  intro::set_palette(0, 256, pal.data());
  const auto seq = accesses();
  ASSERT_EQ(seq.size(), 769u);
  EXPECT_EQ(seq[0], out(0x3C8, 0));
  for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(seq[i + 1], out(0x3C9, pal[i])) << i;
  for (std::size_t e = 0; e < 256; ++e)
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(m.vga().dac[e][c], pal[3 * e + c]);
}

// Entry 255 is the end of the table, where a VGA's write index wraps to 0. One byte too many would
// therefore show up in entry 0, which the loop compares with its old value.
TEST_F(HwTest, SetPaletteLastEntryOnlyTouchesIt) {
  const auto before = m.vga().dac;
  const std::uint8_t rgb[3] = {1, 2, 3};
  intro::set_palette(255, 1, rgb);
  for (std::size_t e = 0; e < 255; ++e) EXPECT_EQ(m.vga().dac[e], before[e]) << e;
  EXPECT_EQ(m.vga().dac[255], (std::array<std::uint8_t, 3>{1, 2, 3}));
}

// Reads take their start entry from 0x3C7, not from the write index at 0x3C8. One index write
// serves both entries: after the third read the DAC moves from entry 10 to 11.
TEST_F(HwTest, ReadPaletteUsesTheReadIndex) {
  m.vga().dac[10] = {11, 12, 13};
  m.vga().dac[11] = {21, 22, 23};
  std::uint8_t got[6] = {};
  start_trace();
  intro::read_palette(10, 2, got);
  EXPECT_EQ(accesses(), (std::vector<Access>{out(0x3C7, 10), in(0x3C9, 11), in(0x3C9, 12), in(0x3C9, 13),
                                             in(0x3C9, 21), in(0x3C9, 22), in(0x3C9, 23)}));
}

TEST_F(HwTest, WaitRetraceReturnsAtOnceDuringARetrace) {
  // Ten clocks after the frame start is still inside the retrace, so a single poll of the status
  // port must be enough. Bit 3 (0x08) of that poll reports the retrace.
  m.advance_to(pc::frame_start(5) + 10);
  start_trace();
  intro::wait_retrace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].port, 0x3DA);
  EXPECT_TRUE(trace[0].value & 0x08);
}

// The return has to fall inside the retrace of frame 6, not merely after it began, so that a
// caller still has retrace time left for its palette writes.
TEST_F(HwTest, WaitRetraceOutsideARetraceReturnsAtTheNextOne) {
  m.advance_to(pc::frame_start(5) + 1000);
  intro::wait_retrace();
  EXPECT_GE(m.now(), pc::frame_start(6));
  EXPECT_LT(m.now(), pc::frame_start(6) + pc::kRetraceClocks);
  // Two calls in a row cost at most one frame.
  intro::wait_retrace();
  // The second call starts inside the retrace of frame 6 and so returns at once. A wait for a
  // fresh start of retrace would run into frame 7 and fail here.
  EXPECT_LT(m.now(), pc::frame_start(7));
}

TEST_F(HwTest, ScreenOffAndOnFlipOnlyBitFiveOfClockingMode) {
  // Gives the clocking mode a known value before the trace starts. The expected accesses are then
  // a read-modify-write: 0x01 | 0x20 = 0x21 for off, and back to 0x01 for on.
  m.out(0x3C4, 0x01);
  m.out(0x3C5, 0x01);
  start_trace();
  intro::screen_off();
  EXPECT_EQ(accesses(), (std::vector<Access>{out(0x3C4, 0x01), in(0x3C5, 0x01), out(0x3C5, 0x21)}));
  EXPECT_TRUE(m.vga().screen_off());
  start_trace();
  intro::screen_on();
  EXPECT_EQ(accesses(), (std::vector<Access>{out(0x3C4, 0x01), in(0x3C5, 0x21), out(0x3C5, 0x01)}));
  EXPECT_FALSE(m.vga().screen_off());
}

// The tick count is two 16-bit words, low word first. With interrupts on, a timer tick between the
// two reads could mix old and new halves: 0x0000FFFF turning into 0x00010000 might be read as
// 0x0001FFFF.
TEST_F(HwTest, ReadTicksMasksAroundBothHalves) {
  m.write16(0x40, 0x6C, 0x5678);
  m.write16(0x40, 0x6E, 0x1234);
  start_trace();
  EXPECT_EQ(intro::read_ticks(), 0x12345678u);
  EXPECT_EQ(accesses(), (std::vector<Access>{cli(), sti()}));
}

// For the short delays the count is the whole ticks in the time, at about 18.2 a second, plus one:
// 100 hundredths hold 18 whole ticks and expect 19, 10 hold one and expect 2, and 0 still waits
// for one change. The three inputs at the top of the 16-bit range all expect 11927.
struct DelayCase {
  std::uint16_t hundredths;
  std::uint32_t tick_changes;
};

class DelayTest : public IntroTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayTest, WaitsForTheGivenNumberOfTickChanges) {
  const DelayCase c = GetParam();
  EXPECT_EQ(intro::delay_ticks(c.hundredths), c.tick_changes);
  // Starting 12345 clocks into a period shortens the first one, so t changes take more than t - 1
  // periods but less than t. For a single change the lower bound is zero.
  m.advance_to(pc::kTickClocks * 3 + 12345);  // somewhere inside a tick period
  const std::uint32_t before = intro::read_ticks();
  const pc::Clock start = m.now();
  intro::delay_hundredths(c.hundredths);
  const pc::Clock waited = m.now() - start;
  EXPECT_EQ(intro::read_ticks() - before, c.tick_changes);
  // The first change comes part-way through a period: between t - 1 and t periods.
  EXPECT_GT(waited, pc::Clock(c.tick_changes - 1) * pc::kTickClocks);
  EXPECT_LE(waited, pc::Clock(c.tick_changes) * pc::kTickClocks + 64);
}

INSTANTIATE_TEST_SUITE_P(Durations, DelayTest,
                         ::testing::Values(DelayCase{0, 1}, DelayCase{10, 2}, DelayCase{100, 19},
                                           DelayCase{65529, 11927}, DelayCase{65530, 11927},
                                           DelayCase{65535, 11927}));

// The expected writes are built from the value just read, as the upper bits of port 0x61 are not
// fixed by the test. Only the low four bits have known results: 0x0C | 0x03 = 0x0F, then 0x0F &
// 0xFC = 0x0C.
TEST_F(HwTest, SpeakerGateKeepsTheOtherBitsOfPort61) {
  m.out(0x61, 0x0C);
  start_trace();
  intro::speaker_on();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(accesses()[0].port, 0x61);
  EXPECT_EQ(accesses()[1], out(0x61, std::uint8_t(trace[0].value | 0x03)));
  EXPECT_EQ(trace[1].value & 0x0F, 0x0F);
  start_trace();
  intro::speaker_off();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(accesses()[1], out(0x61, std::uint8_t(trace[0].value & 0xFC)));
  EXPECT_EQ(trace[1].value & 0x0F, 0x0C);
}

// The divisor is 1193180 / hz, rounded down: 1193180 / 19 = 62798.9 gives 62798, and 65535 Hz
// gives 18.
struct ToneCase {
  std::uint16_t hz;
  std::uint16_t divisor;
};

class ToneTest : public IntroTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(ToneTest, LoadsTheDivisorOfChannelTwo) {
  const ToneCase c = GetParam();
  start_trace();
  intro::set_tone(c.hz);
  // 0xB6 selects channel 2, low byte then high byte, square wave. The byte order matters: 62798 is
  // 0xF54E, so 0x4E goes out before 0xF5.
  EXPECT_EQ(accesses(), (std::vector<Access>{out(0x43, 0xB6), out(0x42, std::uint8_t(c.divisor & 0xFF)),
                                             out(0x42, std::uint8_t(c.divisor >> 8))}));
  intro::speaker_on();
  EXPECT_TRUE(m.speaker().on);
  EXPECT_EQ(m.speaker().divisor, c.divisor);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, ToneTest,
                         ::testing::Values(ToneCase{1000, 1193}, ToneCase{19, 62798}, ToneCase{33, 36156},
                                           ToneCase{15803, 75}, ToneCase{65535, 18}));

// At 18 Hz the divisor would be 66287, too large for the timer's 16 bits, and 0 Hz would divide by
// zero. Such calls touch no port, so the 440 Hz divisor set first must survive.
TEST_F(HwTest, TonesBelowNineteenHertzAreIgnored) {
  intro::set_tone(440);
  const pc::SpeakerEvent before = m.speaker();
  for (int hz : {0, 1, 18}) {
    start_trace();
    intro::set_tone(std::uint16_t(hz));
    EXPECT_TRUE(trace.empty()) << hz;
  }
  EXPECT_EQ(m.speaker().divisor, before.divisor);
}

// Each register takes an index write and then a data write, so five registers give ten accesses.
// The font set directs reads and writes to plane 2 through the window at A000; the text set
// returns to planes 0 and 1 at B800.
TEST_F(HwTest, WriteVgaRegistersSendsSequencerThenGraphicsPairs) {
  start_trace();
  intro::write_vga_registers(intro::FontAccessRegisters);
  EXPECT_EQ(accesses(), (std::vector<Access>{out(0x3C4, 0x02), out(0x3C5, 0x04), out(0x3C4, 0x04), out(0x3C5, 0x07),
                                             out(0x3CE, 0x05), out(0x3CF, 0x00), out(0x3CE, 0x06), out(0x3CF, 0x04),
                                             out(0x3CE, 0x04), out(0x3CF, 0x02)}));
  EXPECT_EQ(m.vga().seq[2], 0x04);
  EXPECT_EQ(m.vga().seq[4], 0x07);
  EXPECT_EQ(m.vga().gc[5], 0x00);
  EXPECT_EQ(m.vga().gc[6], 0x04);
  EXPECT_EQ(m.vga().gc[4], 0x02);
  intro::write_vga_registers(intro::TextModeRegisters);
  EXPECT_EQ(m.vga().seq[2], 0x03);
  EXPECT_EQ(m.vga().seq[4], 0x03);
  EXPECT_EQ(m.vga().gc[5], 0x10);
  EXPECT_EQ(m.vga().gc[6], 0x0E);
  EXPECT_EQ(m.vga().gc[4], 0x00);
}

TEST_F(HwTest, FontPlaneRoundTripAndTextWritesWorkAfterwards) {
  std::array<std::uint8_t, intro::kFontPlaneBytes> font{};
  start_trace();
  intro::save_font_plane(font.data());
  // The copy is bracketed by the two register sets.
  const auto seq = accesses();
  // Ten accesses before the copy and ten after it; the copied bytes themselves are not in this
  // list.
  ASSERT_EQ(seq.size(), 20u);
  EXPECT_EQ(seq[1], out(0x3C5, 0x04));
  EXPECT_EQ(seq[19], out(0x3CF, 0x00));
  // The machine's video memory interleaves the four planes, so byte a of plane 2 is at 4 * a + 2.
  for (std::size_t a = 0; a < font.size(); ++a) ASSERT_EQ(font[a], m.vga().vram[4 * a + 2]) << a;
  EXPECT_NE(std::accumulate(font.begin(), font.end(), 0u), 0u);  // the standard font is there

  std::array<std::uint8_t, intro::kFontPlaneBytes> changed{};
  for (std::size_t a = 0; a < changed.size(); ++a) changed[a] = std::uint8_t(a * 7);
  intro::load_font_plane(changed.data());
  for (std::size_t a = 0; a < changed.size(); ++a) ASSERT_EQ(m.vga().vram[4 * a + 2], changed[a]) << a;

  // Character and attribute reach planes 0 and 1 only when the text registers are back. If
  // load_font_plane left the font set active, these writes would not arrive there.
  m.write8(0xB800, 0, 'K');
  m.write8(0xB800, 1, 0x1E);
  EXPECT_EQ(m.vga().vram[0], 'K');
  EXPECT_EQ(m.vga().vram[1], 0x1E);
  EXPECT_EQ(m.read8(0xB800, 0), 'K');
}

}  // namespace
}  // namespace intro_test
