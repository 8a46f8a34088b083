// The four built-in screens as the program draws them: decoded with the real
// decoder on a headless machine, they give back their sources cell for cell and
// put the fixed texts, characters and colours where the menu, the save prompt
// and the closing screen rely on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "appform/console.h"
#include "appform/screen.h"
#include "art.h"
#include "pc/machine.h"

namespace {

// Draws the built-in screens with DecodeCrunchedScreen into the text memory of a headless machine
// and reads the cells back. The fixture starts the console, fills the screen with a marker cell
// and decodes over it, so cells the art leaves alone can be told from drawn ones. One test
// compares the result with the parsed sources and another measures which rows and columns are
// covered. The others pin the places, characters and colours of the menu, save box, closing screen
// and title. Columns and rows are counted from 1, as on the screen.
struct ScreenCell {
  std::uint8_t ch;
  std::uint8_t attr;
  bool operator==(const ScreenCell&) const = default;
};

// The start is a cell index from 0, not a byte offset, and is handed to the decoder as the place
// of the first cell.
struct BuiltScreen {
  const char* file;
  const std::uint8_t* data;
  std::uint16_t length;
  std::uint16_t start;
};

const BuiltScreen kTitle{"title.scr", appform::TitleScreen, appform::TitleScreenLength, 0};
const BuiltScreen kMenu{"menu.scr", appform::MenuScreen, appform::MenuScreenLength, 0};
// 746 is 9 * 80 + 26, which is row 10, column 27, the top left corner of the box.
const BuiltScreen kSaveBox{"savebox.scr", appform::SaveBoxScreen, appform::SaveBoxScreenLength, 746};
const BuiltScreen kClosing{"closing.scr", appform::ClosingScreen, appform::ClosingScreenLength, 0};

crunch::Settings Boards() {
  crunch::Settings boards;
  std::string text, error;
  // The function returns a value, so ASSERT is not possible here; a failed read is reported and
  // the settings come back incomplete.
  EXPECT_TRUE(crunch::read_file(KELVAST_ART_DIR "/boards.conf", text));
  EXPECT_TRUE(crunch::parse_settings(text, boards, error)) << error;
  return boards;
}

class ArtScreens : public ::testing::Test {
 protected:
  // The decoder is not given a machine, so the console has to be started on m before anything is
  // drawn.
  void SetUp() override { appform::StartConsole(m); }

  ScreenCell At(int col, int row) {
    // A cell takes two bytes, the character and then its attribute: column 27, row 10 is cell 746
    // at offset 1492. The last cell, 80 by 25, is at 3998.
    const auto off = static_cast<std::uint16_t>(((row - 1) * 80 + (col - 1)) * 2);
    return {m.read8(0xB800, off), m.read8(0xB800, static_cast<std::uint16_t>(off + 1))};
  }
  void Fill(ScreenCell c) {
    for (std::uint16_t i = 0; i < 2000; ++i) {
      m.write8(0xB800, static_cast<std::uint16_t>(2 * i), c.ch);
      m.write8(0xB800, static_cast<std::uint16_t>(2 * i + 1), c.attr);
    }
  }
  // Filling first wipes what an earlier Draw left. The default marker is also the value by which
  // the title test recognises undrawn cells.
  void Draw(const BuiltScreen& s, ScreenCell under = {0xFA, 0x5A}) {
    Fill(under);
    appform::DecodeCrunchedScreen(s.data, s.length, s.start);
  }
  // The columns run on without a check, so a text that passes column 80 would continue in the next
  // row.
  std::string Text(int col, int row, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t.push_back(static_cast<char>(At(col + i, row).ch));
    return t;
  }
  // Every cell of `n` from (col, row) holds `attr`.
  void ExpectAttr(int col, int row, int n, std::uint8_t attr) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(At(col + i, row).attr, attr) << "row " << row << ", column " << col + i;
  }

  pc::Machine m;
};

TEST_F(ArtScreens, DecodingGivesBackTheSourceCellForCell) {
  const crunch::Settings boards = Boards();
  for (const BuiltScreen& s : {kTitle, kMenu, kSaveBox, kClosing}) {
    SCOPED_TRACE(s.file);
    std::string text, error;
    ASSERT_TRUE(crunch::read_file(std::string(KELVAST_ART_DIR "/") + s.file, text));
    crunch::Screen src;
    ASSERT_TRUE(crunch::parse_screen(text, boards, src, error)) << error;
    // Ties the start written in the table above to the origin line of the source; moving a screen
    // means changing both.
    EXPECT_EQ(src.origin_cell(), s.start);
    const ScreenCell under{0xFA, 0x5A};
    Draw(s, under);
    int mismatches = 0;
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        const crunch::Cell& c = src.at(col, row);
        // An undrawn cell must still show the filling, so the decoder may skip over it but not
        // blank it.
        const ScreenCell want = c.drawn ? ScreenCell{c.ch, c.attr} : under;
        // The count rises only on a difference, because || stops at a match. The first five are
        // reported in detail; later ones are only counted, and the total is checked at the end.
        if (At(col, row) == want || ++mismatches > 5) continue;
        // The casts print numbers; a uint8_t would be written to the stream as a character.
        ADD_FAILURE() << "row " << row << ", column " << col << ": " << int(At(col, row).ch) << "/"
                      << int(At(col, row).attr) << ", source " << int(want.ch) << "/" << int(want.attr);
      }
    EXPECT_EQ(mismatches, 0);
  }
}

struct Coverage {
  BuiltScreen screen;
  std::set<int> rows;
  int first_col;
  int last_col_min, last_col_max;  // each covered row ends within these
};

TEST_F(ArtScreens, EachScreenCoversExactlyItsRowsAndColumns) {
  // With the loop below this makes rows 2, 4 to 10 and 12 to 15; rows 3 and 11 must stay
  // untouched.
  std::set<int> closing_rows{2, 12, 13, 14, 15};
  for (int r = 4; r <= 10; ++r) closing_rows.insert(r);
  std::set<int> title_rows, menu_rows;
  for (int r = 5; r <= 19; ++r) title_rows.insert(r);
  for (int r = 1; r <= 23; ++r) menu_rows.insert(r);
  for (const Coverage& c : {Coverage{kTitle, title_rows, 1, 1, 79}, Coverage{kMenu, menu_rows, 1, 79, 79},
                            Coverage{kSaveBox, {10, 11, 12}, 27, 51, 51},
                            Coverage{kClosing, closing_rows, 1, 1, 75}}) {
    SCOPED_TRACE(c.screen.file);
    // A cell is covered when it changes under one of two different fillings.
    bool covered[26][81] = {};
    // The fillings differ in both character and attribute, so a drawn cell that happens to equal
    // one of them still shows up against the other. One filling alone could report a false gap.
    for (ScreenCell under : {ScreenCell{0xFA, 0x5A}, ScreenCell{0x00, 0xA5}}) {
      Draw(c.screen, under);
      for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
          if (!(At(col, row) == under)) covered[row][col] = true;
    }
    for (int row = 1; row <= 25; ++row) {
      // Zero can mean "none yet" because columns start at 1.
      int first = 0, last = 0, count = 0;
      for (int col = 1; col <= 80; ++col)
        if (covered[row][col]) {
          if (!first) first = col;
          last = col;
          ++count;
        }
      if (!c.rows.count(row)) {
        EXPECT_EQ(count, 0) << "row " << row << " should be left alone";
        continue;
      }
      EXPECT_EQ(first, c.first_col) << "row " << row;
      EXPECT_GE(last, c.last_col_min) << "row " << row;
      EXPECT_LE(last, c.last_col_max) << "row " << row;
      // Columns 27 to 51 must give a count of 25; a smaller count means a hole between the first
      // and last covered cell.
      EXPECT_EQ(count, last - first + 1) << "row " << row << " has a gap";
    }
  }
}

TEST_F(ArtScreens, MenuBoxHoldsTheItemsAndItsShading) {
  Draw(kMenu);
  // Each item is padded to 29 characters, which fills columns 26 to 54 between the edges in
  // columns 25 and 55.
  const char* items[5] = {" Apply for Artist Membership ", " Apply as a Coder/Programmer ",
                          " Apply for Site Affiliation  ", " Apply as a Courier          ",
                          " Quit Application Program    "};
  // The shades run in opposite directions: the left edge goes from dense (178) to sparse (176)
  // down the box, the right edge from sparse to dense. With white on the left and dark grey on the
  // right, swapping the arrays would break the shading.
  const std::uint8_t left[5] = {178, 178, 177, 177, 176}, right[5] = {176, 177, 177, 178, 178};
  EXPECT_EQ(At(25, 9), (ScreenCell{219, 0x7F}));
  for (int col = 26; col <= 55; ++col) EXPECT_EQ(At(col, 9), (ScreenCell{223, 0x7F})) << col;
  for (int i = 0; i < 5; ++i) {
    const int row = 10 + i;
    EXPECT_EQ(At(25, row), (ScreenCell{left[i], 0x7F})) << row;
    EXPECT_EQ(Text(26, row, 29), items[i]);
    ExpectAttr(26, row, 29, 0x70);
    EXPECT_EQ(At(55, row), (ScreenCell{right[i], 0x78})) << row;
  }
  for (int col = 26; col <= 54; ++col) EXPECT_EQ(At(col, 15), (ScreenCell{220, 0x78})) << col;
  EXPECT_EQ(At(55, 15), (ScreenCell{219, 0x78}));
}

TEST_F(ArtScreens, MenuFrameBandsAndEdges) {
  Draw(kMenu);
  struct Band {
    int row;
    ScreenCell cell;
  };
  for (const Band& b : {Band{1, {223, 0x7F}}, Band{2, {220, 0x05}}, Band{22, {223, 0x01}}, Band{23, {220, 0x78}}})
    for (int col = 1; col <= 79; ++col) EXPECT_EQ(At(col, b.row), b.cell) << "row " << b.row << ", column " << col;
  for (int row = 3; row <= 21; ++row) {
    EXPECT_EQ(At(1, row).ch, 219) << row;
    // Only the low four bits, the foreground, are fixed; the background of the edge is left open.
    EXPECT_EQ(At(1, row).attr & 0x0F, 5) << row;
  }
  // The slope: from its light blue edge to column 79 nothing but blue and light
  // blue, reaching further left row by row.
  auto blue = [](std::uint8_t c) { return c == 1 || c == 9; };
  // One more than the last column, so the first row passes with an edge anywhere up to 79.
  int prev_left = 80;
  for (int row = 3; row <= 21; ++row) {
    // Walks left from column 79 as long as the neighbour has a blue foreground or a blue
    // background. It stops at column 56 at the latest, because the menu box reaches to column 55.
    int left = 79;
    while (left > 56 && (blue(At(left - 1, row).attr & 0x0F) || At(left - 1, row).attr >> 4 == 1)) --left;
    EXPECT_EQ(At(left, row).attr & 0x0F, 9) << "row " << row << " has no light blue edge";
    for (int col = left; col <= 79; ++col) {
      const std::uint8_t a = At(col, row).attr;
      // Shifting by 4 keeps the blink bit with the background, so a blinking cell gives 8 or more
      // and fails as well.
      EXPECT_TRUE(blue(a & 0x0F) && (a >> 4 == 0 || a >> 4 == 1)) << "row " << row << ", column " << col;
    }
    EXPECT_LE(left, prev_left) << "row " << row;
    prev_left = left;
  }
  // The check in the loop also accepts a straight edge; this one makes sure that by row 21 the
  // slope has come in to column 69 or further.
  EXPECT_LT(prev_left, 70);
}

TEST_F(ArtScreens, SaveBoxCellByCell) {
  Draw(kSaveBox);
  const std::string prompt = " Save Application? [ ] ";
  struct Row {
    int row;
    ScreenCell left, right;
    std::uint8_t inner_attr;
  };
  // Top to bottom the left edge thins out from 178 to 176 while the right edge fills up. The
  // inside is white on cyan in the first two rows and dark grey on cyan in the last.
  for (const Row& r : {Row{10, {178, 0x7F}, {176, 0x78}, 0x3F}, Row{11, {177, 0x7F}, {177, 0x78}, 0x3F},
                       Row{12, {176, 0x7F}, {178, 0x78}, 0x38}}) {
    EXPECT_EQ(At(27, r.row), r.left) << r.row;
    EXPECT_EQ(At(51, r.row), r.right) << r.row;
    ExpectAttr(28, r.row, 23, r.inner_attr);
  }
  for (int col = 28; col <= 50; ++col) {
    EXPECT_EQ(At(col, 10).ch, 223) << col;
    EXPECT_EQ(At(col, 12).ch, 220) << col;
  }
  EXPECT_EQ(Text(28, 11, 23), prompt);
  // The bracket is character 19 of the prompt counting from 0, so it stands in column 28 + 19 = 47
  // and the blank between the brackets in column 48.
  EXPECT_EQ(Text(47, 11, 3), "[ ]");
}

TEST_F(ArtScreens, ClosingScreenTextsAndTable) {
  Draw(kClosing);
  struct Placed {
    int col, row;
    std::string text;
    std::uint8_t attr;
  };
  // Names, sysops and phone numbers come from the settings, not from literals here, so editing
  // boards.conf does not need a change in this test.
  const crunch::Settings boards = Boards();
  std::vector<Placed> texts{
      {27, 2, "Kelvast Application Centers", 0x0F},
      {9, 5, "Affiliation", 0x70},
      {24, 5, "BBS Name", 0x70},
      {46, 5, "BBS SysOp", 0x70},
      {60, 5, "Phone Number", 0x70},
      {16, 7, "WOHQ", 0x70},
      {17, 8, "CHQ", 0x70},
      {4, 12, "Upload your application to one of the above boards.  You will be called", 0x0F},
      {4, 13, "by senior staff after your application has been reviewed and considered.", 0x0F},
      {4, 14, "Thank you, for considering Kelvast.", 0x0F},
  };
  for (const char* code : {"WOHQ", "CHQ"}) {
    const int row = std::string(code) == "WOHQ" ? 7 : 8;
    const std::string key = std::string(code) + ".";
    // The settings hold the bare value, so only its own length is compared and not the padding
    // behind it. A missing key makes at() throw, which fails the test.
    texts.push_back({23, row, boards.at(key + "name"), 0x70});
    texts.push_back({46, row, boards.at(key + "sysop"), 0x70});
    texts.push_back({60, row, boards.at(key + "phone"), 0x70});
  }
  for (const Placed& p : texts) {
    EXPECT_EQ(Text(p.col, p.row, static_cast<int>(p.text.size())), p.text) << "row " << p.row;
    ExpectAttr(p.col, p.row, static_cast<int>(p.text.size()), p.attr);
  }
  // Frame: corners of both boxes and the column separators, white on light grey.
  struct Frame {
    int col, row;
    std::uint8_t ch;
  };
  // The corners and junctions show the two boxes: the upper one starts in column 7 at row 4, the
  // lower one in column 14 and ends at row 9. They share row 6, where 194 at column 14 opens the
  // lower box downwards.
  for (const Frame& f : {Frame{7, 4, 218}, Frame{73, 4, 191}, Frame{7, 6, 192}, Frame{14, 6, 194}, Frame{73, 6, 180},
                         Frame{14, 9, 192}, Frame{73, 9, 217}, Frame{21, 4, 194}, Frame{44, 4, 194},
                         Frame{58, 4, 194}, Frame{21, 6, 197}, Frame{21, 9, 193}, Frame{58, 9, 193}})
    EXPECT_EQ(At(f.col, f.row), (ScreenCell{f.ch, 0x7F})) << "row " << f.row << ", column " << f.col;
  for (int row : {5, 7, 8})
    for (int col : {21, 44, 58, 73}) EXPECT_EQ(At(col, row), (ScreenCell{179, 0x7F})) << row << "," << col;
  // Shadow: dark grey on black, one column left and one row below the boxes.
  for (int row = 5; row <= 7; ++row) EXPECT_EQ(At(6, row).attr, 0x08) << row;
  // The lower box starts in column 14 and ends at row 9, so its shadow is column 13 and row 10.
  // The 60 cells checked next run from column 13 to 72, one short of the right edge in column 73.
  for (int row = 7; row <= 10; ++row) EXPECT_EQ(At(13, row).attr, 0x08) << row;
  ExpectAttr(13, 10, 60, 0x08);
  EXPECT_EQ(At(72, 10).ch, 217);
}

TEST_F(ArtScreens, TitleLogoUsesBlocksAndShadesInItsReds) {
  Draw(kTitle);
  // The blank plus code page 437's three shades, full block and four half blocks.
  const std::set<int> blocks{32, 176, 177, 178, 219, 220, 221, 222, 223};
  // Red, dark grey and light red as foreground numbers.
  const std::set<int> reds{4, 8, 12};
  int shaded = 0, on_red = 0;
  for (int row = 5; row <= 19; ++row)
    for (int col = 1; col <= 79; ++col) {
      const ScreenCell c = At(col, row);
      // A cell that still holds the marker was not drawn and has no colour to judge.
      if (c == ScreenCell{0xFA, 0x5A}) continue;
      EXPECT_EQ(c.attr & 0x80, 0) << row << "," << col;
      EXPECT_TRUE((c.attr & 0x70) == 0x00 || (c.attr & 0x70) == 0x40) << "background at " << row << "," << col;
      // A blank shows only its background, so its foreground may be anything.
      if (c.ch != 32) {
        EXPECT_TRUE(reds.count(c.attr & 0x0F)) << "colour at " << row << "," << col;
      }
      // The logo proper (all but the tag line and the signature) is block graphics.
      if (row != 17 && row != 19) {
        EXPECT_TRUE(blocks.count(c.ch)) << "character at " << row << "," << col;
      }
      if (c.ch >= 176 && c.ch <= 178) ++shaded;
      if ((c.attr & 0x70) == 0x40) ++on_red;
    }
  // The loop skips undrawn cells, so an empty title would pass the checks in it; these two totals
  // demand a real amount of shading and red background.
  EXPECT_GT(shaded, 100);
  EXPECT_GT(on_red, 100);
}

}  // namespace
