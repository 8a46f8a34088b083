// --boards FILE: the closing screen's boards read at start. A good file puts
// its values in the fields (the screen's colours and the rest of it as built);
// a bad one is refused whole, with the file, the line and the fault named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "appform/console.h"
#include "appform/screen.h"
#include "boards.h"
#include "pc/machine.h"

namespace {

constexpr char kGood[] =
    "# Our boards.\n"
    "[WOHQ]\n"
    "name  = The Lantern Room\n"
    "sysop = Quillbit\n"
    "phone = 555-0199\n"
    "\n"
    "[CHQ]\n"
    "name  = Harbour Lights \xe2\x99\xa5\n"  // a heart, 3 in code page 437
    "sysop = MothlampMoth\n"                  // 12 characters: the whole field
    "phone = 555-0123\n";

class Boards : public ::testing::Test {
 protected:
  // The fixture starts the console on m because ClosingRow draws there. Each test gets a directory
  // of its own, and mkdtemp puts the name into dir itself, so dir must be a writable array and not
  // a pointer to a literal.
  void SetUp() override {
    appform::StartConsole(m);
    char dir[] = "/tmp/boards-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/boards.conf";
  }
  // LoadBoards changes fields that outlive the test, so they are put back here or the next test
  // would see these names as the built ones. The file goes before the directory because rmdir
  // takes only an empty one; a test that wrote no file just has a remove that fails unnoticed.
  void TearDown() override {
    appform::RestoreScreenFields();
    std::remove(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before
  // LoadBoards opens the file. Binary mode keeps the bytes as given.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  // Row `row` (1-based) of the closing screen as drawn now.
  std::string ClosingRow(int row, bool attributes = false) {
    // The screen is drawn afresh on each call, so the row shows the fields as they are now. A cell
    // is two bytes, character then attribute: row 8, column 0 has its character at (7 * 80 + 0) *
    // 2 = 1120 and its attribute at 1121.
    appform::DecodeCrunchedScreen(appform::ClosingScreen, appform::ClosingScreenLength, 0);
    std::string out;
    for (int col = 0; col < 80; ++col)
      out.push_back(static_cast<char>(m.read8(0xB800, static_cast<std::uint16_t>(((row - 1) * 80 + col) * 2 +
                                                                                 (attributes ? 1 : 0)))));
    return out;
  }

  pc::Machine m;
  std::string dir_, path_;
};

TEST_F(Boards, AGoodFileFillsTheFieldsAndKeepsTheColours) {
  // These must be taken before the load, as they are what the later rows are compared with.
  const std::string built_wohq = ClosingRow(7), built_chq = ClosingRow(8), built_colours = ClosingRow(8, true);
  ASSERT_NE(built_wohq.find("The Obsidian Vault"), std::string::npos);
  Write(kGood);
  std::string error;
  ASSERT_TRUE(appform_exe::LoadBoards(path_, error)) << error;
  const std::string wohq = ClosingRow(7), chq = ClosingRow(8);
  // A short value is filled up with blanks, so nothing of a longer built name stays behind: The
  // Lantern Room is 16 characters and gets 5 blanks to make 21. The byte b3 is the vertical line
  // of code page 437.
  EXPECT_NE(wohq.find("\xb3 The Lantern Room     \xb3 Quillbit    \xb3 555-0199     \xb3"), std::string::npos) << wohq;
  // The three UTF-8 bytes of the heart take one cell, so this name too counts 16 characters, and
  // the 12-character sysop meets the line with no blank between.
  EXPECT_NE(chq.find("\xb3 Harbour Lights \x03     \xb3 MothlampMoth\xb3 555-0123     \xb3"), std::string::npos) << chq;
  EXPECT_EQ(ClosingRow(8, true), built_colours);
  // Outside the fields the rows are as built.
  EXPECT_EQ(wohq.substr(0, 21), built_wohq.substr(0, 21));
  EXPECT_EQ(chq.substr(72), built_chq.substr(72));
  // Other screens have no fields and are untouched.
  appform::RestoreScreenFields();
  EXPECT_EQ(ClosingRow(7), built_wohq);
}

struct BadBoards {
  const char* name;
  std::string text;
  const char* error;  // after "PATH: "
};

// Takes the files and clean-up of Boards and adds the parameter, so each bad file runs as a test
// of its own.
class BadBoardsFile : public Boards, public ::testing::WithParamInterface<BadBoards> {};

TEST_P(BadBoardsFile, IsRefusedWholeWithTheFaultNamed) {
  Write(GetParam().text);
  std::string error;
  EXPECT_FALSE(appform_exe::LoadBoards(path_, error));
  EXPECT_EQ(error, path_ + ": " + GetParam().error);
  // Nothing of it is used.
  EXPECT_NE(ClosingRow(7).find("The Obsidian Vault"), std::string::npos);
}

// What follows the WOHQ name in a complete file. Joined to a faulty start it leaves that fault as
// the only one; the Missing case cuts it from "phone" on, which drops the WOHQ sysop line.
const std::string kRest = "sysop = a\nphone = b\n[CHQ]\nname = c\nsysop = d\nphone = e\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadBoardsFile,
    ::testing::Values(
        BadBoards{"TooLong", "[WOHQ]\nname = The Obsidian Vault Annexe\n" + kRest,
                  "line 2: [WOHQ] name is 25 characters, the field holds 21"},
        BadBoards{"Missing", "[WOHQ]\nname = x\n" + kRest.substr(kRest.find("phone")),
                  "no setting [WOHQ] sysop (the closing screen shows it)"},
        BadBoards{"Unknown", "[WOHQ]\nname = x\nhandle = y\n" + kRest,
                  "line 3: unknown setting [WOHQ] handle (the closing screen shows name, sysop and phone of WOHQ "
                  "and CHQ)"},
        BadBoards{"UnknownSection", "[XHQ]\nname = x\n",
                  "line 2: unknown setting [XHQ] name (the closing screen shows name, sysop and phone of WOHQ and "
                  "CHQ)"},
        BadBoards{"Twice", "[WOHQ]\nname = x\nname = y\n" + kRest, "line 3: WOHQ.name is given twice"},
        BadBoards{"NoGlyph", "[WOHQ]\nname = 5 \xe2\x82\xac\n" + kRest,  // the euro sign
                  "line 2: [WOHQ] name has a character with no code page 437 glyph"},
        BadBoards{"NotUtf8", "[WOHQ]\nname = \xff\n" + kRest, "line 2: [WOHQ] name is not valid UTF-8"},
        BadBoards{"NotKeyValue", "[WOHQ]\nname\n", "line 2: expected key = value"},
        BadBoards{"BadSection", "[WOHQ\n", "line 1: malformed section"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(Boards, AFileThatCannotBeReadIsNamed) {
  std::string error;
  EXPECT_FALSE(appform_exe::LoadBoards(dir_ + "/none.conf", error));
  EXPECT_EQ(error, dir_ + "/none.conf: cannot read (No such file or directory)");
  EXPECT_FALSE(appform_exe::LoadBoards(dir_, error));
  EXPECT_EQ(error, dir_ + ": not a regular file");
  // 70 * 1024 is 71680 bytes, over the limit of 65536. The same error string serves all three
  // calls, so each failure must replace the text and not add to it.
  Write(std::string(70 * 1024, '#'));
  EXPECT_FALSE(appform_exe::LoadBoards(path_, error));
  EXPECT_EQ(error, path_ + ": larger than 64 KiB: not a settings file");
}

}  // namespace
