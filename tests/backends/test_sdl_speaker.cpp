// The speaker between the program's thread and the audio callback: events in
// virtual time become changes at the right samples of the audio stream.
#include <gtest/gtest.h>

#include <algorithm>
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

// The device rests while the speaker is silent and starts again at the next
// event. Runs the feed as the audio thread would, in 256-sample buffers.
class Resting : public Feed {
 protected:
  static constexpr std::size_t kBuf = 256;
  Clock now = now0;

  // Fills `samples` samples; stops early (returning false) once idle() says so
  // when `until_idle`.
  bool run(SpeakerFeed& f, std::vector<std::int16_t>& out, std::size_t samples, bool until_idle = false) {
    std::int16_t buf[kBuf];
    for (std::size_t done = 0; done < samples; done += kBuf) {
      f.fill(buf, kBuf, now);
      out.insert(out.end(), buf, buf + kBuf);
      now = at(now, kBuf);
      if (until_idle && f.idle()) return false;
    }
    return true;
  }

  static int largest_step(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int m = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, s.size()); ++i)
      m = std::max(m, std::abs(int(s[i]) - int(s[i - 1])));
    return m;
  }
};

TEST_F(Resting, IdleOnlyAfterTwoSecondsOfExactSilenceAndResumesWithoutAClick) {
  // 440 Hz for a quarter second, then silence until the feed says it may rest.
  feed.push(SpeakerEvent{at(start, 500), 2712, true});
  feed.push(SpeakerEvent{at(start, 500 + 12000), 2712, false});
  std::vector<std::int16_t> before;
  EXPECT_FALSE(run(feed, before, 10 * kRate, true)) << "never idle";
  const std::size_t loud_end = last_loud(before);
  std::size_t last_nonzero = 0;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != 0) last_nonzero = i;
  // Idle comes two seconds after the last sample that was not exactly 0, so
  // the device's own silence continues the stream without a step.
  EXPECT_GE(before.size() - 1 - last_nonzero, std::size_t(2 * kRate));
  EXPECT_LE(before.size() - 1 - last_nonzero, std::size_t(2 * kRate) + kBuf);
  EXPECT_GT(loud_end, 12000u);

  // The device stays shut for three seconds; then a tone comes 5 ms ahead of
  // the stream's place. What is heard is exactly what a stream starting from
  // rest plays: no step where it resumes, a tone onset like any other.
  now = at(now, 3 * kRate);
  feed.restart();
  const Clock place = now - feed.delay();
  feed.push(SpeakerEvent{place + kPitHz / 200, 2712, true});
  const Clock resume = now;
  std::vector<std::int16_t> after;
  run(feed, after, 9600);

  SpeakerFeed fresh{kRate, kPitHz / 100};
  fresh.push(SpeakerEvent{place + kPitHz / 200, 2712, true});
  std::vector<std::int16_t> ref(after.size());
  for (std::size_t done = 0; done < ref.size(); done += kBuf) fresh.fill(ref.data() + done, kBuf, at(resume, done));
  ASSERT_EQ(after.size(), ref.size());
  int worst = 0;
  for (std::size_t i = 0; i < after.size(); ++i) worst = std::max(worst, std::abs(int(after[i]) - int(ref[i])));
  EXPECT_LE(worst, 1);
  EXPECT_EQ(after[0], 0);
  const std::size_t on = first_loud(after);
  EXPECT_NEAR(double(on), 240.0, 60.0);
  // No step at the resume larger than the tone's own edges.
  EXPECT_LE(largest_step(after, 0, on + 48), largest_step(after, on + 2400, after.size()));
}

TEST_F(Resting, NotIdleWhileAnEventWaitsOrTheToneSounds) {
  // Three seconds of a steady tone: loud all along, never idle.
  feed.push(SpeakerEvent{start, 2712, true});
  std::vector<std::int16_t> out;
  EXPECT_TRUE(run(feed, out, 3 * kRate, true));
  // Off, then an event queued five seconds ahead: silent, but not idle until
  // it has been played.
  feed.push(SpeakerEvent{now - feed.delay(), 2712, false});
  const Clock later = now + 5 * kPitHz;
  feed.push(SpeakerEvent{later, 2712, true});
  feed.push(SpeakerEvent{later + kPitHz / 10, 2712, false});
  out.clear();
  EXPECT_TRUE(run(feed, out, 4 * kRate, true));
  EXPECT_FALSE(run(feed, out, 4 * kRate, true));
  EXPECT_LT(first_loud(out), out.size());
}

TEST_F(Resting, AStartThatTookLongCutsNoSound) {
  // The device came up 40 ms after the event meant for it: the stream starts
  // at the event, a little later than usual, and the whole tone is heard.
  std::vector<std::int16_t> out;
  run(feed, out, kRate, false);
  feed.restart();
  const Clock place = now - feed.delay();
  const Clock on = place - kPitHz / 25;
  feed.push(SpeakerEvent{on, 2712, true});
  feed.push(SpeakerEvent{on + kPitHz / 10, 2712, false});
  out.clear();
  run(feed, out, kRate / 2);
  EXPECT_LT(first_loud(out), 60u);
  const std::size_t heard = last_loud(out) - first_loud(out);
  EXPECT_NEAR(double(heard), 4800.0, 100.0);
  EXPECT_NEAR(double(feed.lag()), double(kPitHz / 25), 30.0);
  // Once silent for long, the stream goes back to its usual place.
  run(feed, out, 3 * kRate, true);
  EXPECT_EQ(feed.lag(), 0u);
  // Longer than kMaxLag: the stream starts at its usual place instead.
  feed.restart();
  feed.push(SpeakerEvent{now - feed.delay() - 2 * SpeakerFeed::kMaxLag, 2712, true});
  out.clear();
  run(feed, out, kBuf);
  EXPECT_EQ(feed.lag(), 0u);
}

}  // namespace
