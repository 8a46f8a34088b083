// The one-voice speaker music player, run from the timer-tick interrupt.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace intro {

inline constexpr std::uint16_t kNoEvent = 0xFFFF;  // event_index before the first event
inline constexpr std::size_t kTuneHeader = 36;
inline constexpr std::size_t kTuneEventCountOffset = 20;
inline constexpr std::size_t kTuneEventBytes = 4;
inline constexpr std::uint16_t kMaxTuneEvents = 2491;
inline constexpr std::uint16_t kDurationPerTick = 48;

inline constexpr std::array<std::uint16_t, 9> OctaveBase = {33, 65, 131, 262, 523, 1047, 2093, 4186, 8372};
inline constexpr std::array<std::uint16_t, 12> SemitoneRatio = {10000, 10594, 11224, 11892, 12599, 13348,
                                                                14142, 14983, 15874, 16817, 17817, 18877};
inline constexpr std::array<std::uint16_t, 11> SoundingTenths = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// Shared between the tick handler and the script's music command.
namespace music {
extern std::uint8_t music_enabled;
extern std::uint16_t event_index;
// The player's own state.
extern std::uint16_t event_count;
extern std::uint16_t tick_count;
extern std::uint16_t silence_at;
extern std::uint16_t next_event_at;
// The current event, decoded.
extern std::uint8_t event_octave;
extern std::uint8_t event_semitone;
extern std::uint8_t event_cut;
extern std::uint16_t event_ticks;
}  // namespace music

// Puts the player state back as shipped (off, before the first event).
void reset_music();
// Copies the event count from the tune header.
void init_music();
// The interrupt 1Ch handler.
void music_tick(pc::Machine& m);
void start_next_event();

}  // namespace intro
