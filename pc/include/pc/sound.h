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
  // Appends the next n samples of the stream.
  void render(std::int16_t* out, std::size_t n);
  Clock position() const;  // virtual time of the next sample
  void seek(Clock t);      // move the stream position (e.g. on an underrun)

 private:
  int rate_;
  std::uint64_t sample_ = 0;
  // synthesis state is the implementation's
  double phase_ = 0, level_ = 0, blep_[64] = {};
  int blep_pos_ = 0;
  std::uint16_t divisor_ = 0;
  bool on_ = false;
};

}  // namespace pc
