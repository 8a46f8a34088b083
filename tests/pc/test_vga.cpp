// The VGA model: DAC, retrace, screen-off bit, memory routing, set mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace {

using pc::Machine;

// ---- DAC -----------------------------------------------------------------

TEST(Dac, WriteIndexAdvancesAfterEveryThirdByte) {
  Machine m;
  // Nine bytes fill three entries, 254, 255 and 0, so the write index ends at 1, which port 3C8h
  // reads back.
  m.out(0x3C8, 254);
  for (int v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) m.out(0x3C9, std::uint8_t(v));
  EXPECT_EQ(m.vga().dac[254], (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(m.vga().dac[255], (std::array<std::uint8_t, 3>{4, 5, 6}));
  EXPECT_EQ(m.vga().dac[0], (std::array<std::uint8_t, 3>{7, 8, 9}));  // the index wraps
  EXPECT_EQ(m.in(0x3C8), 1);
}

// The top two bits of a byte are dropped on the way in: FFh becomes 3Fh and 40h becomes 0.
TEST(Dac, ValuesKeepSixBits) {
  Machine m;
  m.out(0x3C8, 10);
  for (int v : {0xFF, 0x40, 0x3F}) m.out(0x3C9, std::uint8_t(v));
  EXPECT_EQ(m.vga().dac[10], (std::array<std::uint8_t, 3>{0x3F, 0x00, 0x3F}));
}

TEST(Dac, ReadAndWriteIndexesAreSeparate) {
  Machine m;
  // Fills entries 20 and 21, so that the read index can run from one into the other below.
  m.out(0x3C8, 20);
  for (int v : {11, 12, 13, 21, 22, 23}) m.out(0x3C9, std::uint8_t(v));
  m.out(0x3C7, 20);
  EXPECT_EQ(m.in(0x3C9), 11);
  // Writes between the reads do not move the read index, and the other way round.
  m.out(0x3C8, 30);
  m.out(0x3C9, 31);
  EXPECT_EQ(m.in(0x3C9), 12);
  EXPECT_EQ(m.in(0x3C9), 13);
  EXPECT_EQ(m.in(0x3C9), 21);  // the read index advanced after three bytes
  // Completes entry 30, whose red byte 31 went in before the three reads; the write side has kept
  // its own place within the entry.
  m.out(0x3C9, 32);
  m.out(0x3C9, 33);
  EXPECT_EQ(m.vga().dac[30], (std::array<std::uint8_t, 3>{31, 32, 33}));
  EXPECT_EQ(m.in(0x3C9), 22);
}

TEST(Dac, SettingAnIndexRestartsAtRed) {
  Machine m;
  m.out(0x3C8, 40);
  m.out(0x3C9, 1);
  m.out(0x3C8, 41);  // a half-written entry is dropped
  for (int v : {5, 6, 7}) m.out(0x3C9, std::uint8_t(v));
  EXPECT_EQ(m.vga().dac[41], (std::array<std::uint8_t, 3>{5, 6, 7}));
  m.out(0x3C7, 41);
  // Moves the read side on to green; setting 3C7h again must go back to red, so the next read
  // gives 5 and not 6.
  m.in(0x3C9);
  m.out(0x3C7, 41);
  EXPECT_EQ(m.in(0x3C9), 5);
}

// ---- retrace ---------------------------------------------------------------

struct RetraceCase {
  std::uint64_t frame;
  // Signed, so that -1 can name the last clock before the frame starts.
  std::int64_t offset;  // clocks from the frame start
  bool in_retrace;
};

class Retrace : public ::testing::TestWithParam<RetraceCase> {};

TEST_P(Retrace, BitThreeFollowsTheClock) {
  const auto& c = GetParam();
  Machine m;
  // The sum is done in signed arithmetic so that a negative offset steps back into the preceding
  // frame, and is then turned back into a Clock.
  pc::Clock t = pc::Clock(std::int64_t(pc::frame_start(c.frame)) + c.offset);
  m.advance_to(t);
  // The cases sit one clock to either side of an edge, so advance_to has to land on the exact
  // clock for the port read to mean anything.
  ASSERT_EQ(m.now(), t);
  std::uint8_t v = m.in(0x3DA);
  EXPECT_EQ((v & 0x08) != 0, c.in_retrace) << "frame " << c.frame << " offset " << c.offset;
}

// Bit 3 is set for 76 clocks, offsets 0 to 75, and clear at 76 and at -1. Frame 100003 checks that
// the port and frame_start still agree to the clock far from the start.
INSTANTIATE_TEST_SUITE_P(
    Frames, Retrace,
    ::testing::Values(RetraceCase{1, -1, false}, RetraceCase{1, 0, true}, RetraceCase{1, 75, true},
                      RetraceCase{1, 76, false}, RetraceCase{2, -1, false}, RetraceCase{2, 0, true},
                      RetraceCase{70, 0, true}, RetraceCase{70, 75, true}, RetraceCase{70, 76, false},
                      RetraceCase{70, 8000, false}, RetraceCase{100003, 0, true},
                      RetraceCase{100003, 75, true}, RetraceCase{100003, 76, false}));

TEST(RetraceTiming, FramesRunAtSeventyHertz) {
  EXPECT_EQ(pc::frame_start(0), 0u);
  // 70.086 frames a second: 70086 frames take 1000 seconds, within a frame.
  double seconds = double(pc::frame_start(70086)) / pc::kPitHz;
  // The tolerance is about one frame, since 1 / 70.086 is 0.0143 seconds.
  EXPECT_NEAR(seconds, 1000.0, 0.015);
  Machine m;
  m.advance_to(pc::frame_start(10));
  EXPECT_EQ(m.frame_number(), 11u);  // frames 0 to 10 have started
}

// ---- screen off ------------------------------------------------------------

TEST(ScreenOff, ClockingModeBitFiveBlanksAndKeepsMemory) {
  Machine m;
  m.write8(0xB800, 0, 'A');
  m.out(0x3C4, 0x01);
  std::uint8_t v = m.in(0x3C5);
  // Reads the register first and changes bit 5 alone, so the other clocking bits keep their
  // values.
  m.out(0x3C5, std::uint8_t(v | 0x20));
  EXPECT_TRUE(m.vga().screen_off());
  EXPECT_EQ(m.read8(0xB800, 0), 'A');
  m.out(0x3C4, 0x01);
  v = m.in(0x3C5);
  m.out(0x3C5, std::uint8_t(v & 0xDF));
  EXPECT_FALSE(m.vga().screen_off());
  // v was read while the screen was off, so the register must now hold that value with bit 5
  // cleared and the rest unchanged.
  EXPECT_EQ(m.vga().seq[1], v & 0xDF);
}

// ---- the font plane --------------------------------------------------------

struct RegisterPair {
  // The value goes to the port one above this: 3C5h for 3C4h, 3CFh for 3CEh.
  std::uint16_t index_port;
  std::uint8_t index, value;
};
// Opens plane 2 for writing (3C4h index 2) and reading (3CEh index 4), turns odd/even and chain-4
// addressing off, and puts a 64 KB window at A000h.
constexpr RegisterPair kFontAccess[] = {
    {0x3C4, 0x02, 0x04}, {0x3C4, 0x04, 0x07}, {0x3CE, 0x05, 0x00}, {0x3CE, 0x06, 0x04}, {0x3CE, 0x04, 0x02}};
// The values mode 3 itself sets in these five registers: planes 0 and 1 writable, odd/even
// addressing, window at B800h.
constexpr RegisterPair kTextMode[] = {
    {0x3C4, 0x02, 0x03}, {0x3C4, 0x04, 0x03}, {0x3CE, 0x05, 0x10}, {0x3CE, 0x06, 0x0E}, {0x3CE, 0x04, 0x00}};

// N is deduced from the array, so a table can grow without a count to keep in step. The pairs go
// out in table order.
template <std::size_t N>
void write_registers(Machine& m, const RegisterPair (&pairs)[N]) {
  for (const auto& p : pairs) {
    m.out(p.index_port, p.index);
    m.out(std::uint16_t(p.index_port + 1), p.value);
  }
}

TEST(FontPlane, OpenedAtA000AndClosedBackToTextCells) {
  Machine m;
  m.write8(0xB800, 0, 'Q');
  m.write8(0xB800, 1, 0x1E);
  write_registers(m, kFontAccess);
  // Plane 2 appears at A000h, byte for byte; B800h is outside the window.
  EXPECT_EQ(m.read8(0xB800, 0), 0xFF);
  // The planes are interleaved in vram: address a of plane p is vram[4 * a + p]. A glyph slot is
  // 32 bytes, so row 3 of 'A' is address 32 * 65 + 3 = 2083 and vram index 4 * 2083 + 2 = 8334.
  m.write8(0xA000, 32 * 'A' + 3, 0x5A);
  EXPECT_EQ(m.vga().vram[4 * (32 * 'A' + 3) + 2], 0x5A);
  EXPECT_EQ(m.read8(0xA000, 32 * 'A' + 3), 0x5A);
  // Writes reach plane 2 only: characters and attributes are untouched.
  m.write8(0xA000, 0, 0x77);
  EXPECT_EQ(m.vga().vram[0], 'Q');
  EXPECT_EQ(m.vga().vram[1], 0x1E);
  EXPECT_EQ(m.vga().vram[2], 0x77);
  std::vector<std::uint8_t> font(8192);
  // The block read must take the same route through plane 2 as read8 does, over the whole 8 KB
  // font.
  m.read_block(0xA000, 0, font.data(), font.size());
  for (std::size_t a = 0; a < font.size(); ++a) ASSERT_EQ(font[a], m.vga().vram[4 * a + 2]) << a;

  write_registers(m, kTextMode);
  EXPECT_EQ(m.read8(0xA000, 0), 0xFF);
  EXPECT_EQ(m.read8(0xB800, 0), 'Q');
  EXPECT_EQ(m.read8(0xB800, 1), 0x1E);
  m.write8(0xB800, 2, 'R');
  m.write8(0xB800, 3, 0x4F);
  // With odd/even addressing, offsets 2 and 3 are cell 1: the character goes to plane 0 (vram 4)
  // and the attribute to plane 1 (vram 5).
  EXPECT_EQ(m.vga().vram[4], 'R');
  EXPECT_EQ(m.vga().vram[5], 0x4F);
  EXPECT_EQ(m.vga().vram[2], 0x77);  // the font stays
}

TEST(FontPlane, BlockCopiesEqualByteLoops) {
  Machine m;
  write_registers(m, kFontAccess);
  std::vector<std::uint8_t> src(8192);
  // Thirteen is odd, so the pattern takes all 256 values before it repeats, and a copy shifted by
  // a few bytes would not match.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(i * 13 + 1);
  m.write_block(0xA000, 0, src.data(), src.size());
  std::vector<std::uint8_t> back(8192);
  // Written as a block and read back byte by byte, so the two paths are checked against each
  // other.
  for (std::size_t i = 0; i < back.size(); ++i) back[i] = m.read8(0xA000, std::uint16_t(i));
  EXPECT_EQ(back, src);
  write_registers(m, kTextMode);
  // The 8 KB written to plane 2 must leave the space in cell 0 of plane 0 alone.
  EXPECT_EQ(m.read8(0xB800, 0), 0x20);
}

// ---- windows ---------------------------------------------------------------

struct WindowCase {
  // Bits 2 and 3 pick the window: 0 is 128 KB at A000h, 1 is 64 KB at A000h, 2 is 32 KB at B000h
  // and 3 is 32 KB at B800h. Bit 0 stays set for graphics.
  std::uint8_t gc6;
  std::uint16_t inside_seg, outside_seg;
};

class Window : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window, OutsideTheSelectedWindowReadsFFAndWritesVanish) {
  const auto& c = GetParam();
  Machine m;
  m.int10_set_mode(0x13);  // chain-4: the window offset is the vram index
  m.out(0x3CE, 0x06);
  m.out(0x3CF, c.gc6);
  m.write8(c.inside_seg, 0x10, 0xAB);
  EXPECT_EQ(m.read8(c.inside_seg, 0x10), 0xAB);
  // Takes a copy of the memory, not a reference, so the comparison below finds a stray write at
  // another address too.
  auto before = m.vga().vram;
  m.write8(c.outside_seg, 0x20, 0xCD);
  EXPECT_EQ(m.read8(c.outside_seg, 0x20), 0xFF);
  EXPECT_EQ(m.vga().vram, before);
}

// B000h and B800h as outside segments start right where the selected window ends. For the 128 KB
// window the outside segment is C800h, because C000h holds the ROM, which would answer with its
// own bytes.
INSTANTIATE_TEST_SUITE_P(Gc6, Window,
                         ::testing::Values(WindowCase{0x01, 0xA000, 0xC800}, WindowCase{0x05, 0xA000, 0xB000},
                                           WindowCase{0x09, 0xB000, 0xB800}, WindowCase{0x0D, 0xB800, 0xA000}));

TEST(Memory, Mode13IsLinearAndHonoursTheMapMask) {
  Machine m;
  m.int10_set_mode(0x13);
  std::vector<std::uint8_t> pic(64000);
  // Mixing in i >> 9 makes the pattern differ from one 512-byte stretch to the next, so data
  // landing in the wrong stretch shows up.
  for (std::size_t i = 0; i < pic.size(); ++i) pic[i] = std::uint8_t(i ^ (i >> 9));
  m.write_block(0xA000, 0, pic.data(), pic.size());
  EXPECT_TRUE(std::equal(pic.begin(), pic.end(), m.vga().vram.begin()));
  EXPECT_EQ(m.read8(0xA000, 320 * 199 + 319), pic[63999]);
  // Map mask 05h: only planes 0 and 2, that is offsets 0 and 2 of each four.
  m.out(0x3C4, 0x02);
  m.out(0x3C5, 0x05);
  std::uint8_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  m.write_block(0xA000, 0, ones, 8);
  EXPECT_EQ(m.vga().vram[0], 1);
  // Bytes meant for the closed planes 1 and 3 are dropped, not moved on to the next open plane, so
  // the old picture stays there.
  EXPECT_EQ(m.vga().vram[1], pic[1]);
  EXPECT_EQ(m.vga().vram[2], 1);
  EXPECT_EQ(m.vga().vram[3], pic[3]);
}

TEST(Memory, BlocksWrapAtTheSegmentEndLikeByteLoops) {
  Machine m;
  std::uint8_t src[4] = {1, 2, 3, 4};
  // The offset has sixteen bits: after FFFFh comes 0000h of the same segment, not the first byte
  // beyond it.
  m.write_block(0x1000, 0xFFFE, src, 4);
  EXPECT_EQ(m.read8(0x1000, 0xFFFE), 1);
  EXPECT_EQ(m.read8(0x1000, 0xFFFF), 2);
  EXPECT_EQ(m.read8(0x1000, 0x0000), 3);
  EXPECT_EQ(m.read8(0x1000, 0x0001), 4);
  std::uint8_t back[4];
  m.read_block(0x1000, 0xFFFE, back, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), std::vector<std::uint8_t>(src, src + 4));
  // ROM reads as ROM, writes to it vanish; above it nothing answers.
  m.write8(0xC000, 0, 0);
  // 55h is the first byte of the usual 55h AAh signature of an adapter ROM; the 0 written above
  // has not replaced it.
  EXPECT_EQ(m.read8(0xC000, 0), 0x55);
  EXPECT_EQ(m.read8(0xF000, 0), 0xFF);
}

// ---- set mode --------------------------------------------------------------

TEST(SetMode, TextModeThreeHasTheStandardFontAndColours) {
  Machine m;
  // Goes to mode 13h and blackens all 256 DAC entries first, so that the colours checked below
  // must come from the switch back to mode 3 and not from start-up.
  m.int10_set_mode(0x13);
  m.out(0x3C8, 0);
  for (int i = 0; i < 768; ++i) m.out(0x3C9, 0);
  m.int10_set_mode(0x03);
  const auto& g = m.vga();
  EXPECT_EQ(g.mode, 3);
  EXPECT_EQ(m.read8(0x40, 0x49), 3);
  EXPECT_EQ(m.read16(0x40, 0x4A), 80);
  std::uint16_t height = 0;
  pc::FarPtr p = m.int10_font_pointer(6, &height);
  ASSERT_EQ(height, 16);
  const std::uint8_t* font = m.rom(p, 4096);
  ASSERT_NE(font, nullptr);
  // Glyph slots in plane 2 are 32 bytes apart but the ROM font is packed at 16, so rows 16 to 31
  // must be zero. Row 3 of 'A' is plane address 2083 against ROM offset 16 * 65 + 3 = 1043.
  for (std::size_t c = 0; c < 256; ++c)
    for (std::size_t r = 0; r < 32; ++r)
      ASSERT_EQ(g.vram[4 * (32 * c + r) + 2], r < 16 ? font[16 * c + r] : 0) << c << "," << r;
  // Attribute colours 0-15 through the palette to the EGA colours in the DAC.
  constexpr std::uint8_t palette[16] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  constexpr std::uint8_t rgb[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  // The lookup has two steps, attribute to palette to DAC. Attribute 6 gives palette value 14h,
  // and it is dac[0x14], not dac[6], that must hold brown (42, 21, 0).
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(g.attr_palette[i], palette[i]) << i;
    EXPECT_EQ(g.dac[palette[i]], (std::array<std::uint8_t, 3>{rgb[i][0], rgb[i][1], rgb[i][2]})) << i;
  }
  // Cleared to spaces in attribute 07h, screen on, cursor home, registers for text.
  for (std::uint16_t i = 0; i < 4000; i += 2) {
    ASSERT_EQ(m.read8(0xB800, i), 0x20);
    ASSERT_EQ(m.read8(0xB800, std::uint16_t(i + 1)), 0x07);
  }
  EXPECT_FALSE(g.screen_off());
  EXPECT_EQ(g.cursor_row(), 0);
  EXPECT_EQ(g.cursor_col(), 0);
  EXPECT_EQ(g.seq[2], 0x03);
  EXPECT_EQ(g.seq[4], 0x03);
  EXPECT_EQ(g.gc[5], 0x10);
  EXPECT_EQ(g.gc[6], 0x0E);
  EXPECT_EQ(g.gc[4], 0x00);
}

TEST(SetMode, Mode13ClearsAndChainsFour) {
  Machine m;
  m.int10_set_mode(0x13);
  m.write8(0xA000, 5, 9);
  // Setting the same mode again must still clear, which the 9 written at offset 5 would betray.
  m.int10_set_mode(0x13);
  const auto& g = m.vga();
  EXPECT_EQ(g.mode, 0x13);
  EXPECT_EQ(m.read8(0x40, 0x49), 0x13);
  EXPECT_TRUE(std::all_of(g.vram.begin(), g.vram.begin() + 64000, [](std::uint8_t b) { return b == 0; }));
  // These registers make the window linear: 0Eh includes the chain-4 bit, 05h puts 64 KB at A000h
  // in graphics, and 0Fh opens all four planes. 40h in gc[5] selects 256-colour output.
  EXPECT_EQ(g.seq[4], 0x0E);
  EXPECT_EQ(g.gc[5], 0x40);
  EXPECT_EQ(g.gc[6], 0x05);
  EXPECT_EQ(g.seq[2], 0x0F);
  EXPECT_EQ(g.dac[15], (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(g.dac[31], (std::array<std::uint8_t, 3>{63, 63, 63}));  // the grey ramp ends white
}

struct ModeCase {
  std::uint8_t mode;
  // Graphics modes have a text grid too, of characters eight pixels wide: 320 / 8 = 40 columns in
  // modes 4 and 5, 640 / 8 = 80 in mode 6.
  int bios_columns;
  // Text modes clear to a space in attribute 07h, graphics modes to zero bytes, which are
  // background pixels.
  std::uint8_t clear_char, clear_attr;
};

class SetModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SetModes, ClearsAsTheBiosDoes) {
  const auto& c = GetParam();
  Machine m;
  // 41h is neither of the expected clear values, so a mode set that skipped the clear would fail
  // below.
  m.write8(0xB800, 0, 0x41);
  m.write8(0xB800, 1, 0x41);
  m.int10_set_mode(c.mode);
  EXPECT_EQ(m.vga().mode, c.mode);
  EXPECT_EQ(m.read8(0x40, 0x49), c.mode);
  EXPECT_EQ(m.read16(0x40, 0x4A), c.bios_columns);
  EXPECT_EQ(m.read8(0xB800, 0), c.clear_char);
  EXPECT_EQ(m.read8(0xB800, 1), c.clear_attr);
  // 3FFEh is the last even offset of the 16 KB at B800h, far past the 4000 bytes of an 80 by 25
  // page: the clear covers the whole 16 KB.
  EXPECT_EQ(m.read8(0xB800, 0x3FFE), c.clear_char);
}

INSTANTIATE_TEST_SUITE_P(Modes, SetModes,
                         ::testing::Values(ModeCase{0, 40, 0x20, 7}, ModeCase{1, 40, 0x20, 7}, ModeCase{2, 80, 0x20, 7},
                                           ModeCase{3, 80, 0x20, 7}, ModeCase{4, 40, 0, 0}, ModeCase{5, 40, 0, 0},
                                           ModeCase{6, 80, 0, 0}));

TEST(SetMode, UnknownModesAreIgnored) {
  Machine m;
  m.write8(0xB800, 0, 'Z');
  // 07h, 0Dh and 12h are real VGA modes but count as unknown here, like 14h and 7Fh. The 'Z' shows
  // that no clear ran either.
  for (int mode : {0x07, 0x0D, 0x12, 0x14, 0x7F}) m.int10_set_mode(std::uint8_t(mode));
  EXPECT_EQ(m.vga().mode, 3);
  EXPECT_EQ(m.read8(0xB800, 0), 'Z');
}

TEST(SetMode, BitSevenKeepsMemory) {
  Machine m;
  m.write8(0xB800, 0, 'Z');
  // 83h is mode 3 plus the keep-memory flag in bit 7; the flag must not appear in the stored mode.
  m.int10_set_mode(0x83);
  EXPECT_EQ(m.vga().mode, 3);
  EXPECT_EQ(m.read8(0xB800, 0), 'Z');
}

// ---- fonts -----------------------------------------------------------------

struct FontCase {
  std::uint8_t selector;
  // Rows in a glyph and also its bytes, as a row is eight pixels in one byte: the 14-row font
  // takes 14 * 256 = 3584 bytes.
  std::uint16_t height;
};

class Fonts : public ::testing::TestWithParam<FontCase> {};

TEST_P(Fonts, ShadesAndBlocksAreExactAndLettersAreDrawn) {
  const auto& c = GetParam();
  Machine m;
  std::uint16_t h = 0;
  pc::FarPtr p = m.int10_font_pointer(c.selector, &h);
  ASSERT_EQ(h, c.height);
  EXPECT_EQ(p.segment, 0xC000);
  std::size_t n = std::size_t(c.height) * 256;
  const std::uint8_t* f = m.rom(p, n);
  ASSERT_NE(f, nullptr);
  // The host's view of the ROM and a program's reads through the far pointer must give the same
  // bytes.
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(f[i], m.read8(p.segment, std::uint16_t(p.offset + i)));
  // Glyphs follow one another without gaps: row 2 of 'A' in the 14-row font is byte 65 * 14 + 2 =
  // 912.
  auto glyph = [&](int ch, int row) { return f[std::size_t(ch) * c.height + std::size_t(row)]; };
  for (int r = 0; r < c.height; ++r) {
    EXPECT_EQ(glyph(0xDB, r), 0xFF);
    EXPECT_EQ(glyph(0xDD, r), 0xF0);
    EXPECT_EQ(glyph(0xDE, r), 0x0F);
    // The lower and upper half blocks meet at half the height with no gap or overlap: with 14 rows
    // the upper has rows 0 to 6 and the lower rows 7 to 13.
    EXPECT_EQ(glyph(0xDC, r), r >= c.height / 2 ? 0xFF : 0x00);
    EXPECT_EQ(glyph(0xDF, r), r < c.height / 2 ? 0xFF : 0x00);
    EXPECT_EQ(glyph(0xB1, r), r % 2 ? 0xAA : 0x55);
    // The light and dark shades must cover every pixel between them; the OR lets them overlap.
    EXPECT_EQ(glyph(0xB0, r) | glyph(0xB2, r), 0xFF);
    EXPECT_EQ(glyph(0xC4, r) != 0, glyph(0xC5, r) == 0xFF);  // the cross joins the line
    EXPECT_EQ(glyph(0, r), 0);
    EXPECT_EQ(glyph(' ', r), 0);
  }
  // A vertical line reaches the top and bottom rows so that it joins.
  EXPECT_NE(glyph(0xB3, 0), 0);
  EXPECT_NE(glyph(0xB3, c.height - 1), 0);
  // Every character but the blanks 00h, 20h and FFh has ink.
  for (int ch = 0; ch < 256; ++ch) {
    int set = 0;
    // Counts rows with ink, not pixels; it matters only whether the count is zero.
    for (int r = 0; r < c.height; ++r) set += glyph(ch, r) != 0;
    EXPECT_EQ(set > 0, ch != 0 && ch != 0x20 && ch != 0xFF) << "character " << ch;
  }
  // Shapes of their own, not stand-ins: each box-drawing character (the
  // double lines are not the single ones) and the triangles 1Eh/1Fh (not the
  // arrows 18h/19h).
  auto same = [&](int a, int b) {
    for (int r = 0; r < c.height; ++r)
      if (glyph(a, r) != glyph(b, r)) return false;
    return true;
  };
  // B3h to DAh are the 40 box-drawing characters. Starting b at a + 1 compares each pair once, 40
  // * 39 / 2 = 780 pairs.
  for (int a = 0xB3; a <= 0xDA; ++a)
    for (int b = a + 1; b <= 0xDA; ++b) EXPECT_FALSE(same(a, b)) << std::hex << a << " and " << b;
  EXPECT_FALSE(same(0x1E, 0x18));
  EXPECT_FALSE(same(0x1F, 0x19));
}

INSTANTIATE_TEST_SUITE_P(Selectors, Fonts, ::testing::Values(FontCase{2, 14}, FontCase{3, 8}, FontCase{6, 16}));

TEST(Fonts, RomViewStaysInsideTheRom) {
  Machine m;
  EXPECT_EQ(m.rom(pc::FarPtr{0xB000, 0}, 1), nullptr);
  // The ROM ends at offset 7FFFh. Two bytes from there would run one past the end, so the whole
  // request gives null, while a single byte still fits.
  EXPECT_EQ(m.rom(pc::FarPtr{0xC000, 0x7FFF}, 2), nullptr);
  EXPECT_NE(m.rom(pc::FarPtr{0xC000, 0x7FFF}, 1), nullptr);
}

// ---- BIOS text output ------------------------------------------------------

TEST(VideoBios, TeletypeWrapsAndScrollsAndWriteCharKeepsTheCursor) {
  Machine m;
  // Leaves two free cells on the bottom row: 'a' takes column 78 and 'b' column 79. The wrap then
  // scrolls the screen, which is why both are found on row 23.
  m.int10_set_cursor(24, 78);
  m.int10_teletype('a');
  m.int10_teletype('b');  // the last column: on at the next row, which scrolls
  EXPECT_EQ(m.vga().cursor_row(), 24);
  EXPECT_EQ(m.vga().cursor_col(), 0);
  EXPECT_EQ(m.read8(0xB800, 23 * 160 + 78 * 2), 'a');
  EXPECT_EQ(m.read8(0xB800, 23 * 160 + 79 * 2), 'b');
  m.int10_teletype('\r');
  // The line feed on the bottom row scrolls once more and takes 'a' from row 23 to row 22.
  m.int10_teletype('\n');
  EXPECT_EQ(m.read8(0xB800, 22 * 160 + 78 * 2), 'a');
  m.int10_set_cursor(3, 5);
  m.int10_write_char_attr('x', 0x1F, 3);
  EXPECT_EQ(m.vga().cursor_col(), 5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.read8(0xB800, std::uint16_t(3 * 160 + (5 + i) * 2)), 'x');
    EXPECT_EQ(m.read8(0xB800, std::uint16_t(3 * 160 + (5 + i) * 2 + 1)), 0x1F);
  }
  // One cell is left here, at offset 24 * 160 + 79 * 2 = 3998, so a count of 60000 must end after
  // a single character and leave the cursor where it was.
  m.int10_set_cursor(24, 79);
  m.int10_write_char_attr('y', 0x07, 60000);  // stops at the end of the screen
  EXPECT_EQ(m.read8(0xB800, 3998), 'y');
  std::uint8_t row = 0, col = 0;
  m.int10_get_cursor(row, col);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(col, 79);
}

// The cursor as a program reads it back: from the CRTC registers 0Eh/0Fh
// (row * columns + column), from the BIOS data area, and from the BIOS itself.
struct CursorCase {
  std::uint8_t mode, row, col;
  // Text columns, by which the cursor address counts in graphics modes too: mode 13h has 320 / 8 =
  // 40.
  unsigned columns;
};

// Joins the high byte from index 0Eh with the low byte from 0Fh: row 24, column 79 of 80 is 1999,
// read as 07h and CFh. Leaves the CRTC index at 0Fh.
std::uint16_t crtc_cursor(Machine& m) {
  m.out(0x3D4, 0x0E);
  unsigned high = m.in(0x3D5);
  m.out(0x3D4, 0x0F);
  return std::uint16_t(high << 8 | m.in(0x3D5));
}

TEST(VideoBios, SetCursorProgramsTheCrtcAndTheDataArea) {
  for (const CursorCase& c : {CursorCase{3, 12, 34, 80}, CursorCase{3, 24, 79, 80}, CursorCase{1, 7, 39, 40},
                              CursorCase{0x13, 3, 5, 40}, CursorCase{6, 20, 70, 80}}) {
    Machine m;
    m.int10_set_mode(c.mode);
    EXPECT_EQ(crtc_cursor(m), 0) << int(c.mode);
    m.int10_set_cursor(c.row, c.col);
    EXPECT_EQ(crtc_cursor(m), c.row * c.columns + c.col) << int(c.mode);
    // The data area holds the column first and the row after it.
    EXPECT_EQ(m.read8(0x40, 0x50), c.col);
    EXPECT_EQ(m.read8(0x40, 0x51), c.row);
    EXPECT_EQ(m.vga().cursor_row(), c.row);
    EXPECT_EQ(m.vga().cursor_col(), c.col);
    m.int10_teletype('A');  // teletype moves both on
    // After the last column comes the start of the next row: row 7, column 39 of 40 gives 8 * 40 =
    // 320.
    const unsigned next = c.col + 1u == c.columns ? (c.row + 1u) * c.columns : c.row * c.columns + c.col + 1u;
    // There is no row 25. From row 24, column 79 the next address would be 2000; the screen
    // scrolls instead, and min picks 24 * 80 + 0 = 1920.
    EXPECT_EQ(crtc_cursor(m), std::min(next, 24u * c.columns + (next % c.columns))) << int(c.mode);
  }
  // The BIOS takes the position from its data area, as a program may set it there.
  Machine m;
  m.write8(0x40, 0x50, 9);
  m.write8(0x40, 0x51, 4);
  std::uint8_t row = 0, col = 0;
  m.int10_get_cursor(row, col);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 9);
  // Nothing has told the CRTC about the new position yet. Teletype must draw at row 4, column 9
  // from the data area and then program the CRTC with column 10.
  m.int10_teletype('Z');
  EXPECT_EQ(m.read8(0xB800, 4 * 160 + 9 * 2), 'Z');
  EXPECT_EQ(crtc_cursor(m), 4 * 80 + 10);
}

TEST(VideoBios, CgaModesDrawTheEightByEightFont) {
  Machine m;
  m.int10_set_mode(6);
  m.int10_teletype('A', 1);
  std::uint16_t h;
  const std::uint8_t* f = m.rom(m.int10_font_pointer(3, &h), 2048);
  ASSERT_NE(f, nullptr);
  for (int y = 0; y < 8; ++y) {
    // Even scan lines start at offset 0 and odd ones at 2000h, 80 bytes to a line: y = 3 is at
    // 2000h + 80. Mode 6 has one bit to a pixel, so a screen byte equals the font row.
    std::uint16_t o = std::uint16_t((y & 1) * 0x2000 + (y >> 1) * 80);
    EXPECT_EQ(m.read8(0xB800, o), f[8 * 'A' + y]) << y;
  }
  m.int10_set_mode(4);
  // Mode 4 has two bits to a pixel, so a glyph row takes two bytes, both FFh here.
  m.int10_write_char_attr(0xDB, 3, 1);  // a full block in colour 3: every bit set
  for (int y = 0; y < 8; ++y) {
    std::uint16_t o = std::uint16_t((y & 1) * 0x2000 + (y >> 1) * 80);
    EXPECT_EQ(m.read8(0xB800, o), 0xFF);
    EXPECT_EQ(m.read8(0xB800, std::uint16_t(o + 1)), 0xFF);
  }
}

TEST(VideoBios, ColourRegisterPicksCgaColours) {
  Machine m;
  m.int10_set_mode(4);
  m.int10_set_colour(1, 0);  // palette 0: green, red, brown
  m.int10_set_colour(0, 1);  // blue background
  // A reference to the live state, so the checks after the next mode set see the new palette.
  const auto& g = m.vga();
  EXPECT_EQ(g.cga_palette, 0);
  EXPECT_EQ(g.cga_colour, 1);
  EXPECT_EQ(g.dac[g.attr_palette[0]], (std::array<std::uint8_t, 3>{0, 0, 42}));
  EXPECT_EQ(g.dac[g.attr_palette[1]], (std::array<std::uint8_t, 3>{0, 42, 0}));
  EXPECT_EQ(g.dac[g.attr_palette[2]], (std::array<std::uint8_t, 3>{42, 0, 0}));
  EXPECT_EQ(g.dac[g.attr_palette[3]], (std::array<std::uint8_t, 3>{42, 21, 0}));
  m.int10_set_mode(6);
  // In mode 6 this call sets the foreground, pixel value 1, and the background stays black; in
  // mode 4 the same call set the background.
  m.int10_set_colour(0, 15);
  EXPECT_EQ(g.dac[g.attr_palette[1]], (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(g.dac[g.attr_palette[0]], (std::array<std::uint8_t, 3>{0, 0, 0}));
}


// ---- the record of written lines ---------------------------------------------

// The 320-byte lines of video memory written after stamp `since`.
std::vector<int> written_lines(const pc::VideoMemory& v, std::uint64_t since) {
  std::vector<int> out;
  // Goes upwards, so the result is sorted and can be compared directly. In text mode a line holds
  // 80 cells, as a cell spans four bytes of vram.
  for (std::size_t l = 0; l < pc::VideoMemory::kLines; ++l)
    if (v.written_since(l, since)) out.push_back(int(l));
  return out;
}

// Both ends are included: lines(0, 199) gives 200 numbers, the 64000 bytes of a mode 13h picture.
std::vector<int> lines(int first, int last) {
  std::vector<int> out;
  for (int l = first; l <= last; ++l) out.push_back(l);
  return out;
}

const std::vector<int> kEveryLine = lines(0, int(pc::VideoMemory::kLines) - 1);

void out_indexed(Machine& m, std::uint16_t port, std::uint8_t index, std::uint8_t value) {
  m.out(port, index);
  m.out(std::uint16_t(port + 1), value);
}

struct WrittenCase {
  const char* what;
  std::uint8_t mode;  // set first
  // A plain function pointer, so the lambdas in the table cannot capture and work on the machine
  // they are given.
  void (*act)(Machine&);
  // The lines expected, in any order; the test sorts a copy before comparing.
  std::vector<int> lines;
};

// Each kind of write stamps the lines whose bytes it may have changed (exactly,
// where the write names its bytes), reads stamp nothing, and every write that
// hands out a reference stamps all lines.
TEST(WrittenLines, EveryWriteStampsTheLinesItTouches) {
  const WrittenCase cases[] = {
      {"chain-4 byte", 0x13, [](Machine& m) { m.write8(0xA000, 320 + 5, 1); }, {1}},
      {"chain-4 byte the map mask drops", 0x13,
       [](Machine& m) {
         // 0Eh closes plane 0, and offset 320 * 7 + 4 = 2244 is a multiple of four and so belongs
         // to plane 0.
         out_indexed(m, 0x3C4, 2, 0x0E);
         m.write8(0xA000, 320 * 7 + 4, 1);
       },
       {}},
      {"chain-4 block across rows", 0x13,
       [](Machine& m) { m.write_block(0xA000, 320 * 5 + 300, std::array<std::uint8_t, 40>{}.data(), 40); }, {5, 6}},
      {"chain-4 block under a map mask, across rows", 0x13,
       [](Machine& m) {
         out_indexed(m, 0x3C4, 2, 0x05);  // planes 0 and 2: offsets 316, 318 of row 9 and 320 (row 10)
         m.write_block(0xA000, 320 * 9 + 316, std::array<std::uint8_t, 6>{}.data(), 6);
       },
       {9, 10}},
      {"chain-4 block at the end of the window", 0x13,
       [](Machine& m) { m.write_block(0xA000, 0xFFF0, std::array<std::uint8_t, 32>{}.data(), 32); }, {204, 0}},
      {"odd/even characters and attributes", 3,
       [](Machine& m) {
         m.write16(0xB800, 158, 0x1E41);  // cell 79: vram 316 and 317
         m.write8(0xB800, 160, 'x');      // cell 80: vram 320
       },
       {0, 1}},
      {"odd/even into planes 2 and 3", 3,
       [](Machine& m) {
         out_indexed(m, 0x3C4, 2, 0x0F);
         m.write8(0xB800, 0x1000, 'x');  // cell 2048: vram 8192 and 8194
       },
       {25}},
      {"sequential into the font plane", 3,
       [](Machine& m) {
         out_indexed(m, 0x3C4, 2, 0x04);
         out_indexed(m, 0x3C4, 4, 0x06);
         out_indexed(m, 0x3CE, 4, 0x02);
         out_indexed(m, 0x3CE, 5, 0x00);
         out_indexed(m, 0x3CE, 6, 0x04);
         m.write8(0xA000, 32 * 'A' + 3, 0x5A);  // vram 4 * 2083 + 2
       },
       {26}},
      {"sequential block into every plane, across a line", 0x13,
       [](Machine& m) {
         out_indexed(m, 0x3C4, 4, 0x06);  // chain-4 off: addresses 78-81 are vram 312-327
         m.write_block(0xA000, 78, std::array<std::uint8_t, 4>{}.data(), 4);
       },
       {0, 1}},
      {"outside the window", 0x13, [](Machine& m) { m.write8(0xB800, 0, 1); }, {}},
      {"reads", 0x13,
       [](Machine& m) {
         std::uint8_t back[400];
         m.read_block(0xA000, 0, back, sizeof back);
         (void)m.read8(0xA000, 5);
         // Through a const reference the index hands out no writable reference, so it must not
         // stamp; the case of a write through a reference shows the opposite.
         const pc::VgaState& g = m.vga();
         (void)g.vram[5];
       },
       {}},
      {"BIOS mode 13h", 0x13, [](Machine& m) { m.int10_set_mode(0x13); }, lines(0, 199)},
      {"BIOS text mode", 3, [](Machine& m) { m.int10_set_mode(3); }, kEveryLine},
      {"BIOS character in mode 13h", 0x13, [](Machine& m) { m.int10_teletype('A', 15); }, kEveryLine},
      {"BIOS scroll in mode 13h", 0x13,
       [](Machine& m) {
         // Moving the cursor stamps nothing that counts against the case; the line feed on the
         // bottom row is what scrolls, and it stamps just the 200 visible lines.
         m.int10_set_cursor(24, 0);
         m.int10_teletype('\n');
       },
       lines(0, 199)},
      {"BIOS text output", 3, [](Machine& m) { m.int10_write_char_attr('x', 0x1F, 3); }, kEveryLine},
      {"a write through a reference", 0x13, [](Machine& m) { m.vga().vram[70000] = 1; }, kEveryLine},
      {"an assignment", 0x13, [](Machine& m) { m.vga().vram = pc::VideoMemory{}; }, kEveryLine},
  };
  for (const WrittenCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.int10_set_mode(c.mode);
    // Taken after the mode set, whose own clear stamps lines, so that only the writes of act
    // count.
    const std::uint64_t before = m.vga().vram.writes();
    c.act(m);
    std::vector<int> expected = c.lines;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written_lines(m.vga().vram, before), expected);
  }
}

TEST(WrittenLines, StampsOnlyGrowAndACopyIsAnotherMemory) {
  Machine m;
  m.int10_set_mode(0x13);
  const std::uint64_t a = m.vga().vram.writes();
  m.write8(0xA000, 0, 1);
  const std::uint64_t b = m.vga().vram.writes();
  EXPECT_GT(b, a);
  m.write8(0xA000, 0, 2);
  EXPECT_EQ(written_lines(m.vga().vram, b), std::vector<int>{0});
  const pc::VideoMemory copy = m.vga().vram;
  // The copy has an id of its own though its contents compare equal, so stamps remembered for one
  // memory can be told from those of the other.
  EXPECT_NE(copy.id(), m.vga().vram.id());
  EXPECT_TRUE(copy == m.vga().vram);
}

}  // namespace
