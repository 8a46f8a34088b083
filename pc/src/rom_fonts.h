// The three fonts of the video BIOS ROM, in code page 437 order: one byte per
// pixel row, bit 7 the leftmost pixel.
#pragma once

#include <cstdint>

namespace pc::rom_fonts {

extern const std::uint8_t kFont8x8[256 * 8];
extern const std::uint8_t kFont8x14[256 * 14];
extern const std::uint8_t kFont8x16[256 * 16];

}  // namespace pc::rom_fonts
