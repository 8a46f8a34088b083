// The speaker music player: note frequencies, cuts, rests, repeats and silence.
#include "intro/data.h"
#include "intro/music.h"
#include "intro_fixture.h"

namespace intro_test {
namespace {

// Calls music_tick directly, so each call counts as one tick and no clock has to run. A test loads
// its tune before ticking, since tune() also initialises and enables the player.
class MusicTest : public IntroTest {
 protected:
  struct Event {
    std::uint8_t octave, note, cut;
    std::uint16_t duration;
  };
  void tune(std::initializer_list<Event> events) {
    intro::data::TuneArea.fill(0);
    std::size_t at = intro::kTuneHeader;
    for (const Event& e : events) {
      intro::data::TuneArea[at] = e.octave;
      // Note and cut share a byte, note in the upper half: note 1 with cut 5 is 0x15. A cut above
      // 15 would spill into the note.
      intro::data::TuneArea[at + 1] = std::uint8_t((e.note << 4) | e.cut);
      intro::data::TuneArea[at + 2] = std::uint8_t(e.duration & 0xFF);
      intro::data::TuneArea[at + 3] = std::uint8_t(e.duration >> 8);
      at += 4;
    }
    // Only the low count byte is written; the fill above left the high one zero, so a tune here
    // may hold up to 255 events. init_music must follow, because it takes event_count from this
    // header.
    intro::data::TuneArea[20] = std::uint8_t(events.size());
    intro::init_music();
    intro::music::music_enabled = 1;
  }
  // Runs n ticks of the handler; returns whether the speaker sounded after each.
  std::vector<bool> ticks(int n) {
    std::vector<bool> out;
    for (int i = 0; i < n; ++i) {
      intro::music_tick(m);
      out.push_back(m.speaker().on);
    }
    return out;
  }
  std::uint32_t frequency() const { return pc::kPitHz / m.speaker().divisor; }
};

TEST_F(MusicTest, NotesGetTheirFrequencies) {
  struct Case {
    std::uint8_t octave, note;
    std::uint16_t hz;
  };
  for (Case c : {Case{3, 1, 262}, Case{4, 10, 879}, Case{0, 1, 33}, Case{8, 12, 15803}}) {
    // The previous case stopped after one tick of a ten-tick note, so the player is reset before
    // the next tune.
    intro::reset_music();
    tune({{c.octave, c.note, 0, 480}});
    intro::music_tick(m);
    EXPECT_TRUE(m.speaker().on);
    EXPECT_EQ(m.speaker().divisor, 1193180 / c.hz) << int(c.octave) << " " << int(c.note);
  }
}

// A tick is worth 48 units of duration, so 480 lasts ten ticks. Cut 5 silences the second half,
// and tick 11 already belongs to the next event.
TEST_F(MusicTest, CutFiveSoundsHalfOfTenTicks) {
  tune({{3, 1, 5, 480}, {3, 5, 0, 480}});
  const std::vector<bool> on = ticks(11);
  EXPECT_EQ(on, (std::vector<bool>{true, true, true, true, true, false, false, false, false, false, true}));
  EXPECT_EQ(intro::music::event_index, 1);
}

TEST_F(MusicTest, RestsAndShortEvents) {
  // Notes 0 and 13 lie outside 1-12 and both count as rests.
  tune({{3, 0, 0, 96}, {3, 13, 0, 20}, {3, 1, 0, 47}});
  const std::vector<bool> on = ticks(4);
  // Rest of two ticks, a rest of one tick (duration below 48), then the note.
  EXPECT_EQ(on, (std::vector<bool>{false, false, false, true}));
}

TEST_F(MusicTest, TuneRepeatsWithoutAPause) {
  tune({{3, 1, 0, 48}, {3, 5, 0, 48}});
  ticks(2);
  EXPECT_EQ(intro::music::event_index, 1);
  ticks(1);
  EXPECT_EQ(intro::music::event_index, 0);
  EXPECT_TRUE(m.speaker().on);
}

TEST_F(MusicTest, MusicOffStandsStillAndSilences) {
  tune({{3, 1, 0, 480}});
  ticks(3);
  intro::music::music_enabled = 0;
  const std::uint16_t count = intro::music::tick_count;
  EXPECT_EQ(ticks(4), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(intro::music::tick_count, count);
}

TEST_F(MusicTest, EmptyTuneStaysSilent) {
  intro::data::TuneArea.fill(0);
  intro::init_music();
  intro::music::music_enabled = 1;
  EXPECT_EQ(ticks(10), std::vector<bool>(10, false));
}

// The first event lasts 65535 / 48 = 1365 ticks and the second ten, so 3000 ticks run on into the
// zeroed events behind them. The count of 0xFFFF is capped at kMaxTuneEvents.
TEST_F(MusicTest, OutOfRangeFieldsAreHarmless) {
  tune({{200, 1, 15, 65535}, {3, 1, 12, 480}});
  intro::data::TuneArea[20] = 0xFF;
  intro::data::TuneArea[21] = 0xFF;  // more events than the area holds
  intro::init_music();
  EXPECT_EQ(intro::music::event_count, intro::kMaxTuneEvents);
  for (int i = 0; i < 3000; ++i) intro::music_tick(m);
  SUCCEED();
}

}  // namespace
}  // namespace intro_test
