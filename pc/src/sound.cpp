// The PC speaker as a band-limited square wave.
//
// Every change of level (tone edges, switching on and off) is placed at its
// exact sub-sample time as a band-limited step: the naive level jumps at once
// and a precomputed residual (windowed-sinc step minus the ideal step) is
// added to the next kTaps output samples. The output is therefore delayed by
// kTaps / 2 samples (0.7 ms at 48 kHz). Tones whose fundamental lies above the
// pass band cannot be heard and are rendered as silence. A very gentle
// high-pass keeps the level centred after partial cycles.
#include "pc/sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace pc {
namespace {

constexpr int kTaps = 64;      // length of a band-limited step, in samples
constexpr int kPhases = 128;   // sub-sample resolution of the step table
constexpr double kCutoff = 0.45;  // pass band edge, cycles per sample (21.6 kHz at 48 kHz)
constexpr double kAmplitude = 0.21;  // of full scale: typical tones peak near -12 dBFS
constexpr double kHighPassHz = 1.0;

// Residual of the band-limited step, sampled every 1/kPhases sample over
// [-kTaps/2, kTaps/2]: entry j is step(x) - 1 at x = -kTaps/2 + j / kPhases.
struct StepTable {
  std::array<float, kTaps * kPhases + 2> residual{};
  StepTable() {
    // Integrate a Blackman-windowed sinc with a fine trapezoid rule.
    constexpr int kSub = 8;
    constexpr int n = kTaps * kPhases * kSub;
    constexpr double dx = 1.0 / (kPhases * kSub);
    const double half = kTaps / 2.0;
    auto kernel = [&](double x) {
      const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / half) + 0.08 * std::cos(2 * std::numbers::pi * x / half);
      const double a = 2 * kCutoff * x;
      const double sinc = std::abs(a) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
      return 2 * kCutoff * sinc * w;
    };
    std::array<double, kTaps * kPhases + 1> cumulative{};
    double sum = 0, prev = kernel(-half);
    for (int i = 1; i <= n; ++i) {
      const double cur = kernel(-half + i * dx);
      sum += (prev + cur) * dx / 2;
      prev = cur;
      if (i % kSub == 0) cumulative[std::size_t(i / kSub)] = sum;
    }
    for (std::size_t j = 0; j < cumulative.size(); ++j) residual[j] = float(cumulative[j] / sum - 1.0);
    residual[residual.size() - 1] = 0.0f;
  }
};

const StepTable& step_table() {
  static const StepTable table;
  return table;
}

}  // namespace

SpeakerSynth::SpeakerSynth(int sample_rate) : rate_(std::clamp(sample_rate, 8000, 192000)) {
  step_table();  // build the table here, not in the first audio callback
}

Clock SpeakerSynth::position() const { return sample_ * kPitHz / std::uint64_t(rate_); }

bool SpeakerSynth::audible(std::uint32_t divisor) const {
  // kPitHz / divisor below kCutoff * rate
  return double(kPitHz) < kCutoff * rate_ * double(divisor);
}

Clock SpeakerSynth::half_period() const {
  // Square-wave mode: the high half takes the extra clock of an odd count.
  return high_ ? (divisor_ + 1) / 2 : divisor_ / 2;
}

void SpeakerSynth::apply(const SpeakerEvent& e) {
  SpeakerEvent ev = e;
  ev.time = std::max(ev.time, position());
  if (queue_count_ > 0) {
    const SpeakerEvent& last = queue_[(queue_head_ + queue_count_ - 1) & (kQueueSize - 1)];
    ev.time = std::max(ev.time, last.time);  // keep the queue in time order
  }
  if (queue_count_ == kQueueSize) {
    // Full: the newest state replaces the last queued one.
    queue_[(queue_head_ + queue_count_ - 1) & (kQueueSize - 1)] = ev;
    return;
  }
  queue_[(queue_head_ + queue_count_) & (kQueueSize - 1)] = ev;
  ++queue_count_;
}

void SpeakerSynth::step(Clock t, double level) {
  const double h = level - level_;
  level_ = level;
  if (h == 0) return;
  settled_ += h;
  // The step lies between samples n0 - 1 and n0; f = n0 - (its time in samples).
  const std::uint64_t q = t * std::uint64_t(rate_);
  std::uint64_t n0 = q / kPitHz + 1;
  double f = 1.0 - double(q % kPitHz) / double(kPitHz);
  if (n0 < sample_) {  // late: as soon as possible
    n0 = sample_;
    f = 1.0;
  }
  const int offset = int(std::min<std::uint64_t>(n0 - sample_, kRingSize - kTaps));
  const auto& r = step_table().residual;
  const double pf = f * kPhases;
  const int p = std::min(int(pf), kPhases - 1);
  const double w = pf - p;
  for (int k = 0; k < kTaps; ++k) {
    const std::size_t j = std::size_t(k * kPhases + p);
    const double v = r[j] + (r[j + 1] - r[j]) * w;
    ring_[(ring_pos_ + offset + k) & (kRingSize - 1)] += h * v;
  }
}

void SpeakerSynth::start_event(const SpeakerEvent& e) {
  const std::uint32_t d = e.divisor == 0 ? 65536u : e.divisor;
  const bool was_sounding = sounding_;
  on_ = e.on;
  divisor_ = d;
  sounding_ = on_ && audible(d);
  if (!sounding_) {
    step(e.time, 0.0);
    return;
  }
  if (!was_sounding) {
    high_ = true;
    step(e.time, kAmplitude);
  }
  // A new count starts a fresh half cycle from the event; the level holds.
  next_edge_ = e.time + half_period();
}

void SpeakerSynth::render(std::int16_t* out, std::size_t n) {
  const double r = 1.0 - 2 * std::numbers::pi * kHighPassHz / rate_;
  for (std::size_t i = 0; i < n; ++i) {
    // Everything before this sample's time goes in first.
    const std::uint64_t limit = sample_ * kPitHz;  // compare t * rate < limit
    for (;;) {
      const bool have_event = queue_count_ > 0;
      const Clock event_time = have_event ? queue_[queue_head_].time : 0;
      if (sounding_ && next_edge_ * std::uint64_t(rate_) < limit &&
          (!have_event || next_edge_ < event_time)) {
        const Clock t = next_edge_;
        high_ = !high_;
        step(t, high_ ? kAmplitude : -kAmplitude);
        next_edge_ = t + std::max<Clock>(half_period(), 1);
        continue;
      }
      if (have_event && event_time * std::uint64_t(rate_) < limit) {
        const SpeakerEvent e = queue_[queue_head_];
        queue_head_ = (queue_head_ + 1) & (kQueueSize - 1);
        --queue_count_;
        start_event(e);
        continue;
      }
      break;
    }
    const double x = settled_ + ring_[ring_pos_];
    ring_[ring_pos_] = 0;
    ring_pos_ = (ring_pos_ + 1) & (kRingSize - 1);
    ++sample_;
    const double y = x - dc_x_ + r * dc_y_;
    dc_x_ = x;
    dc_y_ = y;
    const double s = std::clamp(std::round(y * 32767.0), -32768.0, 32767.0);
    out[i] = std::int16_t(s);
  }
}

void SpeakerSynth::seek(Clock t) {
  sample_ = (t * std::uint64_t(rate_) + kPitHz - 1) / kPitHz;
  if (sounding_) {
    // Keep the wave going from the new position.
    const Clock now = position();
    if (next_edge_ < now || next_edge_ > now + half_period()) next_edge_ = now + half_period();
  }
}

}  // namespace pc
