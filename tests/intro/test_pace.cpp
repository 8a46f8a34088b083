// The pace of the frame loop and of the transitions, as frame counts: one
// pass, one cycler step, one transition step per displayed frame, whatever
// runs between the two retrace waits of a pass (cyclers of any size up to what
// the retrace has room for, palette and screen commands before glyphs).
#include <cstring>
#include <string>
#include <vector>

#include "intro/data.h"
#include "intro/effects.h"
#include "intro/parts.h"
#include "intro/scroller.h"
#include "intro_fixture.h"

namespace intro_test {
namespace {

// The scripts the audit of the pace used: text alone, and text with a command
// before every glyph.
const std::string kText = "KELVAST KELVAST KELVAST ";

std::string before_each_glyph(const std::string& command) {
  std::string s;
  for (char c : kText) s += command + c;
  return s;
}

class PaceTest : public IntroTest {
 protected:
  void SetUp() override {
    IntroTest::SetUp();
    m.int10_set_mode(0x13);
    intro::load_picture_palette();
    intro::copy_at_once();
    intro::select_font();
  }
  void script(const std::string& s) {
    const std::string text = s + "[END]";
    intro::data::ScrollScript.fill(0);
    std::memcpy(intro::data::ScrollScript.data(), text.data(), text.size());
    intro::scroller::script_cursor = -1;
  }
  void slot(std::uint8_t first, std::uint8_t last, std::uint8_t period) {
    intro::effects::CyclerTable.first[0] = first;
    intro::effects::CyclerTable.last[0] = last;
    intro::effects::CyclerTable.mode[0] = 0;
    intro::effects::CyclerTable.period[0] = period;
  }
  // One pass of the frame loop, as the intro's main routine runs it.
  void pass() {
    intro::step_cyclers();
    intro::advance_scroller();
    intro::bounce_band();
    intro::compose_band();
  }
  std::uint64_t frames_of(void (*f)()) {
    const std::uint64_t before = m.frame_number();
    f();
    return m.frame_number() - before;
  }
};

TEST_F(PaceTest, TheLoopRunsOncePerFrameWhateverTheScriptDoes) {
  struct Case {
    const char* what;
    std::string script;
    std::uint8_t first, last;  // an active cycler's range (first == last: none)
  };
  const std::vector<Case> cases = {
      {"text alone", kText, 0, 0},
      {"2-entry cycler", kText, 60, 61},
      {"5-entry cycler", kText, 60, 64},
      {"11-entry cycler", kText, 60, 70},
      {"64-entry cycler", kText, 1, 64},
      {"colour command before each glyph", before_each_glyph("[Pc 60,1,2,3]"), 0, 0},
      {"restore command before each glyph", before_each_glyph("[Pr 60,16]"), 0, 0},
      {"screen command before each glyph", before_each_glyph("[Sb 1]"), 0, 0},
      {"colour command and a 2-entry cycler", before_each_glyph("[Pc 60,1,2,3]"), 60, 61},
  };
  for (const Case& c : cases) {
    SetUp();
    script(c.script);
    if (c.first != c.last) slot(c.first, c.last, 1);
    pass();  // from here every pass starts at the retrace
    const std::uint64_t start = m.frame_number();
    constexpr int kPasses = 140;
    int glyphs = 0;
    for (int i = 0; i < kPasses; ++i) {
      if (intro::scroller::pixels_since_glyph >= 7) ++glyphs;
      pass();
    }
    EXPECT_EQ(m.frame_number() - start, std::uint64_t(kPasses)) << c.what;
    EXPECT_EQ(glyphs, kPasses / 4) << c.what;  // a glyph every fourth frame
  }
}

TEST_F(PaceTest, ACyclerRotatesEveryPeriodFrames) {
  struct Case {
    std::uint8_t first, last, period;
    std::uint64_t frames_per_pass;
  };
  // Up to about 74 entries rotated in one frame the rotation fits in the
  // retrace; a longer one makes the second wait of the pass miss it, as on the PC.
  for (Case c : {Case{60, 61, 1, 1}, Case{60, 61, 3, 1}, Case{60, 64, 2, 1}, Case{1, 32, 1, 1}, Case{1, 32, 3, 1},
                 Case{1, 64, 5, 1}, Case{1, 128, 1, 2}}) {
    SetUp();
    script(kText);
    for (std::size_t e = 0; e < 256; ++e) m.vga().dac[e] = {std::uint8_t(e % 64), std::uint8_t(e / 4), 0};
    slot(c.first, c.last, c.period);
    pass();
    intro::effects::CyclerTable.counter[0] = 0;
    std::vector<std::uint64_t> rotations;
    const std::uint64_t start = m.frame_number();
    auto seen = m.vga().dac[c.first];
    for (int i = 0; i < 30; ++i) {
      pass();
      if (m.vga().dac[c.first] != seen) rotations.push_back(m.frame_number() - start);
      seen = m.vga().dac[c.first];
    }
    ASSERT_EQ(rotations.size(), 30u / c.period) << int(c.last);
    for (std::size_t k = 0; k < rotations.size(); ++k)
      EXPECT_EQ(rotations[k], (k + 1) * c.period * c.frames_per_pass) << int(c.last) << " rotation " << k;
  }
}

TEST_F(PaceTest, EveryTransitionTakesItsFramesWithOrWithoutCyclers) {
  struct Case {
    std::size_t index;
    std::uint64_t frames;
  };
  for (bool cycler : {false, true}) {
    // The whole-screen copies of 0 and 9 (32000 words) take most of a frame.
    for (Case c : {Case{0, 1}, Case{1, 200}, Case{2, 200}, Case{3, 320}, Case{4, 320}, Case{5, 100}, Case{6, 100},
                   Case{7, 160}, Case{8, 160}, Case{9, 65}, Case{10, 127}}) {
      SetUp();
      script(kText);
      if (cycler) slot(60, 61, 1);
      pass();  // the transition starts where the loop leaves off
      intro::clear_picture(std::uint8_t(c.index));
      EXPECT_EQ(frames_of(intro::TransitionTable[c.index]), c.frames) << c.index << (cycler ? " with a cycler" : "");
    }
  }
}

}  // namespace
}  // namespace intro_test
