// The intro's tune player on any tune: the input replaces the start of the
// tune area (header with the event count, then 4-byte events; the rest stays
// as shipped) and the player runs from the timer tick for 10000 ticks
// (about 9 minutes). The event position stays inside the tune, a note sounds
// no longer than its event lasts, and the speaker sounds only a tone of the
// player's table.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "intro/data.h"
#include "intro/hw.h"
#include "intro/main.h"
#include "intro/music.h"
#include "pc/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::Machine m;
  intro::attach_machine(m);
  intro::load_program_image();
  std::copy_n(data, std::min(size, intro::kTuneBytes), intro::data::TuneArea.begin());
  intro::init_music();
  intro::music::music_enabled = 1;
  FUZZ_CHECK(intro::music::event_count <= intro::kMaxTuneEvents);
  for (int tick = 0; tick < 10000; ++tick) {
    intro::music_tick(m);
    FUZZ_CHECK(intro::music::event_index == intro::kNoEvent ||
               intro::music::event_index < std::max<std::uint16_t>(intro::music::event_count, 1));
    FUZZ_CHECK(intro::music::silence_at <= intro::music::next_event_at);
    if (m.speaker().on) {
      // The lowest tone of the table is 33 Hz, the highest below 16 kHz.
      const std::uint32_t divisor = m.speaker().divisor == 0 ? 65536u : m.speaker().divisor;
      FUZZ_CHECK(divisor <= pc::kPitHz / 33 + 1 && divisor >= pc::kPitHz / 16000);
    }
  }
  return 0;
}
