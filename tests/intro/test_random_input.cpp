// Seeded random scroll scripts, tunes and pictures run through the frame loop
// with the music on the timer tick: every frame ends, draws only the band's
// rows, and the script, tune and player positions stay inside their areas.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "intro/data.h"
#include "intro/effects.h"
#include "intro/music.h"
#include "intro/scroller.h"
#include "intro_fixture.h"
#include "support/seeded_random.h"

namespace intro_test {
namespace {

using test_support::Random;

// An argument: mostly a short number, sometimes a long one, empty, or with a
// blank or a stray character in it.
std::string Argument(Random& r) {
  std::string a;
  switch (r.below(8)) {
    case 0: return "";
    case 1: a += ' '; break;
    case 2: a += r.pick("x[],"); break;
    default: break;
  }
  const std::uint32_t digits = r.below(6) == 0 ? 1 + r.below(6) : 1 + r.below(3);
  for (std::uint32_t i = 0; i < digits; ++i) a += static_cast<char>('0' + r.below(10));
  return a;
}

// A command of any group with about the right number of arguments (0 to 40,
// as the "g" text command takes up to 39 colours).
std::string Command(Random& r) {
  static const std::string kSubLetters[] = {"csdflx", "", "crx", "fdscigwlrtbmvx", "bwx"};
  const std::uint32_t group = r.below(5);
  std::string c = "[";
  c += "CMPTS"[group];
  if (!kSubLetters[group].empty()) c += r.pick(kSubLetters[group]);
  c += ' ';
  const std::uint32_t arguments = r.below(6) == 0 ? r.below(41) : 1 + r.below(5);
  for (std::uint32_t i = 0; i < arguments; ++i) {
    if (i > 0) c += ',';
    c += Argument(r);
  }
  if (r.below(10) != 0) c += ']';
  return c;
}

// A script of commands, broken commands, plain characters and end marks
// (rare, so that long stretches run), filling a random part of the area.
void RandomScript(Random& r) {
  std::string s;
  const std::size_t target = r.below(std::uint32_t(intro::kScriptBytes) + 1);
  while (s.size() < target) {
    const std::uint32_t w = r.below(100);
    if (w < 40) {
      s += Command(r);
    } else if (w < 45) {
      static const char* const kPieces[] = {"[", "[[", "[E", "[EN", "[ENX", "]", ",", "[M"};
      s += kPieces[r.below(8)];
    } else if (w < 46) {
      s += "[END]";
    } else if (w < 70) {
      s += static_cast<char>(r.byte());
    } else {
      s += r.pick("ABCDEFGHIJKLMNOPQRSTUVWXYZ ");
    }
  }
  s.resize(std::min(s.size(), intro::kScriptBytes));
  intro::data::ScrollScript.fill(0);
  std::copy(s.begin(), s.end(), intro::data::ScrollScript.begin());
  intro::scroller::script_cursor = -1;
}

void RandomTune(Random& r) {
  for (std::uint8_t& b : intro::data::TuneArea) b = r.byte();
  // Mostly events of sane lengths, so that notes change within a run.
  for (std::size_t at = intro::kTuneHeader + 2; at + 1 < intro::kTuneBytes; at += intro::kTuneEventBytes)
    if (r.below(4) != 0) intro::data::TuneArea[at + 1] = 0;
  intro::init_music();
}

class RandomInputTest : public IntroTest {
 protected:
  void SetUp() override {
    IntroTest::SetUp();
    m.set_time_limit(pc::Clock(pc::kPitHz) * 3600 * 24 * 365);
    m.int10_set_mode(0x13);
    m.dos_set_vector(0x1C, intro::music_tick);
  }
};

TEST_F(RandomInputTest, RandomScriptsTunesAndPicturesRunFramesSafely) {
  Random r(1993);
  auto& vram = m.vga().vram;
  for (int round = 0; round < 24; ++round) {
    intro::load_program_image();
    for (std::uint8_t& b : intro::data::PictureRecord) b = r.byte();
    RandomScript(r);
    RandomTune(r);
    intro::music::music_enabled = 1;
    intro::select_font();
    for (std::size_t i = 64000; i < vram.size(); ++i) vram[i] = static_cast<std::uint8_t>(i + round);
    std::vector<std::uint8_t> before(vram.size());
    for (int frame = 0; frame < 150; ++frame) {
      std::copy(vram.begin(), vram.end(), before.begin());
      intro::step_cyclers();
      intro::advance_scroller();
      intro::bounce_band();
      intro::compose_band();

      const std::string where = "round " + std::to_string(round) + " frame " + std::to_string(frame);
      // The band's 34 rows lie on the screen; nothing else changes.
      const std::size_t top = std::min<std::size_t>(intro::scroller::band_row, intro::kScreenHeight - intro::kBandRows);
      const auto band_begin = std::ptrdiff_t(top * intro::kScreenWidth);
      const auto band_end = std::ptrdiff_t((top + intro::kBandRows) * intro::kScreenWidth);
      ASSERT_TRUE(std::equal(vram.begin(), vram.begin() + band_begin, before.begin())) << where;
      ASSERT_TRUE(std::equal(vram.begin() + band_end, vram.end(), before.begin() + band_end)) << where;
      ASSERT_GE(intro::scroller::script_cursor, -1) << where;
      ASSERT_LT(intro::scroller::script_cursor, std::int16_t(intro::kScriptBytes)) << where;
      ASSERT_LE(intro::music::event_count, intro::kMaxTuneEvents) << where;
      ASSERT_TRUE(intro::music::event_index == intro::kNoEvent ||
                  intro::music::event_index < std::max<std::uint16_t>(intro::music::event_count, 1))
          << where;
      for (const auto& entry : m.vga().dac)
        for (std::uint8_t c : entry) ASSERT_LE(c, 63) << where;
    }
  }
}

// A script area full of commands without one plain character or end mark
// never gives a glyph; the frame must still end.
TEST_F(RandomInputTest, ScriptOfOnlyCommandsStillEndsTheFrame) {
  for (const std::string command : {"[M 1]", "[Tc 77]", "[Cd 1,2]"}) {
    intro::load_program_image();
    intro::select_font();
    for (std::size_t at = 0; at + command.size() <= intro::kScriptBytes; at += command.size())
      std::copy(command.begin(), command.end(), intro::data::ScrollScript.begin() + std::ptrdiff_t(at));
    intro::scroller::script_cursor = -1;
    for (int frame = 0; frame < 8; ++frame) {
      intro::advance_scroller();
      intro::bounce_band();
      intro::compose_band();
    }
    EXPECT_LT(intro::scroller::script_cursor, std::int16_t(intro::kScriptBytes)) << command;
  }
}

}  // namespace
}  // namespace intro_test
