// The one-voice speaker music player, run from the timer tick (see music.h).
#include "intro/music.h"

#include "intro/data.h"
#include "intro/hw.h"

namespace intro {

namespace music {
std::uint8_t music_enabled = 0;
// Adding 1 to kNoEvent wraps to 0, so the first call of start_next_event picks event 0.
std::uint16_t event_index = kNoEvent;
std::uint16_t event_count = 0;
// Ticks since the current event began; silence_at and next_event_at are points on this same count.
std::uint16_t tick_count = 0;
std::uint16_t silence_at = 0;
std::uint16_t next_event_at = 0;
std::uint8_t event_octave = 0;
std::uint8_t event_semitone = 0;
std::uint8_t event_cut = 0;
std::uint16_t event_ticks = 0;
}  // namespace music

void reset_music() {
  music::music_enabled = 0;
  music::event_index = kNoEvent;
  music::event_count = music::tick_count = music::silence_at = music::next_event_at = 0;
  music::event_octave = music::event_semitone = music::event_cut = 0;
  music::event_ticks = 0;
}

void init_music() {
  const std::uint16_t count =
      std::uint16_t(data::TuneArea[kTuneEventCountOffset] | (data::TuneArea[kTuneEventCountOffset + 1] << 8));
  // The tune area holds at most this many events; a larger count would read past it.
  music::event_count = count > kMaxTuneEvents ? kMaxTuneEvents : count;
}

void music_tick(pc::Machine&) {
  if (music::music_enabled == 0) {
    speaker_off();
    return;
  }
  // With a duration of 480 and a cut of 2, an event lasts 480 / 48 = 10 ticks: the note sounds
  // until tick 8, then the speaker stays off until tick 10 starts the next event.
  ++music::tick_count;
  if (music::tick_count < music::silence_at) return;
  speaker_off();
  if (music::tick_count < music::next_event_at) return;
  start_next_event();
}

void start_next_event() {
  ++music::event_index;
  if (music::event_index >= music::event_count) music::event_index = 0;
  if (music::event_count == 0) return;

  const std::size_t at = kTuneHeader + std::size_t(music::event_index) * kTuneEventBytes;
  music::event_octave = data::TuneArea[at];
  // High four bits of 1-12 become semitones 0-11. A 0 wraps to 255, which the range test below
  // takes as a rest, like 13-15.
  music::event_semitone = std::uint8_t((data::TuneArea[at + 1] >> 4) - 1);
  music::event_cut = std::uint8_t(data::TuneArea[at + 1] & 0x0F);
  const std::uint16_t duration = std::uint16_t(data::TuneArea[at + 2] | (data::TuneArea[at + 3] << 8));
  music::event_ticks = std::uint16_t(duration / kDurationPerTick);
  music::tick_count = 0;

  // An octave beyond the table plays as a rest; a cut beyond 10 silences the note.
  if (music::event_semitone >= SemitoneRatio.size() || music::event_octave >= OctaveBase.size()) {
    music::silence_at = music::next_event_at = music::event_ticks;
    speaker_off();
    return;
  }
  // Octave 4 with semitone 9 gives 523 * 16817 / 10000 = 879 Hz; the highest pair gives 15803, so
  // the cast to 16 bits loses nothing.
  const std::uint32_t frequency =
      std::uint32_t(OctaveBase[music::event_octave]) * SemitoneRatio[music::event_semitone] / 10000u;
  // The pitch is set before the gate opens, so the note does not begin on the previous pitch.
  set_tone(std::uint16_t(frequency));
  speaker_on();
  const std::uint8_t cut = music::event_cut < SoundingTenths.size() ? music::event_cut : std::uint8_t(SoundingTenths.size() - 1);
  music::silence_at = std::uint16_t(std::uint32_t(music::event_ticks) * SoundingTenths[cut] / 10u);
  music::next_event_at = music::event_ticks;
}

}  // namespace intro
