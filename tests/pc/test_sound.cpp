// The speaker synth: silence, pitch, level, band limit, determinism, timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "pc/machine.h"
#include "pc/sound.h"

namespace {

using pc::Clock;
using pc::kPitHz;
using pc::SpeakerEvent;
using pc::SpeakerSynth;

constexpr int kRate = 48000;
// -10 dBFS: nothing may be louder; a normal tone peaks near -12 dBFS.
constexpr int kLoudest = 10362;
constexpr int kQuietestPeak = 5193;  // -16 dBFS

Clock clocks_of_seconds(double s) { return Clock(s * kPitHz); }

std::vector<std::int16_t> render(const std::vector<SpeakerEvent>& events, std::size_t n) {
  SpeakerSynth synth(kRate);
  for (const auto& e : events) synth.apply(e);
  std::vector<std::int16_t> out(n);
  synth.render(out.data(), n);
  return out;
}

int peak(const std::vector<std::int16_t>& s, std::size_t from = 0) {
  int p = 0;
  for (std::size_t i = from; i < s.size(); ++i) p = std::max(p, std::abs(int(s[i])));
  return p;
}

int upward_zero_crossings(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) ++n;
  return n;
}

// Amplitude of the component at `hz`, Hann-windowed.
double magnitude_at(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n, double hz) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
    const double a = 2 * std::numbers::pi * hz * double(i) / kRate;
    re += w * s[from + i] * std::cos(a);
    im += w * s[from + i] * std::sin(a);
  }
  return std::hypot(re, im) * 4 / double(n);
}

TEST(SpeakerSynth, SilentWhileOff) {
  EXPECT_EQ(peak(render({}, 4800)), 0);
  EXPECT_EQ(peak(render({{0, 2712, false}, {1000, 1193, false}}, 4800)), 0);
  // A tone that stops dies away at once, not with a click or a hum.
  const Clock off = clocks_of_seconds(0.05);
  const auto s = render({{0, 2712, true}, {off, 2712, false}}, 9600);
  EXPECT_GT(peak(s), kQuietestPeak);
  EXPECT_LT(peak(s, std::size_t(0.05 * kRate) + 100), 100);
}

TEST(SpeakerSynth, FundamentalIsPitClockOverDivisor) {
  struct Case {
    std::uint16_t divisor;
    double hz;
  };
  // 0 is 65536, the lowest tone; 56 is near the top of the band.
  const Case cases[] = {{0, 18.2}, {62798, 19.0}, {2712, 440.0}, {1193, 1000.2}, {239, 4992.4}, {100, 11931.8}, {76, 15699.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    const auto s = render({{0, c.divisor, true}}, kRate * 2);
    // One second, after the first half second has settled.
    const int crossings = upward_zero_crossings(s, kRate / 2, kRate / 2 + kRate);
    EXPECT_NEAR(crossings, c.hz, 1.5);
  }
}

TEST(SpeakerSynth, ModerateLevelAtEveryPitchAndOnOffPattern) {
  for (const std::uint16_t d : {std::uint16_t(0), std::uint16_t(62798), std::uint16_t(5423), std::uint16_t(2712),
                                std::uint16_t(1193), std::uint16_t(398), std::uint16_t(120), std::uint16_t(76),
                                std::uint16_t(56)}) {
    SCOPED_TRACE(d);
    const auto s = render({{0, d, true}}, kRate);
    EXPECT_LE(peak(s), kLoudest);
    EXPECT_GE(peak(s), kQuietestPeak);
  }
  // Short bursts switched on and off at odd times stay within the level too.
  std::vector<SpeakerEvent> bursts;
  for (int i = 0; i < 200; ++i) bursts.push_back({Clock(i) * 2983 + Clock(i % 7), std::uint16_t(300 + 37 * i), i % 2 == 0});
  EXPECT_LE(peak(render(bursts, kRate)), kLoudest);
}

TEST(SpeakerSynth, TonesAboveTheBandAreSilent) {
  for (const std::uint16_t d : {std::uint16_t(1), std::uint16_t(2), std::uint16_t(20), std::uint16_t(50)}) {
    EXPECT_EQ(peak(render({{0, d, true}}, 4800)), 0) << d;
  }
}

TEST(SpeakerSynth, EdgesAreBandLimited) {
  // A 2998 Hz square: its 13th harmonic (38.97 kHz) would fold back to
  // 9027 Hz and its 15th to 3031 Hz if the edges were not band-limited (1/13
  // and 1/15 of the fundamental, about -23 dB).
  const double f0 = double(kPitHz) / 398;
  const auto s = render({{0, 398, true}}, kRate);
  const double fundamental = magnitude_at(s, 4800, 38400, f0);
  EXPECT_GT(fundamental, 0.2 * 32768 * 4 / std::numbers::pi * 0.9);
  for (const double alias : {kRate - 13 * f0, 15 * f0 - kRate, 17 * f0 - kRate}) {
    SCOPED_TRACE(alias);
    EXPECT_LT(20 * std::log10(magnitude_at(s, 4800, 38400, alias) / fundamental), -50.0);
  }
}

TEST(SpeakerSynth, SameEventsSameSamplesWhateverTheBlockSize) {
  std::vector<SpeakerEvent> events;
  for (int i = 0; i < 40; ++i)
    events.push_back({clocks_of_seconds(0.01 * i) + Clock(i * 13), std::uint16_t(500 + 97 * i), i % 3 != 2});
  const auto whole = render(events, kRate / 2);
  EXPECT_EQ(render(events, kRate / 2), whole);

  for (const std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(480), std::size_t(4096)}) {
    SCOPED_TRACE(block);
    SpeakerSynth synth(kRate);
    // Events handed over just in time, as an audio callback would get them.
    std::vector<std::int16_t> out;
    std::size_t next = 0;
    std::vector<std::int16_t> buf(block);
    while (out.size() < whole.size()) {
      const Clock horizon = synth.position() + Clock(block + 1) * kPitHz / kRate + 1;
      while (next < events.size() && events[next].time < horizon) synth.apply(events[next++]);
      const std::size_t n = std::min(block, whole.size() - out.size());
      synth.render(buf.data(), n);
      out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n));
    }
    EXPECT_EQ(out, whole);
  }
}

TEST(SpeakerSynth, EventsTakeEffectAtTheirTime) {
  // On at 10 ms: silent before (the band-limited step starts at most half
  // its length early), sounding after.
  const Clock on = clocks_of_seconds(0.010);
  const auto s = render({{on, 1193, true}}, 2400);
  const std::size_t at = 480;
  EXPECT_EQ(peak(std::vector<std::int16_t>(s.begin(), s.begin() + at - 40)), 0);
  EXPECT_GT(peak(std::vector<std::int16_t>(s.begin() + at + 40, s.begin() + at + 100)), kQuietestPeak);

  // An event older than the stream position acts at once.
  SpeakerSynth synth(kRate);
  std::vector<std::int16_t> out(1000);
  synth.render(out.data(), out.size());
  EXPECT_EQ(synth.position(), Clock(1000) * kPitHz / kRate);
  synth.apply({0, 1193, true});
  synth.render(out.data(), 200);
  EXPECT_GT(peak(out), kQuietestPeak);
}

TEST(SpeakerSynth, SeekMovesThePosition) {
  SpeakerSynth synth(kRate);
  synth.apply({0, 2712, true});
  std::vector<std::int16_t> out(4800);
  synth.render(out.data(), out.size());
  const Clock t = clocks_of_seconds(3.0);
  synth.seek(t);
  EXPECT_GE(synth.position(), t - kPitHz / kRate);
  EXPECT_LE(synth.position(), t + kPitHz / kRate);
  synth.render(out.data(), out.size());
  // The tone carries on at its pitch after the jump.
  EXPECT_NEAR(upward_zero_crossings(out, 0, out.size()), 44, 1);
  EXPECT_LE(peak(out), kLoudest);
}

}  // namespace
