// The speaker between the program's thread and the audio callback: events in
// virtual time become changes at the right samples of the audio stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "speaker_feed.h"

namespace {

using pc::Clock;
using pc::kPitHz;
using pc::SpeakerEvent;
using pc::sdl::samples_until;
using pc::sdl::SpeakerFeed;

constexpr int kRate = 48000;

// Virtual time of sample i of a stream that starts at `start`.
Clock at(Clock start, std::size_t i) { return start + Clock(i) * kPitHz / kRate; }

struct UntilCase {
  Clock from, to;
  std::size_t samples;
};

TEST(SamplesUntil, CountsWholeSamplesRoundingUp) {
  const UntilCase cases[] = {
      {0, 0, 0},
      {0, 1, 1},
      {500, 100, 0},              // already past
      {0, kPitHz, 48000},         // one second
      {0, kPitHz / 100, 480},     // 10 ms: 11931.82 clocks, 479.99 samples
      {kPitHz, 2 * kPitHz + 25, 48002},
      {0, Clock(1) << 60, std::size_t(((Clock(1) << 60) / kPitHz) * kRate +
                                      (((Clock(1) << 60) % kPitHz) * kRate + kPitHz - 1) / kPitHz)},
  };
  for (const UntilCase& c : cases) EXPECT_EQ(samples_until(c.from, c.to, kRate), c.samples) << c.from << " " << c.to;
}

// Index of the first sample at or after `from` whose magnitude exceeds a small level.
std::size_t first_loud(const std::vector<std::int16_t>& s, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (std::abs(s[i]) > 200) return i;
  return s.size();
}
std::size_t last_loud(const std::vector<std::int16_t>& s) {
  for (std::size_t i = s.size(); i > 0; --i)
    if (std::abs(s[i - 1]) > 200) return i - 1;
  return 0;
}

class Feed : public ::testing::Test {
 protected:
  // 10 ms behind "now"; the stream starts at now - delay on the first fill.
  SpeakerFeed feed{kRate, kPitHz / 100};
  const Clock now0 = 5 * kPitHz;
  const Clock start = now0 - kPitHz / 100;
};

TEST_F(Feed, ToneStartsAndStopsAtTheSamplesOfItsEvents) {
  // 440 Hz from sample 1000 to sample 3000 of the buffer.
  feed.push(SpeakerEvent{at(start, 1000), 2712, true});
  feed.push(SpeakerEvent{at(start, 3000), 2712, false});
  std::vector<std::int16_t> out(4800, 1);
  feed.fill(out.data(), out.size(), now0);
  const std::size_t on = first_loud(out), off = last_loud(out);
  EXPECT_GE(on, 1000u - 48);
  EXPECT_LE(on, 1000u + 60);
  EXPECT_GE(off, 3000u - 60);
  EXPECT_LE(off, 3000u + 240);  // the edge settles within a few milliseconds
}

TEST_F(Feed, LaterEventsWaitForTheirBuffer) {
  feed.push(SpeakerEvent{at(start, 700), 1193, true});  // 1 kHz, 700 samples in: in the third buffer
  std::vector<std::int16_t> a(256), b(256), c(256);
  feed.fill(a.data(), a.size(), now0);
  feed.fill(b.data(), b.size(), at(now0, 256));
  feed.fill(c.data(), c.size(), at(now0, 512));
  EXPECT_EQ(first_loud(a), a.size());
  EXPECT_EQ(first_loud(b), b.size());
  const std::size_t on = first_loud(c);
  EXPECT_GE(on, 700u - 512 - 48);
  EXPECT_LE(on, 700u - 512 + 60);
}

TEST_F(Feed, StreamRunsOnUnlessFarFromItsPlace) {
  std::vector<std::int16_t> buf(256);
  feed.fill(buf.data(), buf.size(), now0);
  const Clock p1 = feed.position();
  EXPECT_NEAR(double(p1), double(at(start, 256)), 30.0);
  // The callback comes a little early or late: the stream is not moved.
  feed.fill(buf.data(), buf.size(), at(now0, 256) + kPitHz / 200);
  EXPECT_NEAR(double(feed.position()), double(at(start, 512)), 30.0);
  // Far behind (the program stalled, the device starved): it jumps.
  const Clock later = now0 + 2 * kPitHz;
  feed.fill(buf.data(), buf.size(), later);
  EXPECT_NEAR(double(feed.position()), double(at(later - feed.delay(), 256)), 30.0);
}

TEST_F(Feed, EventsLongPastTakeEffectAtOnce) {
  feed.push(SpeakerEvent{start - kPitHz, 2712, true});  // a second before the stream
  std::vector<std::int16_t> out(960);
  feed.fill(out.data(), out.size(), now0);
  EXPECT_LT(first_loud(out), 120u);
}

TEST_F(Feed, AFullQueueKeepsTheNewestState) {
  for (std::size_t i = 0; i < 3 * SpeakerFeed::kCapacity; ++i)
    feed.push(SpeakerEvent{start - 10000 + i, 2712, i % 2 == 0});
  feed.push(SpeakerEvent{start - 1000, 2712, false});  // the last word: silence
  std::vector<std::int16_t> out(4800);
  feed.fill(out.data(), out.size(), now0);
  EXPECT_LT(last_loud(out), 480u);  // whatever sounded dies away
  EXPECT_EQ(first_loud(out, 480), out.size());
}

}  // namespace
