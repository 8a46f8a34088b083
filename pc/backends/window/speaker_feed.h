// The speaker from the program's thread to the audio callback: speaker events,
// timestamped in virtual time, wait in a small locked queue; the callback
// renders the stream a fixed delay behind the virtual time of "now", applying
// each event at the sample its time falls on. It also tells when the stream
// has been silent long enough for the device to be shut until the next event.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "pc/machine.h"
#include "pc/sound.h"

namespace pc::sdl {

// Virtual time of `ns` nanoseconds of the wall clock (0 for none or less).
constexpr Clock clocks_of_ns(std::int64_t ns) {
  if (ns <= 0) return 0;
  const auto u = std::uint64_t(ns);
  return (u / 1000000000ull) * kPitHz + (u % 1000000000ull) * kPitHz / 1000000000ull;
}

// Samples from stream time `from` until the first sample at or after `to`.
std::size_t samples_until(Clock from, Clock to, int rate);

class SpeakerFeed {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // A stream that starts again may lag behind its usual place by this much
  // to play the events that came while the device was starting.
  static constexpr Clock kMaxLag = kPitHz / 10;  // 100 ms

  explicit SpeakerFeed(int rate = 48000, Clock delay = kPitHz / 100)
      : rate_(rate), delay_(delay), synth_(rate), idle_after_(std::size_t(rate > 0 ? rate : 1) * 2) {}

  // Program thread. When the queue is full the oldest event goes: every event
  // carries the whole speaker state, so only a change long past is lost.
  void push(const SpeakerEvent& e);

  // Audio thread: the next n samples, for a stream that should stand at
  // `now - delay` (now: virtual time at this moment of the wall clock). The
  // stream jumps there when it is more than `slack` away (start, underrun,
  // a change of pace); otherwise it runs on undisturbed.
  void fill(std::int16_t* out, std::size_t n, Clock now);

  // True when every sample of the last two seconds was exactly 0 and no
  // event waits: the device can stop with no click, as its silence goes on
  // where the stream's left off. Program thread, while fill does not run.
  bool idle();
  // The device is starting again (fill does not run): the next fill starts
  // the stream afresh at its place, or up to kMaxLag earlier at the first
  // waiting event so that the time the device took to start cuts no sound.
  void restart();

  Clock position() const { return synth_.position(); }
  Clock delay() const { return delay_; }
  Clock slack() const { return slack_; }
  Clock lag() const { return lag_; }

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
  std::size_t idle_after_;         // samples of silence before idle()
  std::size_t quiet_run_ = 0;      // audio thread: samples of exact silence up to now
  Clock lag_ = 0;                  // audio thread: how far this stream runs behind its place
  std::atomic<bool> quiet_{false}; // set by fill: quiet_run_ long enough, nothing pending
  std::atomic<bool> restart_{true};
};

}  // namespace pc::sdl
