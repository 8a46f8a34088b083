// The crunched-screen decoder: colour codes, runs, new lines relative to the
// line start, cells past the buffer, and runs cut off by the length.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "console_fixture.h"

namespace appform_test {
namespace {

constexpr std::uint8_t kMarkCh = '.';
constexpr std::uint8_t kMarkAttr = 0x5A;

struct Expect {
  int cell;
  std::uint8_t ch;
  std::uint8_t attr;
};

struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> data;
  std::uint16_t length;  // how many bytes of data the decoder may read
  std::uint16_t start;
  std::vector<Expect> cells;    // cells that must hold these values
  std::vector<int> untouched;   // cells that must keep the mark
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

std::vector<Expect> Run(int from, int count, std::uint8_t ch, std::uint8_t attr) {
  std::vector<Expect> v;
  for (int i = 0; i < count; ++i) v.push_back({from + i, ch, attr});
  return v;
}

std::vector<DecodeCase> Cases() {
  std::vector<DecodeCase> c;
  c.push_back({"LineCharactersThenBlanksOnTheNextRow",
               {15, 23, 26, 2, 196, 24, 25, 1, 65},
               9,
               0,
               {{0, 196, 0x7F}, {1, 196, 0x7F}, {2, 196, 0x7F}, {80, ' ', 0x7F}, {81, ' ', 0x7F}, {82, 'A', 0x7F}},
               {3, 83, 160}});
  c.push_back({"CharacterBeforeAnyColourIsBlackOnBlack", {'X'}, 1, 0, {{0, 'X', 0x00}}, {1}});
  c.push_back({"BlinkTwiceIsNoBlink", {27, 27, 'A'}, 3, 0, {{0, 'A', 0x00}}, {}});
  c.push_back({"ColourCodesKeepTheBlinkBit", {27, 20, 'A', 14, 'B'}, 5, 0, {{0, 'A', 0xC0}, {1, 'B', 0xCE}}, {}});
  c.push_back({"ForegroundKeepsBackground", {21, 9, 'A', 3, 'B'}, 5, 0, {{0, 'A', 0x59}, {1, 'B', 0x53}}, {}});
  {
    DecodeCase d{"BlankRunOf256", {14, 25, 255}, 3, 0, Run(0, 256, ' ', 0x0E), {256}};
    c.push_back(d);
  }
  c.push_back({"BlankRunOfOne", {25, 0}, 2, 0, {{0, ' ', 0}}, {1}});
  c.push_back({"CharacterRunMayRepeatAControlByte", {26, 1, 3}, 3, 0, {{0, 3, 0}, {1, 3, 0}}, {2}});
  {
    // 40 characters from column 61 run into the next row; the new line then
    // starts one row below the line start, where the text ran into.
    std::vector<std::uint8_t> d = {7};
    for (int i = 0; i < 40; ++i) d.push_back('x');
    d.push_back(24);
    d.push_back('y');
    DecodeCase k{"TextRunningPastColumn80", d, static_cast<std::uint16_t>(d.size()), 60, Run(60, 40, 'x', 7), {}};
    k.cells.push_back({140, 'y', 7});
    k.untouched = {59, 100, 160, 139, 141};
    c.push_back(k);
  }
  c.push_back({"CodesWithoutEffect", {28, 29, 30, 31, 'A'}, 5, 0, {{0, 'A', 0}}, {1, 2, 3, 4}});
  c.push_back({"NewLineIsRelativeToTheStart", {'A', 24, 'B'}, 3, 746, {{746, 'A', 0}, {826, 'B', 0}}, {747, 827, 0}});
  c.push_back({"ZeroLengthDrawsNothing", {'A'}, 0, 0, {}, {0}});
  c.push_back({"BlankRunCutByTheLength", {'A', 25, 5}, 2, 0, {{0, 'A', 0}}, {1}});
  c.push_back({"CharacterRunCutByTheLength", {'A', 26, 3, 'Z'}, 3, 0, {{0, 'A', 0}}, {1, 2}});
  c.push_back({"CharacterRunCutEndsDecoding", {26, 3}, 2, 0, {}, {0}});
  c.push_back({"BytesPastTheLengthAreNotRead", {'A', 'B', 'C'}, 2, 0, {{0, 'A', 0}, {1, 'B', 0}}, {2}});
  {
    // A run crossing cell 1999 is cut at the buffer's end; nothing wraps.
    DecodeCase k{"RunPastTheLastCell", {12, 26, 19, '#'}, 4, 1990, Run(1990, 10, '#', 0x0C), {0, 1, 1989}};
    c.push_back(k);
  }
  {
    std::vector<std::uint8_t> d(30, 24);
    d.push_back('Q');
    c.push_back({"LineStartFarBelowTheScreen", d, static_cast<std::uint16_t>(d.size()), 0, {}, {0, 1999}});
  }
  c.push_back({"StartPastTheBuffer", {'A', 26, 255, 'B'}, 4, 65000, {}, {0, 1, 1999}});
  return c;
}

class DecoderTest : public ConsoleTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecoderTest, DrawsTheStatedCells) {
  const DecodeCase& c = GetParam();
  FillScreen(m, kMarkCh, kMarkAttr);
  // Exactly `length` bytes on the heap, so a read past them is caught under ASan.
  std::vector<std::uint8_t> bytes(c.data.begin(), c.data.begin() + c.length);
  appform::DecodeCrunchedScreen(bytes.data(), c.length, c.start);
  for (const Expect& e : c.cells) {
    const Cell got = CellAt(m, e.cell % 80 + 1, e.cell / 80 + 1);
    EXPECT_EQ(got.ch, e.ch) << "cell " << e.cell;
    EXPECT_EQ(got.attr, e.attr) << "cell " << e.cell;
  }
  for (int cell : c.untouched) {
    const Cell got = CellAt(m, cell % 80 + 1, cell / 80 + 1);
    EXPECT_EQ(got.ch, kMarkCh) << "cell " << cell;
    EXPECT_EQ(got.attr, kMarkAttr) << "cell " << cell;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.name); });

TEST_F(ConsoleTest, DecodingLeavesCursorAndAttributeAlone) {
  appform::MoveCursor(12, 7);
  appform::console::TextAttribute = 0x1E;
  const std::uint8_t data[] = {15, 20, 'A', 24, 24, 26, 200, 219};
  appform::DecodeCrunchedScreen(data, sizeof data, 0);
  EXPECT_EQ(appform::CursorColumn(), 12);
  EXPECT_EQ(appform::CursorRow(), 7);
  EXPECT_EQ(appform::console::TextAttribute, 0x1E);
  std::uint8_t row = 0, col = 0;
  m.int10_get_cursor(row, col);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(col, 11);
}

}  // namespace
}  // namespace appform_test
