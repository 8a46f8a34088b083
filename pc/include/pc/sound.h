// The speaker as sound: a band-limited square wave rendered from speaker
// events, for the window's audio and for WAV files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

class SpeakerSynth {
 public:
  explicit SpeakerSynth(int sample_rate = 48000);
  // Sample i of the stream covers virtual time i * kPitHz / sample_rate.
  // Events are applied in time order; an event earlier than the stream
  // position takes effect at once.
  void apply(const SpeakerEvent& e);
  // Appends the next n samples of the stream. Allocation-free and bounded in
  // time, for an audio callback; apply() and render() must not run at the same
  // time (the caller hands events over between callbacks).
  void render(std::int16_t* out, std::size_t n);
  Clock position() const;  // virtual time of the next sample
  void seek(Clock t);      // move the stream position (e.g. on an underrun)

 private:
  static constexpr int kQueueSize = 512;  // pending events; a power of two
  static constexpr int kRingSize = 128;   // band-limited step tails; a power of two

  void start_event(const SpeakerEvent& e);
  void step(Clock t, double level);   // move the level at time t, band-limited
  Clock half_period() const;          // length of the current half of the wave
  bool audible(std::uint32_t divisor) const;

  int rate_;
  std::uint64_t sample_ = 0;  // index of the next output sample
  // The wave: speaker gate, divisor (1-65536), whether the tone is within the
  // band, the naive level and the time of its next edge.
  bool on_ = false;
  bool sounding_ = false;
  bool high_ = false;
  std::uint32_t divisor_ = 65536;
  double level_ = 0;
  Clock next_edge_ = 0;
  // Output = settled level + tails of recent steps (ring indexed from ring_pos_).
  double settled_ = 0;
  double ring_[kRingSize] = {};
  int ring_pos_ = 0;
  // DC blocker state.
  double dc_x_ = 0, dc_y_ = 0;
  // Events not yet reached by the stream, oldest first.
  SpeakerEvent queue_[kQueueSize] = {};
  int queue_head_ = 0, queue_count_ = 0;
};

}  // namespace pc
