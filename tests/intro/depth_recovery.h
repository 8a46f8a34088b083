// Finds the depth a random-dot picture hides the way a viewer's eyes do: for
// each pixel, the distance to the left at which the pixel and its neighbours
// repeat. Shared by the intro's tests and the intro_depth_map tool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace depth_recovery {

// Repeat distance per pixel (row-major, width x height), searched in
// [min_sep, max_sep]: the distance at which the pixel itself repeats and most
// of its 3x5 neighbourhood (3 columns, 5 rows) with it, at least 8 of the 15
// pixels; 0 where there is none. Colours compare exactly. A neighbourhood that
// repeats equally well at two distances (the dots one period to the right of
// a letter repeat both the background and the letter) takes the longer one:
// the background plane the eyes are fused on.
inline std::vector<int> repeat_distances(const std::vector<std::uint32_t>& px, int width, int height, int min_sep,
                                         int max_sep) {
  std::vector<int> out(px.size(), 0);
  auto at = [&](int x, int y) { return px[std::size_t(y * width + x)]; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int best = 0, best_count = 7;
      for (int s = std::min(max_sep, x); s >= min_sep; --s) {
        if (at(x, y) != at(x - s, y)) continue;
        int count = 0;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (yy < 0 || yy >= height || xx - s < 0 || xx >= width) continue;
            count += at(xx, yy) == at(xx - s, yy);
          }
        if (count > best_count) {
          best = s;
          best_count = count;
        }
      }
      out[std::size_t(y * width + x)] = best;
    }
  return out;
}

// 1 where the picture stands out in front of a plane repeating at `far`:
// a repeat at least 3 pixels shorter.
inline std::vector<std::uint8_t> near_mask(const std::vector<int>& sep, int far) {
  std::vector<std::uint8_t> out(sep.size(), 0);
  for (std::size_t i = 0; i < sep.size(); ++i) out[i] = sep[i] > 0 && sep[i] <= far - 3;
  return out;
}

}  // namespace depth_recovery
