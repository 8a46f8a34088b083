// Memory: RAM, the VGA window and the video ROM (see memory.h).
#include "memory.h"

#include <algorithm>

#include "rom_fonts.h"
#include "vga.h"

namespace pc {

Memory::Memory(Vga& vga) : vga_(vga) {
  // Video ROM: signature, size in 512-byte blocks, the fonts.
  rom_[0] = 0x55;
  rom_[1] = 0xAA;
  rom_[2] = kRomSize / 512;
  // The fonts must not overlap: 256 * 14 bytes from 0100h end at 0F00h, and the 8x8 font from
  // 1000h ends exactly where the 8x16 one starts, 1800h.
  std::memcpy(rom_.data() + rom_layout::kFont8x14, rom_fonts::kFont8x14, sizeof rom_fonts::kFont8x14);
  std::memcpy(rom_.data() + rom_layout::kFont8x8, rom_fonts::kFont8x8, sizeof rom_fonts::kFont8x8);
  std::memcpy(rom_.data() + rom_layout::kFont8x16, rom_fonts::kFont8x16, sizeof rom_fonts::kFont8x16);
  // BIOS data: 80x25 colour, 640 KiB.
  set_ram16(bda::kEquipment, 0x0020);
  set_ram16(bda::kMemorySize, 640);
}

std::uint8_t Memory::load(std::uint32_t lin) const {
  if (lin < kRamSize) return ram_[lin];
  if (lin < kVgaEnd) return vga_.cpu_read(lin);
  // Here lin is at least kVgaEnd, which equals kRomBase, so the unsigned subtraction cannot wrap.
  if (lin - kRomBase < kRomSize) return rom_[lin - kRomBase];
  return 0xFF;
}

void Memory::store(std::uint32_t lin, std::uint8_t v) {
  if (lin < kRamSize) {
    ram_[lin] = v;
  } else if (lin < kVgaEnd) {
    vga_.cpu_write(lin, v);
  }
}

// The first byte alone picks the region, so callers split longer spans with for_runs; a run
// starting at C0000h or above is dropped.
void Memory::write_run(std::uint32_t lin, const std::uint8_t* src, std::size_t len) {
  if (lin < kRamSize) {
    std::memcpy(ram_.data() + lin, src, len);
  } else if (lin < kVgaEnd) {
    vga_.cpu_write_run(lin, src, len);
  }
}

void Memory::read_run(std::uint32_t lin, std::uint8_t* dst, std::size_t len) const {
  if (lin < kRamSize) {
    std::memcpy(dst, ram_.data() + lin, len);
  } else if (lin < kVgaEnd) {
    vga_.cpu_read_run(lin, dst, len);
  } else {
    // for_runs treats C0000-FFFFF as one region, so a run may start in ROM and end in FFh bytes;
    // load decides for each byte.
    for (std::size_t i = 0; i < len; ++i) dst[i] = load(lin + std::uint32_t(i));
  }
}

const std::uint8_t* Memory::rom(FarPtr p, std::size_t n) const {
  std::uint32_t lin = p.linear();
  // Comparing n with the bytes left avoids overflow in lin + n: at C7FF0h, 16 bytes pass and 17
  // give nullptr.
  if (lin < kRomBase || lin - kRomBase > kRomSize || n > kRomSize - (lin - kRomBase)) return nullptr;
  return rom_.data() + (lin - kRomBase);
}

}  // namespace pc
