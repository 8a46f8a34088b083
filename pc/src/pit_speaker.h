// PIT channel 2 and the speaker.
//
//   43h  timer control: bits 7-6 the channel (only 2 is modelled; 0 and 1 keep
//        the BIOS's settings), bits 5-4 access (0 latch, 1 low, 2 high, 3 low
//        then high), bits 3-1 the counting mode
//   42h  channel 2 count (the divisor of kPitHz), read back as latched
//   61h  bit 0 timer 2 gate, bit 1 speaker data; bit 4 reads the memory
//        refresh toggle (every 15 microseconds)
// The speaker sounds kPitHz / divisor when both bits of 61h are set and the
// channel counts a square wave (mode 3). Every change is an event with its time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/host.h"

namespace pc {

class PitSpeaker {
 public:
  static bool owns_port(std::uint16_t port) { return port == 0x42 || port == 0x43 || port == 0x61; }
  std::uint8_t in(std::uint16_t port, Clock now);
  // A write at time `now`; a change of the speaker goes to on_change.
  void out(std::uint16_t port, std::uint8_t value, Clock now);

  SpeakerEvent speaker() const { return speaker_now_; }
  const std::vector<SpeakerEvent>& events() const { return events_; }
  std::function<void(const SpeakerEvent&)> on_change;

 private:
  void control(std::uint8_t v, Clock now);
  void data(std::uint8_t v, Clock now);
  std::uint8_t read_count();
  void update(Clock now);

  std::uint8_t port61_ = 0;
  std::uint8_t mode_ = 0xFF;  // channel 2 counter mode; FFh: never programmed
  std::uint8_t access_ = 0;   // 1 low byte, 2 high byte, 3 low then high
  bool high_next_ = false;
  bool loaded_ = false;
  std::uint8_t low_ = 0;
  std::uint16_t divisor_ = 0;
  bool latched_ = false;
  std::uint16_t latch_ = 0;
  bool read_high_ = false;
  SpeakerEvent speaker_now_{};
  std::vector<SpeakerEvent> events_;  // every change since power-on
};

}  // namespace pc
