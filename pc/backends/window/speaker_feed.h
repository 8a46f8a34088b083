// The speaker from the program's thread to the audio callback: speaker events,
// timestamped in virtual time, wait in a small locked queue; the callback
// renders the stream a fixed delay behind the virtual time of "now", applying
// each event at the sample its time falls on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "pc/machine.h"
#include "pc/sound.h"

namespace pc::sdl {

// Samples from stream time `from` until the first sample at or after `to`.
std::size_t samples_until(Clock from, Clock to, int rate);

class SpeakerFeed {
 public:
  static constexpr std::size_t kCapacity = 1024;

  explicit SpeakerFeed(int rate = 48000, Clock delay = kPitHz / 100)
      : rate_(rate), delay_(delay), synth_(rate) {}

  // Program thread. When the queue is full the oldest event goes: every event
  // carries the whole speaker state, so only a change long past is lost.
  void push(const SpeakerEvent& e);

  // Audio thread: the next n samples, for a stream that should stand at
  // `now - delay` (now: virtual time at this moment of the wall clock). The
  // stream jumps there when it is more than `slack` away (start, underrun,
  // a change of pace); otherwise it runs on undisturbed.
  void fill(std::int16_t* out, std::size_t n, Clock now);

  Clock position() const { return synth_.position(); }
  Clock delay() const { return delay_; }
  Clock slack() const { return slack_; }

 private:
  std::size_t take(SpeakerEvent* dst, std::size_t max);

  int rate_;
  Clock delay_;
  Clock slack_ = kPitHz / 40;  // 25 ms
  SpeakerSynth synth_;
  std::mutex mutex_;
  SpeakerEvent queue_[kCapacity];
  std::size_t head_ = 0, size_ = 0;
  SpeakerEvent pending_[kCapacity];  // audio thread only
  std::size_t pending_n_ = 0;
};

}  // namespace pc::sdl
