// The thin hardware layer of the intro: the VGA colour registers, the retrace
// bit, the screen-off bit, the text font plane, the BIOS tick count, timer
// channel 2 and the speaker gate. Each operation is a short, fixed sequence of
// port and memory accesses on the machine attached with attach_machine.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace intro {

// The machine every intro operation works on; intro_main attaches it first.
void attach_machine(pc::Machine& m);
pc::Machine& machine();

// Five (register index, value) pairs: two for the sequencer (3C4h/3C5h), then
// three for the graphics controller (3CEh/3CFh).
using RegisterTable = std::array<std::uint8_t, 10>;

// Opens the text font (plane 2) as plain memory at A000h.
inline constexpr RegisterTable FontAccessRegisters = {0x02, 0x04, 0x04, 0x07, 0x05,
                                                      0x00, 0x06, 0x04, 0x04, 0x02};
// Gives the colour text mode its odd/even addressing at B800h back.
inline constexpr RegisterTable TextModeRegisters = {0x02, 0x03, 0x04, 0x03, 0x05,
                                                    0x10, 0x06, 0x0E, 0x04, 0x00};

inline constexpr std::size_t kFontPlaneBytes = 8192;  // 256 shapes of 32 rows
inline constexpr std::uint32_t kToneClock = 1193180;  // timer input clock as the intro counts it
inline constexpr std::uint16_t kLowestTone = 19;      // lowest frequency whose divisor fits 16 bits

// DAC: `count` entries (1-256; larger counts are cut to 256) from `start`,
// three bytes (red, green, blue) each. A count of 0 only sets the index.
void set_palette(std::uint8_t start, std::uint16_t count, const std::uint8_t* source);
void read_palette(std::uint8_t start, std::uint16_t count, std::uint8_t* destination);

// Returns once the vertical retrace is in progress (at once if it already is).
void wait_retrace();

// Blanks and unblanks the display through the clocking-mode register.
void screen_off();
void screen_on();

// The 32-bit BIOS tick count, both halves read under one interrupt mask.
std::uint32_t read_ticks();

// Waits for (n + 6) * 182 / 1000 changes of the tick count (at least 1).
void delay_hundredths(std::uint16_t n);
// The number of tick changes delay_hundredths(n) waits for.
constexpr std::uint16_t delay_ticks(std::uint16_t n) {
  std::uint32_t m = std::uint32_t(n) + 6;
  if (m > 0xFFFF) m = 0xFFFF;
  return std::uint16_t(m * 182u / 1000u);
}

void speaker_on();
void speaker_off();
// Square wave of `frequency` Hz on timer channel 2. Frequencies below 19 Hz
// (whose divisor does not fit 16 bits) are ignored.
void set_tone(std::uint16_t frequency);

void write_vga_registers(const RegisterTable& table);

// Copy the 8192-byte text font area out of, and back into, plane 2.
void save_font_plane(std::uint8_t* destination);
void load_font_plane(const std::uint8_t* source);

}  // namespace intro
