// The window's own scaler: picture geometry and sharp scaling (see scaler.h).
#include "scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pc {

Placement place_picture(int win_w, int win_h, int src_w, int src_h) {
  Placement p;
  if (win_w <= 0 || win_h <= 0 || src_w <= 0 || src_h <= 0) return p;
  // Every mode fills a 4:3 screen: the largest 4:3 rectangle, centred.
  const long long w = win_w, h = win_h;
  if (w * 3 <= h * 4) {
    p.w = win_w;
    p.h = int((w * 3 + 2) / 4);
  } else {
    p.h = win_h;
    p.w = int((h * 4 + 1) / 3);
  }
  p.w = std::clamp(p.w, 1, win_w);
  p.h = std::clamp(p.h, 1, win_h);
  p.x = (win_w - p.w) / 2;
  p.y = (win_h - p.h) / 2;
  p.nearest = p.w % src_w == 0 && p.h % src_h == 0;
  return p;
}

namespace sdl {

void build_taps(int src_len, int out_len, std::vector<Tap>& taps) {
  taps.assign(std::size_t(std::max(out_len, 0)), Tap{});
  if (src_len <= 0 || out_len <= 0) return;
  const double scale = double(out_len) / double(src_len);
  // Half the width, in source pixels, of the part of each source pixel that is
  // drawn solid; the remaining output pixel at each edge is a linear mix.
  const double solid = scale > 1.0 ? 0.5 - 0.5 / scale : 0.0;
  for (int o = 0; o < out_len; ++o) {
    const double texel = (o + 0.5) / scale;  // source coordinate, pixel centres at .5
    double pos = texel;                      // where a linear filter samples
    if (scale > 1.0) {
      const double base = std::floor(texel);
      const double d = texel - base - 0.5;
      const double edge = d - std::clamp(d, -solid, solid);
      pos = base + 0.5 + edge * scale;
    }
    const double q = pos - 0.5;
    double i0 = std::floor(q);
    long w = std::lround((q - i0) * 256.0);
    if (w >= 256) {
      i0 += 1;
      w = 0;
    }
    const int last = src_len - 1;
    const int a = std::clamp(int(i0), 0, last);
    const int b = std::clamp(int(i0) + 1, 0, last);
    Tap& t = taps[std::size_t(o)];
    t.i0 = std::uint16_t(a);
    t.i1 = std::uint16_t(b);
    t.w = a == b ? 0 : std::uint16_t(w);
    if (t.w == 0) t.i1 = t.i0;
  }
}

namespace {

// The same as mix() on every pixel of two rows, written byte by byte so that
// the compiler turns it into vector code (16-bit lanes: 255 * 256 fits).
void blend_rows(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out,
                std::size_t n, unsigned w) {
  const auto wb = std::uint16_t(w), wa = std::uint16_t(256 - w);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t((std::uint16_t(a[i] * wa) + std::uint16_t(b[i] * wb)) >> 8);
}

}  // namespace

void Scaler::configure(int src_w, int src_h, int dst_w, int dst_h, bool rgba_in) {
  rgba_in_ = rgba_in;
  src_w_ = std::clamp(src_w, 0, 65535);
  src_h_ = std::clamp(src_h, 0, 65535);
  dst_w_ = std::max(dst_w, 0);
  dst_h_ = std::max(dst_h, 0);
  build_taps(src_w_, dst_w_, xt_);
  x_factor_ = src_w_ > 0 && dst_w_ % src_w_ == 0 ? dst_w_ / src_w_ : 0;
  build_taps(src_h_, dst_h_, yt_);
  // The taps only move down the source, so the output rows that read a
  // source row (as i0 or i1) follow one another.
  readers_.assign(std::size_t(src_h_), {0, 0});
  for (int y = dst_h_ - 1; y >= 0; --y) {
    const Tap& t = yt_[std::size_t(y)];
    for (const int r : {int(t.i0), int(t.i1)}) {
      auto& range = readers_[std::size_t(r)];
      if (range.second == 0) range.second = y + 1;
      range.first = y;
    }
  }
  for (auto& r : rows_) r.assign(x_factor_ > 0 ? 0 : std::size_t(dst_w_), 0);
  converted_.assign(x_factor_ == 0 ? std::size_t(src_w_) : 0, 0);
  for (auto& r : source_) r.assign(x_factor_ > 0 ? std::size_t(src_w_) : 0, 0);
  mixed_.assign(x_factor_ > 0 ? std::size_t(src_w_) : 0, 0);
}

void Scaler::dirty_rows(const std::uint8_t* src_dirty, std::uint8_t* out_dirty) const {
  std::memset(out_dirty, 0, std::size_t(dst_h_));
  for (int r = 0; r < src_h_; ++r) {
    if (src_dirty[r] == 0) continue;
    const auto [first, end] = readers_[std::size_t(r)];
    std::memset(out_dirty + first, 1, std::size_t(end - first));
  }
}

namespace {

// Where the scaler's source rows come from, each as the rectangle takes its
// pixels: `row(r, buf)` gives row r, in place or converted into `buf`
// (src_w pixels).
struct PlainRows {
  const std::uint32_t* src;
  std::size_t w;
  const std::uint32_t* row(int r, std::uint32_t*) const { return src + std::size_t(r) * w; }
};
struct RgbaRows {
  const std::uint32_t* src;
  std::size_t w;
  const std::uint32_t* row(int r, std::uint32_t* buf) const {
    const std::uint32_t* in = src + std::size_t(r) * w;
    for (std::size_t x = 0; x < w; ++x) buf[x] = rgba_to_xrgb(in[x]);
    return buf;
  }
};
struct IndexedRows {
  const std::uint8_t* src;
  const std::uint32_t* table;
  std::size_t w;
  const std::uint32_t* row(int r, std::uint32_t* buf) const {
    const std::uint8_t* in = src + std::size_t(r) * w;
    std::size_t x = 0;
    // Eight indices a load: the look-ups, not the loads, take the time.
    for (; x + 8 <= w; x += 8) {
      std::uint64_t v;
      std::memcpy(&v, in + x, 8);
      for (std::size_t j = 0; j < 8; ++j) buf[x + j] = table[(v >> (8 * j)) & 0xFFu];
    }
    for (; x < w; ++x) buf[x] = table[in[x]];
    return buf;
  }
};

// Source row `in` widened by the whole number k into `out`.
void widen(const std::uint32_t* in, int n, int k, std::uint32_t* out) {
  if (k == 2) {
    for (int x = 0; x < n; ++x) out[2 * x] = out[2 * x + 1] = in[x];
    return;
  }
  for (int x = 0; x < n; ++x) {
    const std::uint32_t p = in[x];
    for (int j = 0; j < k; ++j) *out++ = p;
  }
}

}  // namespace

template <typename Rows>
const std::uint32_t* Scaler::scaled_row(const Rows& rows, int row, int slot) {
  for (int s = 0; s < 2; ++s)
    if (row_of_[s] == row) return rows_[s].data();
  const std::uint32_t* in = rows.row(row, converted_.data());
  std::uint32_t* out = rows_[slot].data();
  // Mixing every pixel (a copy is a mix with weight 0) keeps the loop free
  // of branches the processor cannot predict.
  const Tap* t = xt_.data();
  for (int x = 0; x < dst_w_; ++x) out[x] = mix(in[t[x].i0], in[t[x].i1], t[x].w);
  row_of_[slot] = row;
  return out;
}

template <typename Rows>
const std::uint32_t* Scaler::source_row(const Rows& rows, int row, int slot) {
  for (int s = 0; s < 2; ++s)
    if (source_of_[s] == row) return source_at_[s];
  source_at_[slot] = rows.row(row, source_[slot].data());
  source_of_[slot] = row;
  return source_at_[slot];
}

// A whole-number width factor: each output row is its source row, or the mix
// of two, widened straight into place. Mixing before widening mixes each
// pixel once instead of once per copy, and gives the same pixels as the
// taps (widening only copies).
template <typename Rows>
void Scaler::draw_rows_widened(const Rows& rows, std::uint32_t* dst, std::ptrdiff_t dst_pitch, int y0, int y1) {
  const std::size_t w = std::size_t(src_w_);
  for (int y = y0; y < y1; ++y) {
    const Tap& t = yt_[std::size_t(y)];
    // As in draw: the upper row in slot 0, the lower in slot 1.
    const int slot0 = source_of_[1] == t.i0 ? 1 : 0;
    const std::uint32_t* in = source_row(rows, t.i0, slot0);
    if (t.w != 0) {
      const std::uint32_t* lower = source_row(rows, t.i1, 1 - slot0);
      blend_rows(reinterpret_cast<const std::uint8_t*>(in), reinterpret_cast<const std::uint8_t*>(lower),
                 reinterpret_cast<std::uint8_t*>(mixed_.data()), w * 4, t.w);
      in = mixed_.data();
    }
    widen(in, src_w_, x_factor_, dst + std::ptrdiff_t(y) * dst_pitch);
  }
}

template <typename Rows>
void Scaler::draw(const Rows& rows, std::uint32_t* dst, std::ptrdiff_t dst_pitch, int y0, int y1) {
  if (src_w_ == 0 || src_h_ == 0) return;
  y0 = std::clamp(y0, 0, dst_h_);
  y1 = std::clamp(y1, y0, dst_h_);
  // The source may have changed since the last call.
  row_of_[0] = row_of_[1] = source_of_[0] = source_of_[1] = -1;
  if (x_factor_ > 0) {
    draw_rows_widened(rows, dst, dst_pitch, y0, y1);
    return;
  }
  for (int y = y0; y < y1; ++y) {
    const Tap& t = yt_[std::size_t(y)];
    std::uint32_t* out = dst + std::ptrdiff_t(y) * dst_pitch;
    // Keep the upper row in slot 0 and the lower in slot 1 so that walking
    // down the picture reuses the row scaled for the previous output row.
    const int slot0 = row_of_[1] == t.i0 ? 1 : 0;
    const std::uint32_t* a = scaled_row(rows, t.i0, slot0);
    if (t.w == 0) {
      std::memcpy(out, a, std::size_t(dst_w_) * sizeof(std::uint32_t));
      continue;
    }
    const std::uint32_t* b = scaled_row(rows, t.i1, 1 - slot0);
    blend_rows(reinterpret_cast<const std::uint8_t*>(a), reinterpret_cast<const std::uint8_t*>(b),
               reinterpret_cast<std::uint8_t*>(out), std::size_t(dst_w_) * 4, t.w);
  }
}

void Scaler::draw_rows(const std::uint32_t* src, std::uint32_t* dst, std::ptrdiff_t dst_pitch, int y0, int y1) {
  const std::size_t w = std::size_t(src_w_);
  if (rgba_in_) draw(RgbaRows{src, w}, dst, dst_pitch, y0, y1);
  else draw(PlainRows{src, w}, dst, dst_pitch, y0, y1);
}

void Scaler::draw_rows_indexed(const std::uint8_t* src, const std::uint32_t* table, std::uint32_t* dst,
                               std::ptrdiff_t dst_pitch, int y0, int y1) {
  draw(IndexedRows{src, table, std::size_t(src_w_)}, dst, dst_pitch, y0, y1);
}

}  // namespace sdl
}  // namespace pc
