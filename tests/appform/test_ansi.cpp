// The ANSI escape interpreter: cursor moves, positions, rendition codes and
// their order rules, modulo-256 parameters, music introducers, modes and
// malformed input.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "console_fixture.h"

namespace appform_test {
namespace {

// Feeds escape sequences to AnsiWrite and checks the state they leave in the console globals, the
// cursor, the screen cells and the video mode. Most inputs are table rows: a parameterised test
// sets cursor, TextAttribute and BoldFlag from the row, makes one AnsiWrite call and compares the
// same state with the row's expected half. Plain tests cover what one row can't hold, such as
// several calls in sequence, a filled screen or a NUL byte. TextAttribute and BoldFlag are globals
// that outlive a call, so a test has to set those its result depends on.
struct AnsiCase {
  const char* name;
  int x, y;             // cursor before
  std::uint8_t attr;    // TextAttribute before
  bool bold;            // BoldFlag before
  std::string input;    // "\x1b" for ESC, "\x0e" for SO
  int ex, ey;           // cursor after
  std::uint8_t eattr;   // TextAttribute after
  bool ebold;           // BoldFlag after
  std::string written;  // text expected from the starting cursor on ("" for none)
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a byte
// dump of the struct.
void PrintTo(const AnsiCase& c, std::ostream* os) { *os << c.name; }

// A std::string, not a literal, so that + can join it to the rest of a sequence.
const std::string E = "\x1b[";

// Counts keep five digits and wrap modulo 256: 123456 is cut to 12345, which is 57 modulo 256, so
// column 1 becomes 58 and column 30 stops at 80. 256 wraps to 0 and moves by one; 200 is negative
// as a signed byte and moves nothing. Bold brightens only foregrounds set after it, so 33;1 gives
// 0x06 but 1;33 gives 0x0E. Some literals are split, as in "a\x1b" "b", because a hex escape would
// swallow a following letter from a to f.
std::vector<AnsiCase> Cases() {
  return {
      {"UpStopsAtTheTopRow", 10, 3, 7, false, E + "5A", 10, 1, 7, false, ""},
      {"DownStopsAtTheLastRow", 10, 23, 7, false, E + "9B", 10, 25, 7, false, ""},
      {"RightByOneWithoutNumber", 10, 5, 7, false, E + "C", 11, 5, 7, false, ""},
      {"LeftLowerCaseFinal", 10, 5, 7, false, E + "3d", 7, 5, 7, false, ""},
      {"LeftStopsAtColumnOne", 2, 5, 7, false, E + "3D", 1, 5, 7, false, ""},
      {"CountOf256ReadsAsOne", 5, 10, 7, false, E + "256A", 5, 9, 7, false, ""},
      {"CountOf200ReadsNegativeAndMovesNothing", 5, 10, 7, false, E + "200A", 5, 10, 7, false, ""},
      {"OnlyFiveDigitsCount", 1, 1, 7, false, E + "123456C", 58, 1, 7, false, ""},
      {"FiveDigitCountStopsAtTheEdge", 30, 1, 7, false, E + "123456C", 80, 1, 7, false, ""},
      {"HomeWithoutParameters", 30, 12, 7, false, E + "H", 1, 1, 7, false, ""},
      {"HomeWithEmptyParameters", 30, 12, 7, false, E + ";H", 1, 1, 7, false, ""},
      {"PositionRowThenColumn", 1, 1, 7, false, E + "10;20H", 20, 10, 7, false, ""},
      {"PositionWithF", 1, 1, 7, false, E + "10;20f", 20, 10, 7, false, ""},
      {"PositionOutsideTheWindowIsIgnored", 5, 5, 7, false, E + "30;1H", 5, 5, 7, false, ""},
      {"BoldAloneChangesNoColour", 1, 1, 7, false, E + "1m", 1, 1, 7, true, ""},
      {"BoldThenBrown", 1, 1, 7, false, E + "1;33m", 1, 1, 0x0E, true, ""},
      {"BrownThenBold", 1, 1, 7, false, E + "33;1m", 1, 1, 0x06, true, ""},
      {"BoldCarriesToLaterForegrounds", 1, 1, 7, false, E + "33;1;33m", 1, 1, 0x0E, true, ""},
      {"BoldFromAnEarlierCall", 1, 1, 7, true, E + "31m", 1, 1, 0x0C, true, ""},
      {"ForegroundEndsBlink", 1, 1, 7, false, E + "5;33m", 1, 1, 0x06, false, ""},
      {"BlinkAfterForeground", 1, 1, 7, false, E + "33;5m", 1, 1, 0x86, false, ""},
      {"BlinkTwiceToggles", 1, 1, 7, false, E + "5m" + E + "5m", 1, 1, 0x07, false, ""},
      {"ZeroLaterInTheListEndsIt", 1, 1, 7, false, E + "1;0;33m", 1, 1, 0x07, true, ""},
      {"ResetRestoresNormalAndClearsBold", 1, 1, 0x1E, true, E + "0m", 1, 1, 0x07, false, ""},
      {"EmptyRenditionIsAReset", 1, 1, 0x1E, true, E + "m", 1, 1, 0x07, false, ""},
      {"Reverse", 1, 1, 0x9E, false, E + "7m", 1, 1, 0x61, false, ""},
      {"Conceal", 1, 1, 0x1E, false, E + "8m", 1, 1, 0x00, false, ""},
      {"Background", 1, 1, 0x07, false, E + "41m", 1, 1, 0x47, false, ""},
      {"BackgroundKeepsBlink", 1, 1, 0x87, false, E + "44m", 1, 1, 0x97, false, ""},
      {"UnknownRenditionCodesAreIgnored", 1, 1, 0x07, false, E + "4;22;38;90m", 1, 1, 0x07, false, ""},
      {"MenuHighlight", 1, 1, 0x9C, false, E + "1;33;47m", 1, 1, 0x7E, true, ""},
      {"MenuPlain", 1, 1, 0x9C, true, E + "0;30;47m", 1, 1, 0x70, false, ""},
      {"MenuAfterList", 1, 1, 0x7E, true, E + "0;37;40m", 1, 1, 0x07, false, ""},
      {"SaveAndRestoreInOneCall", 5, 5, 7, false, E + "s" + "ab" + E + "u", 5, 5, 7, false, "ab"},
      {"RestoreWithoutSaveStays", 5, 5, 7, false, E + "u", 5, 5, 7, false, ""},
      {"UnknownFinalIsDropped", 1, 1, 7, false, E + "1;2Xab", 3, 1, 7, false, "ab"},
      {"TwelfthNumberIsText", 1, 1, 7, false, E + "1;1;1;1;1;1;1;1;1;1;1;31m", 4, 1, 7, false, "31m"},
      {"LoneEscIsDropped", 1, 1, 7, false, "a\x1b" "b", 3, 1, 7, false, "ab"},
      {"EscAtTheEnd", 1, 1, 7, false, "a\x1b", 2, 1, 7, false, "a"},
      {"SequenceCutByTheEnd", 4, 4, 7, false, "a" + E + "12", 5, 4, 7, false, "a"},
      {"IntroducerCutByTheEnd", 4, 4, 7, false, E, 4, 4, 7, false, ""},
      {"MusicThenText", 1, 1, 7, false, E + "MFT120L4CDE\x0e" "de", 3, 1, 7, false, "de"},
      {"MusicLowerCase", 1, 1, 7, false, E + "mbcde\x0e" "x", 2, 1, 7, false, "x"},
      {"MusicWithoutSoIsText", 1, 1, 7, false, E + "MFabc", 4, 1, 7, false, "abc"},
      {"MusicIntroducerIsNoReset", 1, 1, 0x1E, true, E + "mbX", 2, 1, 0x1E, true, "X"},
      {"EmptyString", 7, 7, 7, false, "", 7, 7, 7, false, ""},
      {"PlainTextUnchanged", 1, 1, 7, false, "Hello", 6, 1, 7, false, "Hello"},
      {"CarriageReturnGoesToTheConsole", 1, 2, 7, false, "abc\rX", 2, 2, 7, false, "Xbc"},
      {"TextModeFlagSequencesChangeNothing", 3, 3, 0x1E, false, E + "=7h" + E + "=7l" + E + "?4l", 3, 3, 0x1E, false,
       ""},
  };
}

// ConsoleTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class AnsiTest : public ConsoleTest, public ::testing::WithParamInterface<AnsiCase> {};

TEST_P(AnsiTest, Interprets) {
  const AnsiCase& c = GetParam();
  // The reset cases expect 0x07 back, which holds only with this normal attribute.
  appform::console::NormalAttribute = 0x07;
  appform::console::TextAttribute = c.attr;
  // Set for each case because the flag carries over between calls; BoldFromAnEarlierCall starts
  // with it true and gets 0x0C from code 31.
  appform::ansi::BoldFlag = c.bold;
  appform::MoveCursor(c.x, c.y);
  // A ShortString holds at most 255 characters, so a longer input would not reach the interpreter
  // whole.
  ASSERT_LE(c.input.size(), 255u);
  appform::AnsiWrite(c.input.c_str());
  EXPECT_EQ(appform::CursorColumn(), c.ex);
  EXPECT_EQ(appform::CursorRow(), c.ey);
  EXPECT_EQ(appform::console::TextAttribute, c.eattr);
  EXPECT_EQ(appform::ansi::BoldFlag, c.ebold);
  // Read from the starting cursor, not the final one: for "abc\rX" the X overwrites the a, which
  // leaves "Xbc" there while the cursor ends in column 2.
  EXPECT_EQ(TextAt(m, c.x, c.y, static_cast<int>(c.written.size())), c.written);
  // Comparing zero characters proves nothing, so for a sequence without text the starting cell
  // must still be blank; a stray final letter would show up here.
  if (c.written.empty()) {
    EXPECT_EQ(CellAt(m, c.x, c.y).ch, ' ');
  }
  // Sequences such as =7h and ?4l have the form of a mode change but must leave the 80-column text
  // mode in place.
  EXPECT_EQ(m.vga().mode, 3);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AnsiTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<AnsiCase>& i) { return std::string(i.param.name); });

// A string with a NUL or an ESC inside cannot be a C literal; build it by bytes.
appform::ShortString Bytes(std::initializer_list<std::uint8_t> b) {
  appform::ShortString s;
  // Appending counts the byte whatever its value, so a zero stays inside the string instead of
  // ending it.
  for (std::uint8_t x : b) s.append(x);
  return s;
}

TEST_F(ConsoleTest, ClearSequences) {
  FillScreen(m, 'x', 0x1F);
  appform::console::TextAttribute = 0x2A;
  appform::MoveCursor(70, 4);
  appform::AnsiWrite("\x1b[K");
  // Column 69 keeps its x and columns 70 to 80 are the eleven blanks, so the erase starts at the
  // cursor cell itself.
  EXPECT_EQ(TextAt(m, 69, 4, 12), "x           ");
  EXPECT_EQ(CellAt(m, 80, 4).attr, 0x2A);
  EXPECT_EQ(appform::CursorColumn(), 70);

  // Of the J forms only 2 clears here; the bare, 0 and 1 forms must leave the x in the corner.
  appform::AnsiWrite("\x1b[J\x1b[0J\x1b[1J");
  EXPECT_EQ(CellAt(m, 1, 1).ch, 'x');
  appform::AnsiWrite("\x1b[2J");
  EXPECT_EQ(CellAt(m, 1, 1).ch, ' ');
  EXPECT_EQ(CellAt(m, 80, 25).ch, ' ');
  EXPECT_EQ(CellAt(m, 80, 25).attr, 0x2A);
  // Clearing the screen also homes the cursor, which stood at column 70, row 4.
  EXPECT_EQ(appform::CursorColumn(), 1);
  EXPECT_EQ(appform::CursorRow(), 1);
}

TEST_F(ConsoleTest, NulIsWrittenAsACharacter) {
  appform::AnsiWrite(Bytes({'a', 0, 'b'}));
  // Three characters from column 1 end at column 4, so the NUL takes up a cell like the others.
  EXPECT_EQ(appform::CursorColumn(), 4);
  EXPECT_EQ(CellAt(m, 2, 1).ch, 0);
}

TEST_F(ConsoleTest, SavedPositionDoesNotOutliveTheCall) {
  appform::MoveCursor(5, 5);
  appform::AnsiWrite("\x1b[s");
  appform::MoveCursor(9, 9);
  appform::AnsiWrite("\x1b[u");
  // The second call has no saved position of its own and stays at 9,9; a save kept between calls
  // would bring back 5,5.
  EXPECT_EQ(appform::CursorColumn(), 9);
  EXPECT_EQ(appform::CursorRow(), 9);
}

TEST_F(ConsoleTest, AnsiWriteLnEndsTheLine) {
  appform::MoveCursor(26, 14);
  appform::AnsiWriteLn("\x1b[0;30;47mQuit");
  appform::AnsiWriteLn("\x1b[0;37;40m");
  EXPECT_EQ(appform::CursorColumn(), 1);
  // Row 14 plus two line ends is 16: the second call writes no visible text but still ends its
  // line.
  EXPECT_EQ(appform::CursorRow(), 16);
  EXPECT_EQ(appform::console::TextAttribute, 0x07);
  EXPECT_EQ(CellAt(m, 26, 14).ch, 'Q');
  EXPECT_EQ(CellAt(m, 26, 14).attr, 0x70);
}

// The flag is the expected DirectScreenWrites and also tells the test which outcome to check: true
// for the text modes, false for graphics.
struct ModeCase {
  const char* name;
  const char* input;
  std::uint8_t mode;
  bool direct;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class AnsiModeTest : public ConsoleTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(AnsiModeTest, SetsTheMode) {
  const ModeCase& c = GetParam();
  appform::console::NormalAttribute = 0x07;
  // This attribute and the cursor at 5,5 both differ from the reset values, so a reset and its
  // absence can be told apart.
  appform::console::TextAttribute = 0x1E;
  appform::MoveCursor(5, 5);
  appform::AnsiWrite(c.input);
  EXPECT_EQ(m.vga().mode, c.mode);
  EXPECT_EQ(appform::console::DirectScreenWrites, c.direct);
  if (c.direct) {
    // A text mode: cleared, cursor home, the normal attribute back.
    EXPECT_EQ(appform::console::TextAttribute, 0x07);
    EXPECT_EQ(appform::CursorColumn(), 1);
    EXPECT_EQ(appform::CursorRow(), 1);
  } else {
    // Graphics: cursor and attribute stay.
    EXPECT_EQ(appform::console::TextAttribute, 0x1E);
    EXPECT_EQ(appform::CursorColumn(), 5);
    EXPECT_EQ(appform::CursorRow(), 5);
  }
}

// The rows mix = with ? and h with H, since both introducers and both letter cases are accepted.
INSTANTIATE_TEST_SUITE_P(Cases, AnsiModeTest,
                         ::testing::Values(ModeCase{"Colour80", "\x1b[=3h", 3, true},
                                           ModeCase{"Text40UpperCaseH", "\x1b[=1H", 1, true},
                                           ModeCase{"Cga320", "\x1b[=4h", 4, false},
                                           ModeCase{"Cga640WithQuestionMark", "\x1b[?6h", 6, false}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

TEST_F(ConsoleTest, ModeSequenceConsumesItsFinalLetter) {
  appform::AnsiWrite("\x1b[=3hX");
  // The h belongs to the sequence, so X lands in column 1 of the cleared screen and nothing
  // follows it.
  EXPECT_EQ(TextAt(m, 1, 1, 2), "X ");
  EXPECT_EQ(appform::CursorColumn(), 2);
}

}  // namespace
}  // namespace appform_test
