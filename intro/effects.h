// The opening effects on the DOS text screen, the exit message, the picture
// transitions and palette fades, and the palette cyclers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "intro/data.h"

namespace intro {

// One full palette: the work area of the fades.
namespace effects {
extern std::array<std::uint8_t, kPaletteBytes> PaletteBuffer;
}  // namespace effects
// Scratch: the font effects use its first 8192 bytes, the scroller then
// composes its 34 rows of 320 pixels here.
inline constexpr std::size_t kWorkBufferBytes = 34 * kScreenWidth;
namespace effects {
extern std::array<std::uint8_t, kWorkBufferBytes> WorkBuffer;
}  // namespace effects

using Effect = void (*)();

// Opening effects, run on the text screen before graphics mode.
void no_opening_effect();
void fade_text_palette();
void melt_font_right();
void melt_font_left();
extern const std::array<Effect, kOpeningEffects> OpeningEffectTable;

// The exit message: unscramble (or scramble) in place; write it to row 0.
void toggle_exit_message();
void show_exit_message();

// Picture transitions; the same table serves appearing and closing.
void copy_at_once();
void copy_rows_upward();
void copy_rows_downward();
void copy_columns_leftward();
void copy_columns_rightward();
void copy_rows_inward();
void copy_rows_outward();
void copy_columns_inward();
void copy_columns_outward();
void fade_in_picture();
void fade_out_running();
extern const std::array<Effect, kTransitions> TransitionTable;

void load_picture_palette();
// Sets every picture pixel to colour 0, unless `closing` is the running fade-out.
void clear_picture(std::uint8_t closing);

// Sixteen palette cycler slots as five parallel arrays.
inline constexpr std::size_t kCyclerSlots = 16;
inline constexpr std::uint8_t kCyclerOff = 2;
inline constexpr std::uint8_t kCyclerDown = 1;
struct CyclerSlots {
  std::array<std::uint8_t, kCyclerSlots> first;
  std::array<std::uint8_t, kCyclerSlots> last;
  std::array<std::uint8_t, kCyclerSlots> period;
  std::array<std::uint8_t, kCyclerSlots> mode;
  std::array<std::uint8_t, kCyclerSlots> counter;
};
namespace effects {
extern CyclerSlots CyclerTable;
extern std::array<std::uint8_t, 3> SavedColour;
}  // namespace effects

// Puts the cyclers and work areas back as shipped.
void reset_effects();

// Waits for the retrace, then advances every active cycler slot.
void step_cyclers();
void rotate_down(std::uint8_t slot);
void rotate_up(std::uint8_t slot);

}  // namespace intro
