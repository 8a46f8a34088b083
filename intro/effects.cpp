// The opening effects, the exit message, the picture transitions and fades,
// and the palette cyclers (see effects.h).
#include "intro/effects.h"

#include <cstring>

#include "intro/hw.h"
#include "intro/scroller.h"

namespace intro {

namespace effects {
// Scratch for the fades: each step fills it from the DAC again, so nothing in it has to last
// between steps.
std::array<std::uint8_t, kPaletteBytes> PaletteBuffer{};
std::array<std::uint8_t, kWorkBufferBytes> WorkBuffer{};
}  // namespace effects

namespace {

constexpr std::uint16_t kScreenSegment = 0xA000;
constexpr std::uint16_t kTextSegment = 0xB800;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacData = 0x3C9;
// A DAC component is 6 bits, 0 to 63, so 64 steps of 1 take any colour to black or up to its
// target.
constexpr int kFadeSteps = 64;
// A glyph row is one byte, so eight shifts by one bit empty it.
constexpr int kMeltSteps = 8;
constexpr std::uint16_t kMeltDelay = 10;
constexpr std::uint8_t kExitAttribute = 0x07;

// The end of every step of the gradual copy patterns: cyclers, then a retrace.
void end_copy_step() {
  // step_cyclers waits for a retrace itself, so each copy step spans two waits.
  step_cyclers();
  wait_retrace();
}

void copy_row(std::size_t y) {
  // The same offset serves the picture and video memory. It fits 16 bits: the last row starts at
  // 199 * 320 = 63680.
  const std::uint16_t off = std::uint16_t(y * kScreenWidth);
  machine().write_block(kScreenSegment, off, picture_pixels() + off, kScreenWidth);
}

void copy_column(std::size_t x) {
  pc::Machine& m = machine();
  const std::uint8_t* pixels = picture_pixels();
  for (std::size_t y = 0; y < kScreenHeight; ++y) {
    const std::size_t off = y * kScreenWidth + x;
    m.write8(kScreenSegment, std::uint16_t(off), pixels[off]);
  }
}

void copy_column_pair(std::size_t left, std::size_t right) {
  pc::Machine& m = machine();
  const std::uint8_t* pixels = picture_pixels();
  for (std::size_t y = 0; y < kScreenHeight; ++y) {
    const std::size_t row = y * kScreenWidth;
    m.write8(kScreenSegment, std::uint16_t(row + left), pixels[row + left]);
    m.write8(kScreenSegment, std::uint16_t(row + right), pixels[row + right]);
  }
}

// One step of a fade to black: every non-zero DAC byte loses 1.
void fade_down_step() {
  // Read back from the DAC at each step, so the fade starts from whatever colours are showing and
  // also dims those changed between steps.
  read_palette(0, 256, effects::PaletteBuffer.data());
  for (std::uint8_t& b : effects::PaletteBuffer)
    if (b != 0) --b;
  wait_retrace();
  set_palette(0, 256, effects::PaletteBuffer.data());
}

void melt_font(bool rightward) {
  std::uint8_t* font = effects::WorkBuffer.data();
  for (int step = 0; step < kMeltSteps; ++step) {
    // The plane is read back at each step, so the shifts add up.
    save_font_plane(font);
    // Each byte shifts alone, and the bit pushed out is lost: 81h becomes 40h rightward, 02h
    // leftward.
    for (std::size_t i = 0; i < kFontPlaneBytes; ++i)
      font[i] = rightward ? std::uint8_t(font[i] >> 1) : std::uint8_t(font[i] << 1);
    delay_hundredths(kMeltDelay);
    load_font_plane(font);
  }
  // Every opening effect ends with this one toggle, which makes the message readable for
  // show_exit_message.
  toggle_exit_message();
}

// One DAC entry, read or written under the interrupt mask.
void read_entry_masked(std::uint8_t index, std::uint8_t* rgb) {
  pc::Machine& m = machine();
  // The index and the three data bytes form one sequence; an interrupt handler using the DAC in
  // between would upset it. The closing sti enables interrupts whatever their state was before.
  m.cli();
  m.out(kDacReadIndex, index);
  for (int c = 0; c < 3; ++c) rgb[c] = m.in(kDacData);
  m.sti();
}

void write_entry_masked(std::uint8_t index, const std::uint8_t* rgb) {
  pc::Machine& m = machine();
  m.cli();
  m.out(kDacWriteIndex, index);
  for (int c = 0; c < 3; ++c) m.out(kDacData, rgb[c]);
  m.sti();
}

// Entry `from` moves to entry `to`, read and written under one mask.
void move_entry_masked(std::uint8_t from, std::uint8_t to) {
  pc::Machine& m = machine();
  std::uint8_t rgb[3];
  m.cli();
  m.out(kDacReadIndex, from);
  // All three components are read before the write index is set, because setting it moves the DAC
  // on to another entry.
  for (std::uint8_t& c : rgb) c = m.in(kDacData);
  m.out(kDacWriteIndex, to);
  for (std::uint8_t c : rgb) m.out(kDacData, c);
  m.sti();
}

}  // namespace

// ---- opening effects and exit message ------------------------------------

void no_opening_effect() { toggle_exit_message(); }

void fade_text_palette() {
  for (int step = 0; step < kFadeSteps; ++step) fade_down_step();
  toggle_exit_message();
}

void melt_font_right() { melt_font(true); }

void melt_font_left() { melt_font(false); }

// The effect setting indexes this table directly, so the order is part of its meaning: the
// built-in value 1 picks fade_text_palette.
const std::array<Effect, kOpeningEffects> OpeningEffectTable = {no_opening_effect, fade_text_palette,
                                                                melt_font_right, melt_font_left};

void toggle_exit_message() {
  // A second call scrambles the message again, so it must run an odd number of times between
  // load_data and show_exit_message.
  for (std::uint8_t& b : data::ExitMessage) b = std::uint8_t(b ^ kExitMessageKey);
}

void show_exit_message() {
  pc::Machine& m = machine();
  for (std::size_t j = 0; j < kExitMessageLength; ++j) {
    // A text cell is two bytes, character then attribute; the 64 cells fill bytes 0 to 127 from
    // the top left corner.
    m.write8(kTextSegment, std::uint16_t(2 * j), data::ExitMessage[j]);
    m.write8(kTextSegment, std::uint16_t(2 * j + 1), kExitAttribute);
  }
}

// ---- picture and transitions ---------------------------------------------

void load_picture_palette() { set_palette(0, 256, picture_palette()); }

void clear_picture(std::uint8_t closing) {
  // The running fade-out still draws the scroller while it dims, so the pixels stay. For the other
  // closings the blanked pixels turn a copy pattern into a wipe to colour 0.
  if (closing == kRunningFadeOut) return;
  std::memset(picture_pixels(), 0, kPixelBytes);
}

void copy_at_once() {
  // Off during the copy, so that no half-copied picture shows.
  screen_off();
  machine().write_block(kScreenSegment, 0, picture_pixels(), kPixelBytes);
  screen_on();
}

void copy_rows_upward() {
  for (std::size_t k = 0; k < kScreenHeight; ++k) {
    copy_row(kScreenHeight - 1 - k);
    end_copy_step();
  }
}

void copy_rows_downward() {
  for (std::size_t k = 0; k < kScreenHeight; ++k) {
    copy_row(k);
    end_copy_step();
  }
}

void copy_columns_leftward() {
  for (std::size_t k = 0; k < kScreenWidth; ++k) {
    copy_column(kScreenWidth - 1 - k);
    end_copy_step();
  }
}

void copy_columns_rightward() {
  for (std::size_t k = 0; k < kScreenWidth; ++k) {
    copy_column(k);
    end_copy_step();
  }
}

void copy_rows_inward() {
  // Pairs run from rows 0 and 199 to rows 99 and 100, so half the height covers every row once.
  for (std::size_t k = 0; k < kScreenHeight / 2; ++k) {
    copy_row(k);
    copy_row(kScreenHeight - 1 - k);
    end_copy_step();
  }
}

void copy_rows_outward() {
  // Starts at the middle rows 99 and 100 and ends at 0 and 199.
  for (std::size_t k = 0; k < kScreenHeight / 2; ++k) {
    copy_row(kScreenHeight / 2 - 1 - k);
    copy_row(kScreenHeight / 2 + k);
    end_copy_step();
  }
}

void copy_columns_inward() {
  for (std::size_t k = 0; k < kScreenWidth / 2; ++k) {
    copy_column_pair(k, kScreenWidth - 1 - k);
    end_copy_step();
  }
}

void copy_columns_outward() {
  for (std::size_t k = 0; k < kScreenWidth / 2; ++k) {
    copy_column_pair(kScreenWidth / 2 - 1 - k, kScreenWidth / 2 + k);
    end_copy_step();
  }
}

void fade_in_picture() {
  pc::Machine& m = machine();
  m.cli();
  m.out(kDacWriteIndex, 0);
  // The DAC moves to the next entry after three bytes, so one index and 768 writes blacken all 256
  // entries. This comes before the pixels are written, which keeps them unseen until the fade.
  for (std::size_t i = 0; i < kPaletteBytes; ++i) m.out(kDacData, 0);
  m.sti();
  m.write_block(kScreenSegment, 0, picture_pixels(), kPixelBytes);
  const std::uint8_t* target = picture_palette();
  for (int step = 0; step < kFadeSteps; ++step) {
    read_palette(0, 256, effects::PaletteBuffer.data());
    // A component climbs from 0 by 1 a step and stops on its target: one of 40 arrives at step 40
    // and holds for the last 24.
    for (std::size_t i = 0; i < kPaletteBytes; ++i)
      if (effects::PaletteBuffer[i] != target[i]) ++effects::PaletteBuffer[i];
    wait_retrace();
    wait_retrace();
    set_palette(0, 256, effects::PaletteBuffer.data());
  }
}

void fade_out_running() {
  for (int step = 1; step <= kFadeSteps; ++step) {
    fade_down_step();
    // After the last step the screen is black, so the scroller and cyclers are not advanced again;
    // they run 63 times in all.
    if (step == kFadeSteps) break;
    step_cyclers();
    advance_scroller();
    bounce_band();
    compose_band();
  }
}

// Indexed by the transition settings; fade_out_running must stay at index 10, the value of
// kRunningFadeOut that clear_picture tests.
const std::array<Effect, kTransitions> TransitionTable = {
    copy_at_once,          copy_rows_upward,  copy_rows_downward, copy_columns_leftward,
    copy_columns_rightward, copy_rows_inward, copy_rows_outward,  copy_columns_inward,
    copy_columns_outward,   fade_in_picture,  fade_out_running};

// ---- palette cycling -----------------------------------------------------

namespace {
// Every range is entry 21 alone, so the rotations return at once and no colour changes until a
// slot gets a wider range.
constexpr CyclerSlots kShippedCyclers = {
    .first = {21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21},
    .last = {21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21},
    .period = {21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21},
    .mode = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    .counter = {},
};
}  // namespace

namespace effects {
CyclerSlots CyclerTable = kShippedCyclers;
std::array<std::uint8_t, 3> SavedColour{};
}  // namespace effects

void reset_effects() {
  effects::CyclerTable = kShippedCyclers;
  effects::SavedColour = {};
  effects::PaletteBuffer = {};
  effects::WorkBuffer = {};
}

void step_cyclers() {
  // Waiting even when all slots are off gives callers a steady pace of at least one retrace a
  // call.
  wait_retrace();
  for (std::uint8_t slot = 0; slot < kCyclerSlots; ++slot) {
    if (effects::CyclerTable.mode[slot] == kCyclerOff) continue;
    ++effects::CyclerTable.counter[slot];
    // Counted before the test, so period 21 rotates on every 21st call, and periods 0 and 1 on
    // each call. With >= a period shortened below the current count takes effect on the next call.
    if (effects::CyclerTable.counter[slot] >= effects::CyclerTable.period[slot]) {
      effects::CyclerTable.counter[slot] = 0;
      if (effects::CyclerTable.mode[slot] == kCyclerDown)
        rotate_down(slot);
      else
        rotate_up(slot);
    }
  }
}

// A range of one entry has nothing to rotate.
void rotate_down(std::uint8_t slot) {
  const std::uint8_t first = effects::CyclerTable.first[slot % kCyclerSlots];
  const std::uint8_t last = effects::CyclerTable.last[slot % kCyclerSlots];
  // Needed for the loop below too: with equal ends it would go round all 256 entries before
  // stopping.
  if (first == last) return;
  // Saved first, because the first move overwrites it. Entries 32 to 34 holding A, B, C end as B,
  // C, A.
  read_entry_masked(first, effects::SavedColour.data());
  std::uint8_t i = first;
  do {
    // The 8-bit index wraps from 255 to 0, so the loop ends even when first is above last.
    ++i;
    move_entry_masked(i, std::uint8_t(i - 1));
  } while (i != last);
  write_entry_masked(last, effects::SavedColour.data());
}

void rotate_up(std::uint8_t slot) {
  const std::uint8_t first = effects::CyclerTable.first[slot % kCyclerSlots];
  const std::uint8_t last = effects::CyclerTable.last[slot % kCyclerSlots];
  if (first == last) return;
  // Mirror of rotate_down: the last entry is saved and the moves go from the top down, so none is
  // overwritten before it is read. A, B, C end as C, A, B.
  read_entry_masked(last, effects::SavedColour.data());
  std::uint8_t i = last;
  do {
    --i;
    move_entry_masked(i, std::uint8_t(i + 1));
  } while (i != first);
  write_entry_masked(first, effects::SavedColour.data());
}

}  // namespace intro
