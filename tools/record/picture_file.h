// A 320x200 PNG with at most 256 colours, as palette indices and 8-bit
// palette entries: a paletted PNG keeps its own indices and palette; any
// other kind has its colours numbered from 1 in the order they first
// appear (0 stays black and unused, as the intro's clearing needs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace record {

bool read_picture_png(const std::string& path, std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& palette_rgb,
                      std::string& error);

}  // namespace record
