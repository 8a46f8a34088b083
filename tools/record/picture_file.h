// A 320x200 PNG with at most 256 colours, as palette indices and 8-bit
// palette entries: a paletted PNG keeps its own indices and palette; any
// other kind has its colours numbered from 1 in the order they first
// appear (0 stays black and unused, as the intro's clearing needs).
//
// The reader is made for files from anywhere: the file is read whole (at
// most kPictureLimit bytes) and its chunks walked first, so a size other
// than 320x200 or a chunk past the end is named with its offset before any
// pixel is decoded; libpng's allocations are bounded, text, profile and
// other ancillary chunks are skipped unread, interlaced pictures are
// combined pass by pass, and reading stops at the last pixel (compressed
// data after it is never inflated).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace record {

bool read_picture_png(const std::string& path, std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& palette_rgb,
                      std::string& error);

// The same from the file's bytes; `name` starts the error messages.
bool read_picture_png_bytes(const std::string& name, const std::string& bytes, std::vector<std::uint8_t>& pixels,
                            std::vector<std::uint8_t>& palette_rgb, std::string& error);

}  // namespace record
