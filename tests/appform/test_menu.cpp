// The main menu on a headless machine with scripted keys: the highlighted
// item's cells and colours, the key bytes that move it, wrapping, and quitting.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <vector>

#include "appform/main.h"
#include "pc/headless.h"
#include "console_fixture.h"

namespace appform_test {
namespace {

// Each text is 29 characters with its blanks, the width of columns 26 to 54, so an exact
// comparison also checks the padding of the bar.
const char* const kItems[5] = {
    " Apply for Artist Membership ", " Apply as a Coder/Programmer ", " Apply for Site Affiliation  ",
    " Apply as a Courier          ", " Quit Application Program    ",
};

// The scan code is 10h whatever the character, so these keys differ in their low byte alone.
constexpr std::uint16_t Ch(char c) { return pc::key_word(0x10, static_cast<std::uint8_t>(c)); }
// A zero low byte marks an extended key, which only its scan code tells apart.
constexpr std::uint16_t Ext(std::uint8_t scan) { return pc::key_word(scan, 0); }
constexpr std::uint16_t kEnter = pc::key_word(pc::scan::Enter, 13);
constexpr std::uint16_t kUp = Ext(pc::scan::Up), kDown = Ext(pc::scan::Down), kLeft = Ext(pc::scan::Left),
                        kRight = Ext(pc::scan::Right);
// The machine's clock counts timer ticks, so one second is the timer's frequency.
constexpr pc::Clock kSecond = pc::kPitHz;

class MenuTest : public ::testing::Test {
 protected:
  // Types `keys` a tenth of a second apart from `from`, runs the program and
  // returns its exit code, or -1 when it was still waiting for a key at the end.
  int Run(const std::vector<std::uint16_t>& keys, pc::Clock from = 5 * kSecond) { return RunOn(m, keys, from); }
  // Static and given its machine, so that a test can run a second one beside the fixture's. The
  // limit lies 5.1 seconds after the last key when typing starts at five seconds or later: one key
  // at 5 s gives 10.1 s. Earlier keys still count from five seconds, which leaves time for the
  // title to pass.
  static int RunOn(pc::Machine& m, const std::vector<std::uint16_t>& keys, pc::Clock from = 5 * kSecond) {
    for (std::size_t i = 0; i < keys.size(); ++i) m.schedule(from + i * kSecond / 10, keys[i]);
    m.set_time_limit(std::max(from, 5 * kSecond) + (keys.size() + 50) * kSecond / 10);
    const pc::ProgramEnd end = pc::run_program(m, appform::AppformMain);
    // Reaching the time limit is the expected end for a program that sits waiting for a key, so it
    // gets a value of its own, apart from exit code 0.
    return end.how == pc::ProgramEnd::How::TimeLimit ? -1 : end.code;
  }

  // Items count from 1 and lie on rows 10 to 14. 7Eh is yellow on light grey, 70h black on light
  // grey. The assertion on the colour leaves this helper at the first wrong cell, so one bad row
  // does not report 29 failures.
  void ExpectHighlighted(int item) {
    for (int i = 1; i <= 5; ++i) {
      const int row = 9 + i;
      EXPECT_EQ(TextAt(m, 26, row, 29), kItems[i - 1]) << "row " << row;
      const std::uint8_t want = i == item ? 0x7E : 0x70;
      for (int x = 26; x <= 54; ++x) {
        ASSERT_EQ(CellAt(m, x, row).attr, want) << "row " << row << " column " << x;
      }
    }
  }

  pc::Machine m;
};

// With no keys the limit is ten seconds, well past the title.
TEST_F(MenuTest, MenuAfterTheTitleWithItemOneHighlighted) {
  EXPECT_EQ(Run({}), -1);
  ExpectHighlighted(1);
  EXPECT_EQ(appform::CursorColumn(), 1);
  EXPECT_EQ(appform::CursorRow(), 16);
  EXPECT_EQ(appform::console::TextAttribute, 0x07);
}

// The run is cut off at 3.99 seconds. The test above shows that the same cells do hold the item
// later, which gives this inequality its meaning.
TEST_F(MenuTest, TitleStaysFourSecondsBeforeTheMenu) {
  m.set_time_limit(4 * kSecond - kSecond / 100);
  pc::run_program(m, appform::AppformMain);
  EXPECT_NE(TextAt(m, 26, 10, 29), kItems[0]);  // not drawn yet
}

// `highlighted` is the item number, from 1, once all the keys have been read.
struct KeysCase {
  const char* name;
  std::vector<std::uint16_t> keys;
  int highlighted;
};
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

// MenuTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MenuKeysTest : public MenuTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(MenuKeysTest, MovesTheHighlight) {
  EXPECT_EQ(Run(GetParam().keys), -1);
  ExpectHighlighted(GetParam().highlighted);
}

// The arrows Up, Left, Right and Down have the scan codes 48h, 4Bh, 4Dh and 50h, which are also
// the characters "H", "K", "M" and "P", so those capitals move the highlight too. P, P, M, H, K
// goes from 1 over 2, 3, 4 and 3 to 2. Among the digits 8 and 4 move up, 2 and 6 down: 8, 8, 2, 2,
// 2 goes over 5, 4, 5 and 1 to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuKeysTest,
    ::testing::Values(KeysCase{"DownArrow", {kDown}, 2}, KeysCase{"DownDown", {kDown, kDown}, 3},
                      KeysCase{"UpFromOneWrapsToFive", {kUp}, 5},
                      KeysCase{"DownFromFiveWrapsToOne", {kDown, kDown, kDown, kDown, kDown}, 1},
                      KeysCase{"LeftMovesUp", {kDown, kDown, kLeft}, 2}, KeysCase{"RightMovesDown", {kRight}, 2},
                      KeysCase{"CapitalLetters", {Ch('P'), Ch('P'), Ch('M'), Ch('H'), Ch('K')}, 2},
                      KeysCase{"Digits", {Ch('2'), Ch('6'), Ch('6'), Ch('8'), Ch('4')}, 2},
                      KeysCase{"DigitsWrap", {Ch('8'), Ch('8'), Ch('2'), Ch('2'), Ch('2')}, 2},
                      KeysCase{"LowerCaseLettersDoNothing", {Ch('p'), Ch('m'), Ch('h'), Ch('k')}, 1},
                      KeysCase{"OtherKeysDoNothing",
                               {pc::key_word(pc::scan::Esc, 27), pc::key_word(pc::scan::Tab, 9),
                                pc::key_word(pc::scan::Space, ' '), Ext(pc::scan::F1), Ext(pc::scan::Home)},
                               1},
                      KeysCase{"FiveMovesNothing", {kDown, Ch('5'), Ch('5')}, 2}),
    [](const ::testing::TestParamInfo<KeysCase>& i) { return std::string(i.param.name); });

// Compares the whole text page, 80 x 25 cells of a character and a colour byte, which makes 4000
// bytes.
TEST_F(MenuTest, FiveLeavesEveryCellAsItWas) {
  EXPECT_EQ(Run({kDown}), -1);
  std::vector<std::uint8_t> without(4000), with(4000);
  m.read_block(0xB800, 0, without.data(), without.size());
  pc::Machine other;
  EXPECT_EQ(RunOn(other, {kDown, Ch('5'), Ch('5')}), -1);
  other.read_block(0xB800, 0, with.data(), with.size());
  EXPECT_EQ(with, without);
}

// Up wraps from item 1 to item 5, so two keys are enough to quit.
TEST_F(MenuTest, QuitThroughItemFiveShowsTheClosingScreen) {
  EXPECT_EQ(Run({kUp, kEnter}), 0);
  EXPECT_EQ(TextAt(m, 27, 2, 27), "Kelvast Application Centers");
  EXPECT_EQ(appform::console::TextAttribute, 0x0F);
  EXPECT_EQ(appform::CursorColumn(), 1);
  EXPECT_EQ(appform::CursorRow(), 1);
  EXPECT_NE(TextAt(m, 26, 14, 29), kItems[4]);
}

TEST_F(MenuTest, EnterOnItemFiveTypedDuringTheTitleIsNotLost) {
  // Keys typed while the title shows wait in the queue.
  EXPECT_EQ(Run({kUp, kEnter}, kSecond), 0);
  EXPECT_EQ(TextAt(m, 27, 2, 27), "Kelvast Application Centers");
}

// The key comes at one second, yet the run lasts 10.1 seconds because RunOn counts its limit from
// five.
TEST_F(MenuTest, EnterTypedDuringTheTitleOpensTheArtistForm) {
  EXPECT_EQ(Run({kEnter}, kSecond), -1);  // the form waits for its first answer
  EXPECT_EQ(TextAt(m, 1, 1, 18), "Apply As An Artist");
}

// Three downs lead from item 1 to item 4. The result -1 shows that "N" led back to the menu and
// did not end the program.
TEST_F(MenuTest, ItemStaysHighlightedAfterItsFormReturns) {
  // The courier form reads fourteen answers (typed ahead, they wait in the
  // queue), then the save prompt takes "N".
  std::vector<std::uint16_t> keys = {kDown, kDown, kDown, kEnter};
  keys.insert(keys.end(), 14, kEnter);
  keys.push_back(Ch('N'));
  EXPECT_EQ(Run(keys), -1);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(TextAt(m, 26, 9 + i, 29), kItems[i - 1]);
    EXPECT_EQ(CellAt(m, 30, 9 + i).attr, i == 4 ? 0x7E : 0x70) << "item " << i;
  }
}

// Scribbles over the first item once the menu has been up for half a second;
// true in `scribbled` once it has.
struct Scribbler {
  // The machine gets a pointer to this backend, and the callback holds `this`: a Scribbler must
  // outlive its machine and stay where it was built.
  pc::HeadlessBackend backend;
  bool scribbled = false;
  Scribbler() {
    backend.on_frame = [this](pc::Machine& mm, const pc::Frame*) {
      // 4.5 seconds falls between the menu's appearance and the first key at five seconds. The
      // flag keeps later frames from scribbling again over a redrawn item.
      if (scribbled || mm.now() < 4 * kSecond + kSecond / 2) return;
      for (int x = 26; x <= 54; ++x) PutCell(mm, x, 10, '#', 0x4F);
      scribbled = true;
    };
  }
};

TEST_F(MenuTest, ItemsAreRedrawnAfterAKeyThatChangesNothing) {
  Scribbler quiet;
  pc::Machine idle(&quiet.backend);
  EXPECT_EQ(RunOn(idle, {}), -1);
  // Without this check the test could pass on a screen that was never scribbled on.
  ASSERT_TRUE(quiet.scribbled);
  EXPECT_EQ(TextAt(idle, 26, 10, 3), "###");  // nothing redraws without a key

  // Each key gets a fresh machine and Scribbler, so one redraw cannot stand in for another. Item 1
  // stays highlighted, hence 7Eh.
  for (std::uint16_t key : {pc::key_word(pc::scan::Space, ' '), Ext(pc::scan::F1), Ch('5')}) {
    Scribbler s;
    pc::Machine keyed(&s.backend);
    EXPECT_EQ(RunOn(keyed, {key}), -1);
    ASSERT_TRUE(s.scribbled);
    EXPECT_EQ(TextAt(keyed, 26, 10, 29), kItems[0]) << "key " << key;
    EXPECT_EQ(CellAt(keyed, 30, 10).attr, 0x7E) << "key " << key;
  }
}

}  // namespace
}  // namespace appform_test
