// The word hidden in the intro's picture and where it stands: a bold,
// condensed face drawn for the depth image, one line of seven letters inside
// the part of the picture that can carry depth. picgen draws the picture from
// this mask; the tests compare the depth they recover from the screen with it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hidden_word {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr int kFarSeparation = 40;   // the background plane repeats at this distance
inline constexpr int kNearSeparation = 33;  // the letters, in front of it

// The first kFarSeparation columns are the pattern the rest repeats: they
// carry no depth. The scroller's band covers the rows above kFieldTop.
inline constexpr int kFieldLeft = kFarSeparation;
inline constexpr int kFieldTop = 35;

inline constexpr std::string_view kWord = "KELVAST";
inline constexpr int kStroke = 10;        // width of stems, bars and diagonals
inline constexpr int kCapHeight = 64;
inline constexpr int kLetterGap = 6;
inline constexpr std::array<int, 7> kLetterWidths = {32, 27, 26, 36, 36, 30, 32};

constexpr int word_width() {
  int w = 0;
  for (int lw : kLetterWidths) w += lw;
  return w + kLetterGap * (int(kLetterWidths.size()) - 1);
}
// Centred in the field, both ways.
inline constexpr int kWordLeft = kFieldLeft + (kWidth - kFieldLeft - word_width()) / 2;
inline constexpr int kWordTop = kFieldTop + (kHeight - kFieldTop - kCapHeight) / 2;

struct Box {
  int left, top, width, height;
};
constexpr Box letter_box(int i) {
  int x = kWordLeft;
  for (int k = 0; k < i; ++k) x += kLetterWidths[std::size_t(k)] + kLetterGap;
  return {x, kWordTop, kLetterWidths[std::size_t(i)], kCapHeight};
}

namespace detail {

// Whether the pixel centre (x, y), in the letter's own coordinates, lies on
// a stroke of width t along the line through (x0, y0) and (x1, y1), between
// its ends.
inline bool on_segment(double x, double y, double x0, double y0, double x1, double y1, double t) {
  const double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
  const double along = ((x - x0) * dx + (y - y0) * dy) / len;
  const double across = std::abs((x - x0) * dy - (y - y0) * dx) / len;
  return along >= 0 && along <= len && across <= t / 2;
}

inline bool in_rect(double x, double y, double l, double t, double r, double b) {
  return x >= l && x < r && y >= t && y < b;
}

// On the ring between two ellipses centred on (cx, cy): the outer with radii
// (rx, ry), the inner kStroke smaller.
inline bool on_ring(double x, double y, double cx, double cy, double rx, double ry) {
  const double ox = (x - cx) / rx, oy = (y - cy) / ry;
  const double ix = (x - cx) / (rx - kStroke), iy = (y - cy) / (ry - kStroke);
  return ox * ox + oy * oy <= 1 && ix * ix + iy * iy > 1;
}

// Whether the letter's pixel (px, py) is ink; w is its width, h = kCapHeight.
inline bool ink(char letter, int px, int py, double w) {
  const double x = px + 0.5, y = py + 0.5, h = kCapHeight, t = kStroke;
  const double mid = (h - t) / 2;  // top of a middle bar
  switch (letter) {
    case 'K': {
      const double join = h * 0.56;  // where the arm leaves the stem
      return in_rect(x, y, 0, 0, t, h) || on_segment(x, y, t - 2, join, w + 4, -6, t + 1) ||
             (on_segment(x, y, t + 2, h * 0.36, w + 4, h + 6, t + 1) && x > t);
    }
    case 'E':
      return in_rect(x, y, 0, 0, t, h) || in_rect(x, y, 0, 0, w, t) || in_rect(x, y, 0, mid, w - 3, mid + t) ||
             in_rect(x, y, 0, h - t, w, h);
    case 'L':
      return in_rect(x, y, 0, 0, t, h) || in_rect(x, y, 0, h - t, w, h);
    case 'V':
      return on_segment(x, y, t * 0.55, -4, w / 2, h + 4, t + 1) || on_segment(x, y, w - t * 0.55, -4, w / 2, h + 4, t + 1);
    case 'A':
      return on_segment(x, y, t * 0.55, h + 4, w / 2, -4, t + 1) || on_segment(x, y, w - t * 0.55, h + 4, w / 2, -4, t + 1) ||
             (in_rect(x, y, 0, h * 0.62, w, h * 0.62 + t) && x > 5 && x < w - 5);
    case 'S': {
      // Two bowls of one stroke: the upper open at the bottom right, the
      // lower (the upper turned half round) open at the top left.
      const double ry = (h + t) / 4;  // the bowls share the middle bar
      const double cx = w / 2, cu = ry, cl = h - ry;
      const bool upper = on_ring(x, y, cx, cu, cx, ry) && !(x > cx && y > cu) && !(x > cx + 4 && y > cu - 6);
      const bool lower = on_ring(x, y, cx, cl, cx, ry) && !(x < cx && y < cl) && !(x < cx - 4 && y < cl + 6);
      return upper || lower;
    }
    case 'T':
      return in_rect(x, y, 0, 0, w, t) || in_rect(x, y, (w - t) / 2, 0, (w + t) / 2, h);
    default:
      return false;
  }
}

}  // namespace detail

// kWidth x kHeight bytes, row-major: 1 + the letter's index where a letter
// stands, 0 on the background plane.
inline std::vector<std::uint8_t> mask() {
  std::vector<std::uint8_t> m(std::size_t(kWidth * kHeight), 0);
  for (int i = 0; i < int(kWord.size()); ++i) {
    const Box b = letter_box(i);
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x)
        if (detail::ink(kWord[std::size_t(i)], x, y, b.width))
          m[std::size_t((b.top + y) * kWidth + b.left + x)] = std::uint8_t(i + 1);
  }
  return m;
}

}  // namespace hidden_word
