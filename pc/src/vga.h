// VGA: the display adapter's registers and video memory.
//
//   3C4h/3C5h  sequencer index/data (00h-07h): 02h map mask, 04h memory mode
//              (bit 3 chain-4, bit 2 clear: odd/even), 01h bit 5 screen off
//   3CEh/3CFh  graphics controller index/data (00h-08h): 04h read map,
//              05h bit 4 odd/even read, 06h bits 2-3 the memory window
//   3C7h/3C8h  DAC read/write index; 3C9h the red, green, blue of an entry in turn
//   3D4h/3D5h  CRTC index/data (00h-18h): 0Ah bit 5 cursor off, 0Eh/0Fh cursor address
//   3DAh       input status 1: bits 0 and 3 set during the vertical retrace
// The window A000h-BFFFh maps CPU addresses to the four planes as VgaState
// describes. The state the renderer reads is VgaState; the BIOS programs it
// as the adapter's ROM would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/host.h"

namespace pc {

class Vga {
 public:
  VgaState& state() { return state_; }
  const VgaState& state() const { return state_; }

  // Whether the port belongs to the adapter.
  static bool owns_port(std::uint16_t port) {
    return (port >= 0x3C4 && port <= 0x3CF) || port == 0x3D4 || port == 0x3D5 || port == 0x3DA;
  }
  // A read at time `now`; `changed` is set when the read itself changed state
  // (the DAC read index moves on).
  std::uint8_t in(std::uint16_t port, Clock now, bool& changed);
  void out(std::uint16_t port, std::uint8_t value);
  // Port 3DAh at `now`.
  static std::uint8_t input_status(Clock now);

  // CPU access to the window A000h-BFFFh (linear addresses).
  std::uint8_t cpu_read(std::uint32_t lin) const;
  void cpu_write(std::uint32_t lin, std::uint8_t v);
  void cpu_read_run(std::uint32_t lin, std::uint8_t* dst, std::size_t len) const;
  void cpu_write_run(std::uint32_t lin, const std::uint8_t* src, std::size_t len);

  // The CRTC as the BIOS leaves it at a mode set.
  void reset_crtc();

 private:
  void window(std::uint32_t& base, std::uint32_t& size) const;
  bool chain4() const { return (state_.seq[4] & 0x08) != 0; }
  bool odd_even_write() const { return (state_.seq[4] & 0x04) == 0; }
  bool odd_even_read() const { return (state_.gc[5] & 0x10) != 0; }
  std::uint8_t plane_read(std::uint32_t o) const;
  void plane_write(std::uint32_t o, std::uint8_t value);

  VgaState state_;
};

}  // namespace pc
