// The one-voice speaker music player, run from the timer tick (see music.h).
#include "intro/music.h"

#include "intro/data.h"
#include "intro/hw.h"

namespace intro {

std::uint8_t music_enabled = 0;
std::uint16_t event_index = kNoEvent;
std::uint16_t event_count = 0;
std::uint16_t tick_count = 0;
std::uint16_t silence_at = 0;
std::uint16_t next_event_at = 0;
std::uint8_t event_octave = 0;
std::uint8_t event_semitone = 0;
std::uint8_t event_cut = 0;
std::uint16_t event_ticks = 0;

void reset_music() {
  music_enabled = 0;
  event_index = kNoEvent;
  event_count = tick_count = silence_at = next_event_at = 0;
  event_octave = event_semitone = event_cut = 0;
  event_ticks = 0;
}

void init_music() {
  const std::uint16_t count =
      std::uint16_t(TuneArea[kTuneEventCountOffset] | (TuneArea[kTuneEventCountOffset + 1] << 8));
  // The tune area holds at most this many events; a larger count would read past it.
  event_count = count > kMaxTuneEvents ? kMaxTuneEvents : count;
}

void music_tick(pc::Machine&) {
  if (music_enabled == 0) {
    speaker_off();
    return;
  }
  ++tick_count;
  if (tick_count < silence_at) return;
  speaker_off();
  if (tick_count < next_event_at) return;
  start_next_event();
}

void start_next_event() {
  ++event_index;
  if (event_index >= event_count) event_index = 0;
  if (event_count == 0) return;

  const std::size_t at = kTuneHeader + std::size_t(event_index) * kTuneEventBytes;
  event_octave = TuneArea[at];
  event_semitone = std::uint8_t((TuneArea[at + 1] >> 4) - 1);
  event_cut = std::uint8_t(TuneArea[at + 1] & 0x0F);
  const std::uint16_t duration = std::uint16_t(TuneArea[at + 2] | (TuneArea[at + 3] << 8));
  event_ticks = std::uint16_t(duration / kDurationPerTick);
  tick_count = 0;

  // An octave beyond the table plays as a rest; a cut beyond 10 silences the note.
  if (event_semitone >= SemitoneRatio.size() || event_octave >= OctaveBase.size()) {
    silence_at = next_event_at = event_ticks;
    speaker_off();
    return;
  }
  const std::uint32_t frequency =
      std::uint32_t(OctaveBase[event_octave]) * SemitoneRatio[event_semitone] / 10000u;
  set_tone(std::uint16_t(frequency));
  speaker_on();
  const std::uint8_t cut = event_cut < SoundingTenths.size() ? event_cut : std::uint8_t(SoundingTenths.size() - 1);
  silence_at = std::uint16_t(std::uint32_t(event_ticks) * SoundingTenths[cut] / 10u);
  next_event_at = event_ticks;
}

}  // namespace intro
