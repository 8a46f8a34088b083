// The text console: writing, wrapping and scrolling, attributes, keys, line
// input, Ctrl+Break, tone, waits, text files and the run-time error report.
#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console_fixture.h"

namespace appform_test {
namespace {

using appform::CursorColumn;
using appform::CursorRow;

TEST_F(ConsoleTest, StartTakesTheAttributeUnderTheCursorWithoutBlink) {
  // Cells count from 1 with the column first, the BIOS cursor from 0 with the row first, so row 3,
  // column 10 below is this cell. Attribute 0x9E without its blink bit 0x80 is 0x1E.
  PutCell(m, 11, 4, 'x', 0x9E);
  m.int10_set_cursor(3, 10);
  appform::StartConsole(m);
  EXPECT_EQ(appform::console::NormalAttribute, 0x1E);
  EXPECT_EQ(appform::console::TextAttribute, 0x1E);
  EXPECT_EQ(CursorColumn(), 11);
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_TRUE(appform::console::DirectScreenWrites);
}

TEST_F(ConsoleTest, WriteCharWrapsAndKeepsTheHardwareCursor) {
  appform::console::TextAttribute = 0x1F;
  appform::MoveCursor(79, 3);
  appform::WriteText("abc");
  EXPECT_EQ(CellAt(m, 79, 3).ch, 'a');
  EXPECT_EQ(CellAt(m, 80, 3).ch, 'b');
  EXPECT_EQ(CellAt(m, 1, 4).ch, 'c');
  EXPECT_EQ(CellAt(m, 1, 4).attr, 0x1F);
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 4);
  // The BIOS position must follow the console's own: column 2, row 4 is column 1, row 3 when
  // counted from 0.
  std::uint8_t row = 0, col = 0;
  m.int10_get_cursor(row, col);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 1);
}

TEST_F(ConsoleTest, WritingPastTheLastCellScrollsUp) {
  PutCell(m, 1, 1, 'T', 0x07);
  PutCell(m, 5, 2, 'S', 0x07);
  appform::console::TextAttribute = 0x2E;
  // Filling the last cell moves the cursor past the screen, which scrolls at once, so the Z is
  // found on row 24 and not where it was written.
  appform::MoveCursor(80, 25);
  appform::WriteChar('Z');
  EXPECT_EQ(CellAt(m, 1, 1).ch, ' ');  // row 1 left the screen
  EXPECT_EQ(CellAt(m, 5, 1).ch, 'S');
  EXPECT_EQ(CellAt(m, 80, 24).ch, 'Z');
  EXPECT_EQ(CellAt(m, 80, 24).attr, 0x2E);
  EXPECT_EQ(CellAt(m, 1, 25).ch, ' ');  // new row blank, in the attribute
  EXPECT_EQ(CellAt(m, 1, 25).attr, 0x2E);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleTest, ControlCharacters) {
  appform::MoveCursor(5, 25);
  appform::WriteChar(8);
  EXPECT_EQ(CursorColumn(), 4);
  appform::WriteChar(13);
  EXPECT_EQ(CursorColumn(), 1);
  appform::WriteChar(8);  // at column 1 it stays
  EXPECT_EQ(CursorColumn(), 1);
  PutCell(m, 1, 25, 'L', 0x07);
  // A line feed moves down only. The L put on row 25 goes up to row 24 and leaves a blank row
  // under it, which the beep check below relies on.
  appform::WriteChar(10);  // on the last row: scrolls
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CellAt(m, 1, 24).ch, 'L');
  appform::WriteChar(7);  // a beep, nothing drawn
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CellAt(m, 1, 25).ch, ' ');
}

TEST_F(ConsoleTest, MoveCursorOutsideTheWindowIsIgnored) {
  appform::MoveCursor(10, 10);
  // Each pair has at least one coordinate outside columns 1 to 80 or rows 1 to 25. A bad move is
  // dropped whole, not clamped: {0, 5} has a valid row, yet the row stays 10.
  for (auto [x, y] : {std::pair{0, 5}, {81, 1}, {1, 26}, {5, 0}, {-3, -3}}) {
    appform::MoveCursor(x, y);
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 10);
  }
  appform::MoveCursor(80, 25);
  EXPECT_EQ(CursorColumn(), 80);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleTest, ForegroundAndBackground) {
  struct Case {
    std::uint8_t before;
    bool fg;
    std::uint8_t c;
    std::uint8_t after;
  };
  // A foreground of 16 or more sets blink and a lower one clears it: 20 is 16 + 4, so 0x07 becomes
  // 0x84, while 2 turns 0x97 into 0x12. A background keeps blink and foreground and uses only its
  // low three bits: 9 counts as 1, so 0x8E becomes 0x9E.
  for (const Case& c : {Case{0x07, true, 20, 0x84}, Case{0x97, true, 2, 0x12}, Case{0x17, true, 31, 0x9F},
                        Case{0x8E, false, 9, 0x9E}, Case{0x7E, false, 0, 0x0E}}) {
    appform::console::TextAttribute = c.before;
    if (c.fg) {
      appform::SetForeground(c.c);
    } else {
      appform::SetBackground(c.c);
    }
    EXPECT_EQ(appform::console::TextAttribute, c.after) << int(c.before) << " " << int(c.c);
  }
}

TEST_F(ConsoleTest, ClearWindowAndClearToLineEnd) {
  FillScreen(m, 'x', 0x07);
  appform::console::TextAttribute = 0x4F;
  appform::MoveCursor(78, 2);
  appform::ClearToLineEnd();
  // Column 77 keeps its x and columns 78 to 80 are blank; the check of row 3 shows that clearing
  // stops at the row's end.
  EXPECT_EQ(TextAt(m, 77, 2, 4), "x   ");
  EXPECT_EQ(CellAt(m, 1, 3).ch, 'x');
  EXPECT_EQ(CursorColumn(), 78);
  appform::ClearWindow();
  EXPECT_EQ(CellAt(m, 40, 13).ch, ' ');
  EXPECT_EQ(CellAt(m, 80, 25).attr, 0x4F);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ConsoleTest, ExtendedKeysGiveZeroThenTheScanCode) {
  m.press(pc::key_word(pc::scan::Up, 0));
  m.press(pc::key_word(0x1E, 'a'));
  ASSERT_TRUE(appform::KeyWaiting());
  EXPECT_EQ(appform::GetKey(), 0);
  // After the 0 the scan code is still owed, so a key must count as waiting. It is handed out
  // before the queued 'a'; 'H' is 72, the scan code of Up.
  EXPECT_TRUE(appform::KeyWaiting());
  EXPECT_EQ(appform::GetKey(), 'H');
  EXPECT_EQ(appform::GetKey(), 'a');
  EXPECT_FALSE(appform::KeyWaiting());
}

TEST_F(ConsoleTest, GetKeyWaitsForAScheduledKey) {
  const pc::Clock at = m.now() + pc::kPitHz;  // one second ahead
  m.schedule(at, pc::key_word(0x1E, 'a'));
  EXPECT_EQ(appform::GetKey(), 'a');
  EXPECT_GE(m.now(), at);
}

void TypeKeys(pc::Machine& m, const std::vector<std::uint16_t>& keys) {
  for (std::uint16_t k : keys) m.press(k);
}
// One scan code does for every character, as the lines expected below depend on the character byte
// alone.
std::uint16_t Ch(std::uint8_t c) { return pc::key_word(0x10, c); }
const std::uint16_t kEnter = pc::key_word(pc::scan::Enter, 13);
const std::uint16_t kBackspace = pc::key_word(pc::scan::Backspace, 8);
const std::uint16_t kEsc = pc::key_word(pc::scan::Esc, 27);
const std::uint16_t kTab = pc::key_word(pc::scan::Tab, 9);

struct LineCase {
  const char* name;
  std::vector<std::uint16_t> keys;
  std::string line;
  // Most cases include a blank after the text, which shows that erased characters are gone from
  // the screen as well as from the line.
  std::string echo;  // what row 5 shows from column 3
};
// Found by GoogleTest through the argument's namespace, so a failing case is reported by name and
// not as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTest : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLineTest, Edits) {
  const LineCase& c = GetParam();
  // Ten seconds of virtual time bound the read, in case it waits for a key that was not queued.
  m.set_time_limit(m.now() + 10ull * pc::kPitHz);
  TypeKeys(m, c.keys);
  appform::MoveCursor(3, 5);
  // The old content must be replaced: no expected line holds any of it.
  appform::ShortString line = "stale";
  appform::ReadLine(line);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.chars), line.length), c.line);
  EXPECT_EQ(TextAt(m, 3, 5, static_cast<int>(c.echo.size())), c.echo);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 6);
}

// Up arrives as 0 and then 72: the 0 is ignored as a control byte and the 72 is kept as 'H'. Scan
// code 0x1B equals the character code of Esc, 27, but coming after a 0 it is ignored and must not
// clear the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineTest,
    ::testing::Values(
        LineCase{"Plain", {Ch('a'), Ch('b'), kEnter}, "ab", "ab "},
        LineCase{"Backspace", {Ch('a'), Ch('b'), kBackspace, Ch('c'), kEnter}, "ac", "ac "},
        LineCase{"BackspaceOnEmpty", {kBackspace, Ch('x'), kEnter}, "x", "x "},
        LineCase{"EscDropsAll", {Ch('a'), Ch('b'), kEsc, Ch('z'), kEnter}, "z", "z  "},
        LineCase{"ControlBytesIgnored", {Ch('a'), kTab, Ch(1), Ch('b'), kEnter}, "ab", "ab "},
        LineCase{"HighBytesKept", {Ch(0x82), Ch(0xFF), kEnter}, "\x82\xff", "\x82\xff"},
        LineCase{"ExtendedKeyGivesItsScanCode", {pc::key_word(pc::scan::Up, 0), kEnter}, "H", "H "},
        LineCase{"ExtendedScanBelow32IsNoEsc", {Ch('a'), pc::key_word(0x1B, 0), kEnter}, "a", "a "}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST_F(ConsoleTest, ReadLineKeepsAtMost126) {
  m.set_time_limit(m.now() + 10ull * pc::kPitHz);
  // Keys arrive 1000 ticks apart, the last at 129000, so the Enter at 200000 is sure to come after
  // them.
  for (int i = 0; i < 130; ++i) m.schedule(m.now() + 1000u * static_cast<unsigned>(i), Ch(static_cast<std::uint8_t>('a' + i % 26)));
  m.schedule(m.now() + 200000u, kEnter);
  appform::MoveCursor(1, 5);
  appform::ShortString line;
  appform::ReadLine(line);
  EXPECT_EQ(line.length, 126);
  EXPECT_EQ(line.chars[125], 'a' + 125 % 26);
  // From column 1 of row 5, 80 characters fill that row and the other 46 end at column 46 of row
  // 6. The blank at column 47 shows that the 127th key was not echoed.
  EXPECT_EQ(CellAt(m, 46, 6).ch, 'a' + 125 % 26);  // 126 echoed over two rows
  EXPECT_EQ(CellAt(m, 47, 6).ch, ' ');
}

TEST_F(ConsoleTest, ReadLineBackspaceAcrossARowEnd) {
  m.set_time_limit(m.now() + 10ull * pc::kPitHz);
  // The 'a' takes column 80 of row 5 and the 'b' column 1 of row 6. The second backspace must step
  // back over the row end, so that the 'c' lands where the 'a' was.
  TypeKeys(m, {Ch('a'), Ch('b'), kBackspace, kBackspace, Ch('c'), kEnter});
  appform::MoveCursor(80, 5);
  appform::ShortString line;
  appform::ReadLine(line);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.chars), line.length), "c");
  EXPECT_EQ(CellAt(m, 80, 5).ch, 'c');
  EXPECT_EQ(CellAt(m, 1, 6).ch, ' ');
}

// Runs `body` as a program on the machine and returns how it ended.
pc::ProgramEnd RunAsProgram(pc::Machine& m, int (*body)(pc::Machine&)) { return pc::run_program(m, body); }

TEST_F(ConsoleTest, CtrlBreakEndsAtTheNextScreenOperation) {
  // A key left in the queue from before; the last check of the test wants it gone once the break
  // has ended the program.
  m.press(Ch('q'));
  const pc::ProgramEnd end = RunAsProgram(m, [](pc::Machine& mm) {
    appform::StartConsole(mm);
    appform::MoveCursor(10, 7);
    appform::WriteChar('a');
    // The press alone ends nothing. The next WriteChar acts on it before drawing, prints ^C and a
    // line end, and ends the program with code 255.
    mm.press(pc::KeyEvent::ctrl_break());
    appform::WriteChar('b');  // never drawn
    return 0;
  });
  EXPECT_EQ(end.code, 255);
  EXPECT_EQ(end.how, pc::ProgramEnd::How::CtrlBreak);
  EXPECT_EQ(TextAt(m, 10, 7, 4), "a^C ");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 8);
  EXPECT_FALSE(m.int16_key_waiting());
}

TEST_F(ConsoleTest, CtrlBreakEndsAWaitForAKey) {
  const pc::ProgramEnd end = RunAsProgram(m, [](pc::Machine& mm) {
    appform::StartConsole(mm);
    mm.press(pc::key_word(pc::scan::Up, 0));
    appform::GetKey();  // the 0; the scan code is still owed
    mm.press(pc::KeyEvent::ctrl_break());
    // The break comes before the scan code still owed, so this call does not return.
    appform::GetKey();
    return 0;
  });
  EXPECT_EQ(end.code, 255);
  EXPECT_EQ(end.how, pc::ProgramEnd::How::CtrlBreak);
  EXPECT_EQ(TextAt(m, 1, 1, 2), "^C");
}

TEST_F(ConsoleTest, RunErrorReportsAndEndsWithTheNumber) {
  // RunError does not come back, so the body has no return statement. The return type must then be
  // written out, or the lambda would give void and not fit the int (*)(pc::Machine&) parameter.
  const pc::ProgramEnd end = RunAsProgram(m, [](pc::Machine& mm) -> int {
    appform::StartConsole(mm);
    appform::MoveCursor(1, 3);
    appform::RunError(101, 0x01A3);
  });
  EXPECT_EQ(end.code, 101);
  EXPECT_EQ(end.how, pc::ProgramEnd::How::Exit);
  EXPECT_EQ(TextAt(m, 1, 3, 31), "Runtime error 101 at 0000:01A3.");
  std::uint8_t row = 0, col = 0;
  m.int10_get_cursor(row, col);
  EXPECT_EQ(row, 3);  // a line end followed the report
  EXPECT_EQ(col, 0);
}

TEST_F(ConsoleTest, RunErrorPadsToThreeDigits) {
  const pc::ProgramEnd end = RunAsProgram(m, [](pc::Machine& mm) -> int {
    appform::StartConsole(mm);
    appform::RunError(5, 0x0C07);
  });
  EXPECT_EQ(end.code, 5);
  // 29 characters reach as far as the third digit of the offset, so the last digit is not compared
  // here.
  EXPECT_EQ(TextAt(m, 1, 1, 29), "Runtime error 005 at 0000:0C0");
}

TEST_F(ConsoleTest, ToneProgramsChannelTwoAndTheGate) {
  std::vector<pc::PortAccess> trace;
  m.set_port_trace(&trace);
  appform::StartTone(440);
  m.set_port_trace(nullptr);
  // 1193181 / 440 is 2711, or 0x0A97, so the low byte sent is 0x97 and the high byte 0x0A.
  const std::uint32_t divisor = 1193181u / 440u;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> outs;
  for (const pc::PortAccess& a : trace)
    if (a.kind == pc::PortAccess::Out) outs.emplace_back(a.port, a.value);
  ASSERT_EQ(outs.size(), 4u);
  // The order matters to the timer chip: 0xB6 selects channel 2 and announces a low byte followed
  // by a high byte, as a square wave. Only then do the two halves of the divisor make sense on
  // port 0x42.
  EXPECT_EQ(outs[0], std::make_pair(std::uint16_t{0x43}, std::uint8_t{0xB6}));
  EXPECT_EQ(outs[1], std::make_pair(std::uint16_t{0x42}, std::uint8_t(divisor & 0xFF)));
  EXPECT_EQ(outs[2], std::make_pair(std::uint16_t{0x42}, std::uint8_t(divisor >> 8)));
  EXPECT_EQ(outs[3].first, 0x61);
  // Bits 0 and 1 of port 0x61 are the timer gate and the speaker line; both are needed for sound.
  // The other bits belong to other devices and are not compared.
  EXPECT_EQ(outs[3].second & 3, 3);
  EXPECT_TRUE(m.speaker().on);
  EXPECT_EQ(m.speaker().divisor, divisor);
  appform::StopTone();
  EXPECT_FALSE(m.speaker().on);
}

TEST_F(ConsoleTest, ToneOf18HzOrLessSoundsNothing) {
  // The divisor has 16 bits: 1193181 / 18 is 66287, too large, while 19 Hz gives 62799 and fits. A
  // tone of 0 would divide by zero.
  appform::StartTone(18);
  EXPECT_FALSE(m.speaker().on);
  appform::StartTone(0);
  EXPECT_FALSE(m.speaker().on);
}

TEST_F(ConsoleTest, WaitMsLetsVirtualTimePass) {
  const pc::Clock before = m.now();
  appform::WaitMs(4000);
  const pc::Clock took = m.now() - before;
  // The wait may fall short by 10 ticks, which leaves room for rounding, and may run over by a
  // hundredth of a second.
  EXPECT_GE(took, 4ull * pc::kPitHz - 10);
  EXPECT_LE(took, 4ull * pc::kPitHz + pc::kPitHz / 100);
}

TEST_F(ConsoleTest, EnterCgaGraphicsSetsEquipmentBitsAndMode) {
  // Bits 4 and 5 of the BIOS equipment byte give the video mode at start: both set means
  // monochrome, 0x20 means colour with 80 columns. Starting from 0x3F shows that those two change
  // and the low four bits stay.
  m.write8(0x40, 0x10, 0x3F);
  appform::console::TextAttribute = 0x1E;
  appform::EnterCgaGraphics(6);
  EXPECT_EQ(m.vga().mode, 6);
  EXPECT_EQ(m.read8(0x40, 0x10) & 0x30, 0x20);
  EXPECT_EQ(m.read8(0x40, 0x10) & 0xCF, 0x0F);
  // Character and attribute pairs written straight to text memory would not show as text in a
  // graphics mode, so output goes through the BIOS until SetTextMode turns direct writes on again.
  EXPECT_FALSE(appform::console::DirectScreenWrites);
  EXPECT_EQ(appform::console::TextAttribute, 0x1E);
  appform::WriteText("still writes");  // through the BIOS, without failing
  EXPECT_EQ(CursorColumn(), 13);
  appform::SetTextMode(3);
  EXPECT_EQ(m.vga().mode, 3);
  EXPECT_TRUE(appform::console::DirectScreenWrites);
}

class FileTest : public ConsoleTest {
 protected:
  void SetUp() override {
    // This override hides the fixture's own SetUp, so it has to be called for the console to be
    // ready. The process number in the directory name keeps test processes running side by side
    // out of each other's files.
    ConsoleTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("appform_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    m.set_dos_directory(dir.string());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Reads in binary, so that the CR LF pairs are compared as they stand on disk.
  std::string Read(const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir;
};

TEST_F(FileTest, WritesLinesWithCrLfAndReplaces) {
  appform::TextFile f;
  ASSERT_EQ(appform::FileCreate(f, "ABC.APP"), 0);
  EXPECT_EQ(appform::FileWrite(f, "Handle: x"), 0);
  EXPECT_EQ(appform::FileWriteLineEnd(f), 0);
  EXPECT_EQ(appform::FileFlush(f), 0);
  EXPECT_EQ(appform::FileClose(f), 0);
  EXPECT_EQ(Read("ABC.APP"), "Handle: x\r\n");

  // Creating the same name again empties the file: only "y" is left of it, with no line end or end
  // mark added by the close.
  ASSERT_EQ(appform::FileCreate(f, "ABC.APP"), 0);
  EXPECT_EQ(appform::FileWrite(f, "y"), 0);
  EXPECT_EQ(appform::FileClose(f), 0);
  EXPECT_EQ(Read("ABC.APP"), "y");
}

// 3 is path not found, 2 is file not found and 103 is file not open. A failed create leaves f
// closed, which is why the write and the close after it both give 103.
TEST_F(FileTest, FailuresGiveDosErrorNumbers) {
  appform::TextFile f;
  EXPECT_EQ(appform::FileCreate(f, "NODIR\\X.APP"), 3);
  EXPECT_FALSE(f.open);
  EXPECT_EQ(appform::FileWrite(f, "x"), 103);
  EXPECT_EQ(appform::FileClose(f), 103);
  EXPECT_EQ(appform::FileErase("NONE.APP"), 2);
}

TEST_F(FileTest, RenameAndErase) {
  appform::TextFile f;
  ASSERT_EQ(appform::FileCreate(f, "A.TMP"), 0);
  // The file is closed before it is renamed, so no open handle is left on the old name.
  ASSERT_EQ(appform::FileClose(f), 0);
  EXPECT_EQ(appform::FileRename("A.TMP", "B.APP"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "B.APP"));
  EXPECT_EQ(appform::FileErase("B.APP"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "B.APP"));
}

}  // namespace
}  // namespace appform_test
