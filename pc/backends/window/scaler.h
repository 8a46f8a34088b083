// Scaling a picture into the window ourselves: the geometry of the 4:3 picture
// in the window and a sharp scaler (whole source pixels with a one-pixel linear
// edge between them; plain pixel copies where an axis scales by a whole number).
// Pure code, no SDL, so that it can be tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pc/window.h"

namespace pc::sdl {

// One output pixel along an axis: the mix of source pixels i0 and i1, with
// weight w/256 on i1 (w == 0: a plain copy of i0).
struct Tap {
  std::uint16_t i0 = 0;
  std::uint16_t i1 = 0;
  std::uint16_t w = 0;
};

// The taps of `out_len` output pixels drawn from `src_len` source pixels.
void build_taps(int src_len, int out_len, std::vector<Tap>& taps);

// Linear mix of two packed pixels with 8-bit channels in any byte order.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t iw = 256 - w;
  const std::uint32_t lo = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const std::uint32_t hi = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return lo | hi;
}

// An RGBA word (bytes R, G, B, A) as 0x00RRGGBB.
inline std::uint32_t rgba_to_xrgb(std::uint32_t p) { return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu); }

// Scales a src_w x src_h picture of packed pixels into a dst_w x dst_h
// rectangle. Buffers are sized once in configure; drawing allocates nothing.
class Scaler {
 public:
  // `rgba_in`: the source holds RGBA words and the rectangle takes
  // 0x00RRGGBB ones, converted as the rows are read (mixing treats every
  // byte alike, so converting first or last gives the same pixels).
  void configure(int src_w, int src_h, int dst_w, int dst_h, bool rgba_in = false);
  int src_w() const { return src_w_; }
  int src_h() const { return src_h_; }
  int dst_w() const { return dst_w_; }
  int dst_h() const { return dst_h_; }
  const std::vector<Tap>& x_taps() const { return xt_; }
  const std::vector<Tap>& y_taps() const { return yt_; }

  // Output rows that read a source row marked in `src_dirty` (src_h flags)
  // are marked in `out_dirty` (dst_h flags).
  void dirty_rows(const std::uint8_t* src_dirty, std::uint8_t* out_dirty) const;

  // Draws output rows [y0, y1) of the rectangle: `dst` points at its top-left
  // pixel, `dst_pitch` is in pixels.
  void draw_rows(const std::uint32_t* src, std::uint32_t* dst, std::ptrdiff_t dst_pitch, int y0, int y1);
  // The same from a picture of palette indices (src_w x src_h bytes), each
  // through `table` (256 pixels as the rectangle takes them; rgba_in does
  // not apply). Only the source rows the output rows read are converted.
  void draw_rows_indexed(const std::uint8_t* src, const std::uint32_t* table, std::uint32_t* dst,
                         std::ptrdiff_t dst_pitch, int y0, int y1);

 private:
  template <typename Rows>
  void draw(const Rows& rows, std::uint32_t* dst, std::ptrdiff_t dst_pitch, int y0, int y1);
  template <typename Rows>
  const std::uint32_t* scaled_row(const Rows& rows, int row, int slot);
  template <typename Rows>
  const std::uint32_t* source_row(const Rows& rows, int row, int slot);
  template <typename Rows>
  void draw_rows_widened(const Rows& rows, std::uint32_t* dst, std::ptrdiff_t dst_pitch, int y0, int y1);

  int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
  int x_factor_ = 0;  // dst_w / src_w when that is a whole number, else 0
  bool rgba_in_ = false;
  std::vector<Tap> xt_, yt_;
  std::vector<std::pair<int, int>> readers_;  // per source row: the output rows [first, end) that read it
  // No whole-number width factor: two horizontally scaled source rows, and
  // the source row being scaled, converted.
  std::vector<std::uint32_t> rows_[2];
  int row_of_[2] = {-1, -1};
  std::vector<std::uint32_t> converted_;
  // A whole-number width factor: two source rows as the rectangle takes
  // them (converted into the buffers, or in place), and their mix.
  std::vector<std::uint32_t> source_[2];
  const std::uint32_t* source_at_[2] = {nullptr, nullptr};
  int source_of_[2] = {-1, -1};
  std::vector<std::uint32_t> mixed_;
};

}  // namespace pc::sdl
