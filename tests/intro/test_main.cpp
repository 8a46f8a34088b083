// The intro's main routine: start-up and shutdown order, the frame loop and its key.
#include <algorithm>
#include <string>

#include "intro/data.h"
#include "intro/effects.h"
#include "intro/music.h"
#include "intro/scroller.h"
#include "intro_fixture.h"

namespace intro_test {
namespace {

// What the machine looked like at each mode change and retrace.
struct Observer : pc::Backend {
  struct ModeChange {
    std::uint8_t mode;
    pc::InterruptHandler tick_vector;
    bool dac_black;
    bool speaker_on;
    std::uint32_t frame;
  };
  std::vector<ModeChange> modes;
  std::uint32_t frames = 0;
  std::uint32_t frames_with_music_tick = 0;

  void mode_changed(pc::Machine& m) override {
    bool black = true;
    for (const auto& e : m.vga().dac) black = black && e[0] == 0 && e[1] == 0 && e[2] == 0;
    modes.push_back({m.vga().mode, m.dos_get_vector(0x1C), black, m.speaker().on, frames});
  }
  void frame(pc::Machine& m) override {
    ++frames;
    if (m.dos_get_vector(0x1C) == intro::music_tick) ++frames_with_music_tick;
  }
};

void previous_handler(pc::Machine&) {}

std::string exit_text() { return "Thanks for watching! Now run APPFORM.EXE and join Kelvast. Ciao!"; }

class MainTest : public ::testing::Test {
 protected:
  MainTest() : m(&observer) {}
  void SetUp() override {
    m.set_time_limit(pc::Clock(pc::kPitHz) * 120);
    m.dos_set_vector(0x1C, previous_handler);
  }
  int run() { return pc::run_program(m, intro::intro_main).code; }
  std::string top_row() {
    std::string s;
    for (std::uint16_t j = 0; j < 64; ++j) s += char(m.read8(0xB800, std::uint16_t(2 * j)));
    return s;
  }

  Observer observer;
  pc::Machine m;
};

TEST_F(MainTest, StartUpAndShutdownHappenInTheirOrder) {
  m.schedule(pc::Clock(pc::kPitHz) * 5, pc::key_word(pc::scan::Space, ' '));
  EXPECT_EQ(run(), 0);

  ASSERT_EQ(observer.modes.size(), 2u);
  // Graphics mode comes after the text screen has faded to black, and before
  // the handler is installed.
  EXPECT_EQ(observer.modes[0].mode, 0x13);
  EXPECT_EQ(observer.modes[0].tick_vector, previous_handler);
  EXPECT_GE(observer.modes[0].frame, 64u);
  // Text mode comes back after the previous handler and speaker_off.
  EXPECT_EQ(observer.modes[1].mode, 0x03);
  EXPECT_EQ(observer.modes[1].tick_vector, previous_handler);
  EXPECT_FALSE(observer.modes[1].speaker_on);
  // The music handler ran through the appear fade, the frame loop and the closing fade.
  EXPECT_GE(observer.frames_with_music_tick, 128u + 64u);
  EXPECT_EQ(m.dos_get_vector(0x1C), previous_handler);

  EXPECT_EQ(m.vga().mode, 0x03);
  EXPECT_EQ(top_row(), exit_text());
  for (std::uint16_t j = 0; j < 64; ++j) ASSERT_EQ(m.read8(0xB800, std::uint16_t(2 * j + 1)), 0x07) << j;
  for (std::uint16_t j = 64; j < 80; ++j) EXPECT_EQ(m.read8(0xB800, std::uint16_t(2 * j)), ' ');
  // The carriage return leaves the cursor at the start of row 0.
  std::uint8_t row = 9, col = 9;
  m.int10_get_cursor(row, col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  // After the closing fade, the picture is intact (fade-out keeps it).
  EXPECT_TRUE(std::equal(intro::data::PictureRecord, intro::data::PictureRecord + intro::kPictureBytes, intro::PictureImage));
}

TEST_F(MainTest, AKeyPressedBeforeTheFrameLoopGivesExactlyOneFrame) {
  m.press(pc::key_word(pc::scan::Enter, 0x0D));
  EXPECT_EQ(run(), 0);
  // One frame of the loop and 63 of the closing fade: the band starts at row 80,
  // turns in the first frame and rises one row in each of the others.
  EXPECT_EQ(intro::scroller::band_row, 80 - 63);
  EXPECT_FALSE(m.int16_key_waiting());
}

TEST_F(MainTest, OnlyOneOfTwoQueuedKeysIsConsumed) {
  m.press(pc::key_word(pc::scan::F1, 0));
  m.press(pc::key_word(0x1E, 'a'));
  EXPECT_EQ(run(), 0);
  std::uint16_t key = 0;
  ASSERT_TRUE(m.int16_key_waiting(&key));
  EXPECT_EQ(key, pc::key_word(0x1E, 'a'));
  EXPECT_EQ(top_row(), exit_text());
}

TEST_F(MainTest, TheFrameLoopRunsAtTheRetraceUntilTheKey) {
  // A key after ten seconds: the loop has drawn one frame per retrace meanwhile.
  const pc::Clock key_at = pc::Clock(pc::kPitHz) * 10;
  m.schedule(key_at, pc::key_word(pc::scan::Esc, 0x1B));
  EXPECT_EQ(run(), 0);
  // The scroller has run its frames (the band rose to row 1 and stays there).
  EXPECT_EQ(intro::scroller::band_row, 1);
  EXPECT_GT(intro::scroller::script_cursor, 0);
  EXPECT_LT(m.now(), key_at + pc::Clock(pc::kPitHz) * 2);
}

TEST_F(MainTest, ASecondRunShowsTheSameMessage) {
  m.press(pc::key_word(pc::scan::Space, ' '));
  EXPECT_EQ(run(), 0);
  pc::Machine again;
  again.press(pc::key_word(pc::scan::Space, ' '));
  again.set_time_limit(pc::Clock(pc::kPitHz) * 120);
  EXPECT_EQ(pc::run_program(again, intro::intro_main).code, 0);
  std::string s;
  for (std::uint16_t j = 0; j < 64; ++j) s += char(again.read8(0xB800, std::uint16_t(2 * j)));
  EXPECT_EQ(s, exit_text());
}

}  // namespace
}  // namespace intro_test
