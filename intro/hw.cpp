// The intro's hardware layer: each operation as its fixed port and memory
// accesses (see hw.h).
#include "intro/hw.h"

namespace intro {

namespace {

// Borrowed, not owned, and null until attach_machine runs; machine() dereferences it without a
// test, so attaching must come first.
pc::Machine* hw_machine = nullptr;

constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kRetraceBit = 0x08;
constexpr std::uint16_t kSeqIndex = 0x3C4;
constexpr std::uint16_t kSeqData = 0x3C5;
constexpr std::uint16_t kGcIndex = 0x3CE;
constexpr std::uint16_t kGcData = 0x3CF;
constexpr std::uint8_t kClockingMode = 0x01;
constexpr std::uint8_t kScreenOffBit = 0x20;
constexpr std::uint16_t kPitControl = 0x43;
constexpr std::uint16_t kPitChannel2 = 0x42;
constexpr std::uint16_t kSpeakerPort = 0x61;
constexpr std::uint8_t kSpeakerBits = 0x03;  // timer 2 gate, speaker data
constexpr std::uint16_t kBiosData = 0x40;
constexpr std::uint16_t kTickLow = 0x6C;
constexpr std::uint16_t kTickHigh = 0x6E;
constexpr std::uint16_t kFontSegment = 0xA000;

std::uint16_t clamp_entries(std::uint16_t count) { return count > 256 ? std::uint16_t(256) : count; }

}  // namespace

void attach_machine(pc::Machine& m) { hw_machine = &m; }

pc::Machine& machine() { return *hw_machine; }

void set_palette(std::uint8_t start, std::uint16_t count, const std::uint8_t* source) {
  pc::Machine& m = machine();
  m.out(kDacWriteIndex, start);
  // The DAC moves to its next entry after every third data byte, so one index write serves the
  // whole block: 16 entries are 48 bytes in a row.
  const std::size_t bytes = std::size_t(clamp_entries(count)) * 3;
  for (std::size_t i = 0; i < bytes; ++i) m.out(kDacData, source[i]);
}

void read_palette(std::uint8_t start, std::uint16_t count, std::uint8_t* destination) {
  pc::Machine& m = machine();
  m.out(kDacReadIndex, start);
  const std::size_t bytes = std::size_t(clamp_entries(count)) * 3;
  for (std::size_t i = 0; i < bytes; ++i) destination[i] = m.in(kDacData);
}

void wait_retrace() {
  pc::Machine& m = machine();
  while ((m.in(kInputStatus) & kRetraceBit) == 0) {
  }
}

void screen_off() {
  pc::Machine& m = machine();
  m.out(kSeqIndex, kClockingMode);
  // Read, change, write back: the register's other bits also shape the display timing and must
  // stay as they are.
  const std::uint8_t v = m.in(kSeqData);
  m.out(kSeqData, std::uint8_t(v | kScreenOffBit));
}

void screen_on() {
  pc::Machine& m = machine();
  m.out(kSeqIndex, kClockingMode);
  const std::uint8_t v = m.in(kSeqData);
  m.out(kSeqData, std::uint8_t(v & ~kScreenOffBit));
}

std::uint32_t read_ticks() {
  pc::Machine& m = machine();
  // A tick between the two reads could carry into the high half: low FFFFh, then high 1, would
  // give 1FFFFh around a true count of 10000h. Interrupts are enabled on return, whatever their
  // state on entry.
  m.cli();
  const std::uint16_t low = m.read16(kBiosData, kTickLow);
  const std::uint16_t high = m.read16(kBiosData, kTickHigh);
  m.sti();
  return (std::uint32_t(high) << 16) | low;
}

void delay_hundredths(std::uint16_t n) {
  const std::uint16_t t = delay_ticks(n);
  std::uint32_t r = read_ticks();
  // For n = 100, t is 106 * 182 / 1000 = 19. The wait starts somewhere inside a tick, so the first
  // change can come early. Any difference counts, even a return to 0.
  for (std::uint16_t i = 0; i < t; ++i) {
    std::uint32_t now = read_ticks();
    while (now == r) now = read_ticks();
    r = now;
  }
}

void speaker_on() {
  pc::Machine& m = machine();
  m.out(kSpeakerPort, std::uint8_t(m.in(kSpeakerPort) | kSpeakerBits));
}

void speaker_off() {
  pc::Machine& m = machine();
  m.out(kSpeakerPort, std::uint8_t(m.in(kSpeakerPort) & ~kSpeakerBits));
}

void set_tone(std::uint16_t frequency) {
  // Also keeps 0 away from the division. 1193180 / 19 = 62798 fits 16 bits, 1193180 / 18 = 66287
  // does not.
  if (frequency < kLowestTone) return;
  const std::uint16_t divisor = std::uint16_t(kToneClock / frequency);
  pc::Machine& m = machine();
  // The control byte announces the low byte first, then the high one, so the order of the next two
  // writes is fixed: 440 Hz gives 2711 (0A97h), sent as 97h, 0Ah.
  m.out(kPitControl, 0xB6);
  m.out(kPitChannel2, std::uint8_t(divisor & 0xFF));
  m.out(kPitChannel2, std::uint8_t(divisor >> 8));
}

void write_vga_registers(const RegisterTable& table) {
  pc::Machine& m = machine();
  for (std::size_t pair = 0; pair < 2; ++pair) {
    m.out(kSeqIndex, table[2 * pair]);
    m.out(kSeqData, table[2 * pair + 1]);
  }
  for (std::size_t pair = 2; pair < 5; ++pair) {
    m.out(kGcIndex, table[2 * pair]);
    m.out(kGcData, table[2 * pair + 1]);
  }
}

// Leaves the text-mode values in the registers rather than what was there before, so it suits text
// mode only.
void save_font_plane(std::uint8_t* destination) {
  write_vga_registers(FontAccessRegisters);
  machine().read_block(kFontSegment, 0, destination, kFontPlaneBytes);
  write_vga_registers(TextModeRegisters);
}

void load_font_plane(const std::uint8_t* source) {
  write_vga_registers(FontAccessRegisters);
  machine().write_block(kFontSegment, 0, source, kFontPlaneBytes);
  write_vga_registers(TextModeRegisters);
}

}  // namespace intro
