// intro_depth_map: reads a PNG of a random-dot picture (a frame of the intro)
// and writes the depth it hides as a black-on-white PNG, for reading by eye or
// by OCR.
//
//   intro_depth_map IN.png OUT.png
#include <png.h>

#include <cstdio>
#include <vector>

#include "depth_recovery.h"
#include "pc/headless.h"
#include "tools/picgen/hidden_word.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: intro_depth_map IN.png OUT.png\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
    std::fprintf(stderr, "intro_depth_map: %s: %s\n", argv[1], image.message);
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  const int width = int(image.width), height = int(image.height);
  std::vector<std::uint32_t> px(std::size_t(width) * std::size_t(height));
  if (png_image_finish_read(&image, nullptr, px.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "intro_depth_map: %s: %s\n", argv[1], image.message);
    return 1;
  }
  const std::vector<int> sep = depth_recovery::repeat_distances(px, width, height, 20, 60);
  const std::vector<std::uint8_t> near = depth_recovery::near_mask(sep, hidden_word::kFarSeparation);
  // Below the scroller's band only, with a white border.
  constexpr int border = 16;
  const int top = std::min(hidden_word::kFieldTop, height);
  pc::Frame out;
  out.width = width + 2 * border;
  out.height = height - top + 2 * border;
  out.pixels.assign(std::size_t(out.width) * std::size_t(out.height), 0xFFFFFFFFu);
  for (int y = top; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (near[std::size_t(y * width + x)]) out.pixels[std::size_t((y - top + border) * out.width + x + border)] = 0xFF000000u;
  if (!pc::write_png(argv[2], out)) {
    std::fprintf(stderr, "intro_depth_map: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
