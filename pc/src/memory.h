// Memory: the 1 MiB real-mode address space.
//
//   00000-9FFFF  RAM (640 KiB); the BIOS data area at 0040:0000 (names in bda::)
//   A0000-BFFFF  the VGA window the graphics controller selects (Vga maps it)
//   C0000-C7FFF  video BIOS ROM: signature 55h AAh, size, then the three fonts
//   the rest     reads FFh, ignores writes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pc/program.h"

namespace pc {

class Vga;

// BIOS data area, as linear addresses.
namespace bda {
inline constexpr std::uint32_t kBase = 0x400;
inline constexpr std::uint32_t kEquipment = kBase + 0x10;
inline constexpr std::uint32_t kMemorySize = kBase + 0x13;
inline constexpr std::uint32_t kKbdHead = kBase + 0x1A;
inline constexpr std::uint32_t kKbdTail = kBase + 0x1C;
inline constexpr std::uint16_t kKbdStart = 0x1E, kKbdEnd = 0x3E;  // offsets in segment 0040h
inline constexpr std::uint32_t kVideoMode = kBase + 0x49;
inline constexpr std::uint32_t kColumns = kBase + 0x4A;
inline constexpr std::uint32_t kPageSize = kBase + 0x4C;
inline constexpr std::uint32_t kCursorPos = kBase + 0x50;  // 8 pages of column, row
inline constexpr std::uint32_t kCursorShape = kBase + 0x60;
inline constexpr std::uint32_t kActivePage = kBase + 0x62;
inline constexpr std::uint32_t kCrtcBase = kBase + 0x63;
inline constexpr std::uint32_t kTickCount = kTickCountAddress;
static_assert(kTickCount == kBase + 0x6C);
inline constexpr std::uint32_t kMidnight = kBase + 0x70;
inline constexpr std::uint32_t kRows = kBase + 0x84;
inline constexpr std::uint32_t kCharHeight = kBase + 0x85;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;
}  // namespace bda

// Where the video ROM keeps its fonts (offsets in segment C000h).
namespace rom_layout {
inline constexpr std::uint16_t kSegment = 0xC000;
inline constexpr std::uint16_t kFont8x14 = 0x0100;
inline constexpr std::uint16_t kFont8x8 = 0x1000;
inline constexpr std::uint16_t kFont8x16 = 0x1800;
}  // namespace rom_layout

class Memory {
 public:
  static constexpr std::size_t kRamSize = 0xA0000;
  static constexpr std::uint32_t kVgaEnd = 0xC0000;
  static constexpr std::uint32_t kRomBase = 0xC0000;
  static constexpr std::uint32_t kRomSize = 0x8000;

  // RAM cleared but for the BIOS data of an 80x25 colour, 640 KiB PC; the ROM.
  explicit Memory(Vga& vga);

  static std::uint32_t linear(std::uint16_t seg, std::uint16_t off) { return linear_address(seg, off); }
  // Whether a linear address lies in the VGA window (video memory).
  static bool in_video(std::uint32_t lin) { return lin >= kRamSize && lin < kVgaEnd; }

  // One byte at a linear address, as the CPU sees it.
  std::uint8_t load(std::uint32_t lin) const;
  void store(std::uint32_t lin, std::uint8_t v);

  // Splits seg:off + n into runs that neither wrap the offset, nor the 1 MiB
  // space, nor cross a region boundary; calls f(linear, count, done_so_far).
  template <class F>
  static void for_runs(std::uint16_t seg, std::uint16_t off, std::size_t n, F f) {
    std::size_t done = 0;
    while (done < n) {
      std::uint32_t lin = linear(seg, off);
      std::size_t len = n - done;
      len = std::min<std::size_t>(len, 0x10000u - off);
      len = std::min<std::size_t>(len, 0x100000u - lin);
      std::uint32_t boundary = lin < kRamSize ? std::uint32_t(kRamSize) : lin < kVgaEnd ? kVgaEnd : 0x100000u;
      len = std::min<std::size_t>(len, boundary - lin);
      f(lin, len, done);
      done += len;
      off = std::uint16_t(off + len);  // wraps to seg:0000 as the byte loop would
    }
  }
  // A run inside one region (see for_runs).
  void write_run(std::uint32_t lin, const std::uint8_t* src, std::size_t len);
  void read_run(std::uint32_t lin, std::uint8_t* dst, std::size_t len) const;

  // Whether [lin, lin + n) overlaps the BIOS tick count.
  static bool touches_ticks(std::uint32_t lin, std::size_t n) { return overlaps_tick_count(lin, n); }

  // RAM words and double words, little-endian (the BIOS's own data).
  std::uint8_t ram8(std::uint32_t a) const { return ram_[a]; }
  void set_ram8(std::uint32_t a, std::uint8_t v) { ram_[a] = v; }
  std::uint16_t ram16(std::uint32_t a) const { return std::uint16_t(ram_[a] | ram_[a + 1] << 8); }
  void set_ram16(std::uint32_t a, std::uint16_t v) {
    ram_[a] = std::uint8_t(v);
    ram_[a + 1] = std::uint8_t(v >> 8);
  }
  std::uint32_t ram32(std::uint32_t a) const { return std::uint32_t(ram16(a)) | std::uint32_t(ram16(a + 2)) << 16; }
  void set_ram32(std::uint32_t a, std::uint32_t v) {
    set_ram16(a, std::uint16_t(v));
    set_ram16(a + 2, std::uint16_t(v >> 16));
  }
  void fill_ram(std::uint32_t a, std::size_t n, std::uint8_t v) { std::memset(ram_.data() + a, v, n); }

  // ROM at a far address, `n` bytes, or nullptr when it is not all ROM.
  const std::uint8_t* rom(FarPtr p, std::size_t n) const;

 private:
  Vga& vga_;
  std::array<std::uint8_t, kRamSize> ram_{};
  std::array<std::uint8_t, kRomSize> rom_{};
};

}  // namespace pc
