// The intro's scroll script on any bytes, through the frame loop with the
// music on the timer tick: its commands set the scroller's style (band,
// colours, font, steps, bounce), the palette cyclers and the music. Input: one
// byte for the number of frames to run (64 + the byte), then the script (as
// much as the script area holds; the rest of the area is zero). Every frame
// ends (a long wait at the time limit), the band drawn writes only its rows of
// the picture, and the script and tune positions and the palette stay in
// range.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "intro/data.h"
#include "intro/effects.h"
#include "intro/hw.h"
#include "intro/main.h"
#include "intro/music.h"
#include "intro/scroller.h"
#include "pc/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int frames = 64 + data[0];
  ++data;
  --size;

  pc::Machine m;
  intro::attach_machine(m);
  intro::load_program_image();
  // Waits of the script ("[Sw N]", up to 655 s each) end at ten virtual minutes.
  m.set_time_limit(pc::Clock(pc::kPitHz) * 600);
  m.int10_set_mode(0x13);
  m.dos_set_vector(0x1C, intro::music_tick);
  intro::init_music();
  intro::data::ScrollScript.fill(0);
  std::copy_n(data, std::min(size, intro::kScriptBytes), intro::data::ScrollScript.begin());
  intro::scroller::script_cursor = -1;
  intro::select_font();

  auto& vram = m.vga().vram;
  std::vector<std::uint8_t> before(vram.size());
  for (int frame = 0; frame < frames; ++frame) {
    // The band is drawn on every fourth frame only (drawing is most of the
    // cost), so that a run reads four times as much of the script.
    const bool draw = frame % 4 == 3 || frame == frames - 1;
    try {
      intro::step_cyclers();
      intro::advance_scroller();
      intro::bounce_band();
      if (draw) {
        std::copy(vram.begin(), vram.end(), before.begin());
        intro::compose_band();
      }
    } catch (const pc::TimeLimitReached&) {
      break;
    }
    if (draw) {
      // Mode 13h pixels are vram[0, 64000); only the band's 34 rows change.
      const std::size_t top = std::min<std::size_t>(intro::scroller::band_row, intro::kScreenHeight - intro::kBandRows);
      const auto band_begin = std::ptrdiff_t(top * intro::kScreenWidth);
      const auto band_end = std::ptrdiff_t((top + intro::kBandRows) * intro::kScreenWidth);
      FUZZ_CHECK(std::equal(vram.begin(), vram.begin() + band_begin, before.begin()));
      FUZZ_CHECK(std::equal(vram.begin() + band_end, vram.end(), before.begin() + band_end));
    }
    FUZZ_CHECK(intro::scroller::script_cursor >= -1 && intro::scroller::script_cursor < std::int16_t(intro::kScriptBytes));
    FUZZ_CHECK(intro::music::event_count <= intro::kMaxTuneEvents);
    FUZZ_CHECK(intro::music::event_index == intro::kNoEvent ||
               intro::music::event_index < std::max<std::uint16_t>(intro::music::event_count, 1));
    for (const auto& entry : m.vga().dac)
      for (std::uint8_t c : entry) FUZZ_CHECK(c <= 63);
  }
  return 0;
}
