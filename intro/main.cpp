// The intro's main routine and the loading of its program image.
#include "intro/main.h"

#include "intro/data.h"
#include "intro/effects.h"
#include "intro/hw.h"
#include "intro/music.h"
#include "intro/parts.h"
#include "intro/scroller.h"

namespace intro {

namespace {

constexpr std::uint8_t kTimerTickVector = 0x1C;
constexpr std::uint8_t kGraphicsMode = 0x13;
constexpr std::uint8_t kTextMode = 0x03;
constexpr std::uint8_t kCarriageReturn = 0x0D;

// The interrupt 1Ch handler that was installed when the intro started.
pc::InterruptHandler SavedTimerVector = nullptr;

void run_frame() {
  step_cyclers();
  advance_scroller();
  bounce_band();
  compose_band();
}

}  // namespace

// Every run starts from the data as shipped, as a fresh load of the program would.
void load_program_image() {
  load_data();
  reset_effects();
  reset_scroller();
  reset_music();
  // A replaced tune plays from the start when the script never switches the music.
  if (replaced_parts().tune && !script_controls_music()) music::music_enabled = 1;
  SavedTimerVector = nullptr;
}

int intro_main(pc::Machine& m) {
  attach_machine(m);
  load_program_image();

  const EffectSettingValues settings = effect_settings();

  // Start-up.
  OpeningEffectTable[settings.opening]();
  m.int10_set_mode(kGraphicsMode);
  init_music();
  SavedTimerVector = m.dos_get_vector(kTimerTickVector);
  m.dos_set_vector(kTimerTickVector, music_tick);
  load_picture_palette();
  TransitionTable[settings.appear]();
  select_font();

  // Frame loop: the key test follows a whole frame, so one frame is always drawn.
  do {
    run_frame();
  } while (!m.int16_key_waiting());

  // Shutdown.
  m.int16_read_key();
  clear_picture(settings.closing);
  TransitionTable[settings.closing]();
  m.dos_set_vector(kTimerTickVector, SavedTimerVector);
  speaker_off();
  m.int10_set_mode(kTextMode);
  show_exit_message();
  m.dos_write_char(kCarriageReturn);
  m.dos_exit(0);
}

}  // namespace intro
