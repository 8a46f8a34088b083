// The compressed image data of a GIF image: its LZW codes packed from the low
// bit up, without the code-size byte before them and the block framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GifFileType;

namespace record {

// `pixels` are indices below 1 << min_code_size (2 to 8); `out` is replaced.
// `trial` is how many pixels a stretch has in which both a cleared and the
// current code table are tried (0: the table is cleared only when full).
void gif_lzw(const std::uint8_t* pixels, std::size_t count, int min_code_size, std::vector<std::uint8_t>& out,
             std::size_t trial);

// The stretch for an image `width` pixels wide: the fewest whole rows that
// hold 2048 pixels. Trials that start with a row came out smaller than ones
// of a fixed length on the pictures of the recorder (1.3 % on the intro at
// 640x480: a clear starts the table with one row's strings).
std::size_t gif_lzw_trial(int width);

// An image's codes after giflib has written its descriptor (and with it the
// code size, from the colour table in force, which `code_size` must equal):
// in blocks of up to 255 bytes, then the empty block that ends them. False
// when giflib cannot write.
bool gif_put_codes(GifFileType* gif, int code_size, const std::vector<std::uint8_t>& codes);

}  // namespace record
