// PIT channel 2 and the speaker (see pit_speaker.h).
#include "pit_speaker.h"

namespace pc {

std::uint8_t PitSpeaker::in(std::uint16_t port, Clock now) {
  switch (port) {
    case 0x42: return read_count();
    case 0x61: return std::uint8_t((port61_ & 0xEF) | (((now / 18) & 1) << 4));
    default: return 0xFF;
  }
}

void PitSpeaker::out(std::uint16_t port, std::uint8_t value, Clock now) {
  switch (port) {
    case 0x43: control(value, now); break;
    case 0x42: data(value, now); break;
    case 0x61:
      port61_ = value;
      update(now);
      break;
    default: break;
  }
}

void PitSpeaker::update(Clock now) {
  bool on = (port61_ & 3) == 3 && loaded_ && mode_ == 3;
  if (on == speaker_now_.on && (!on || divisor_ == speaker_now_.divisor)) return;
  speaker_now_ = SpeakerEvent{now, divisor_, on};
  events_.push_back(speaker_now_);
  if (on_change) on_change(speaker_now_);
}

void PitSpeaker::control(std::uint8_t v, Clock now) {
  if ((v >> 6) != 2) return;  // channels 0 and 1 keep the BIOS's settings
  std::uint8_t access = (v >> 4) & 3;
  if (access == 0) {  // latch the count for reading
    latched_ = true;
    latch_ = divisor_;
    read_high_ = false;
    return;
  }
  std::uint8_t mode = (v >> 1) & 7;
  if (mode >= 6) mode = std::uint8_t(mode - 4);
  access_ = access;
  high_next_ = false;
  read_high_ = false;
  if (mode != mode_ || mode != 3) {
    // A new counting mode stops the count until a new one is written; in
    // mode 3 the running square wave carries on until then.
    mode_ = mode;
    loaded_ = false;
    update(now);
  }
}

void PitSpeaker::data(std::uint8_t v, Clock now) {
  switch (access_) {
    case 1: divisor_ = v; break;
    case 2: divisor_ = std::uint16_t(v << 8); break;
    case 3:
      if (!high_next_) {
        low_ = v;
        high_next_ = true;
        return;
      }
      high_next_ = false;
      divisor_ = std::uint16_t(low_ | v << 8);
      break;
    default: return;
  }
  loaded_ = true;
  update(now);
}

std::uint8_t PitSpeaker::read_count() {
  std::uint16_t value = latched_ ? latch_ : divisor_;
  std::uint8_t out;
  if (access_ == 2 || (access_ == 3 && read_high_)) {
    out = std::uint8_t(value >> 8);
  } else {
    out = std::uint8_t(value);
  }
  if (access_ == 3) {
    read_high_ = !read_high_;
    if (!read_high_) latched_ = false;
  } else {
    latched_ = false;
  }
  return out;
}

}  // namespace pc
