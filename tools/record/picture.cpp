// Frames as scaled palette pictures (see picture.h).
#include "picture.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace record {
namespace {

constexpr std::uint32_t to_rgba(std::uint32_t rgb) {
  return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}
constexpr std::uint32_t to_rgb(std::uint32_t rgba) {
  return ((rgba & 0xFFu) << 16) | (rgba & 0xFF00u) | ((rgba >> 16) & 0xFFu);
}
std::size_t slot_of(std::uint32_t key) { return (key * 2654435761u) >> 22; }  // 10 bits

// Output position i of n samples source position (2i+1)*src/(2n): the source
// pixel under the centre of the output pixel.
int nearest(int i, int n, int src) { return int((2 * std::int64_t(i) + 1) * src / (2 * std::int64_t(n))); }

}  // namespace

std::optional<Size> parse_size(const std::string& text) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  Size s;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [p1, e1] = std::from_chars(begin, begin + x, s.width);
  auto [p2, e2] = std::from_chars(begin + x + 1, end, s.height);
  if (e1 != std::errc() || p1 != begin + x || e2 != std::errc() || p2 != end) return std::nullopt;
  if (s.width < 16 || s.height < 16 || s.width > 7680 || s.height > 4320 || s.width % 2 || s.height % 2)
    return std::nullopt;
  return s;
}

Palette dac_palette(const pc::Machine& m) {
  Palette p;
  for (std::size_t i = 0; i < 256; ++i) p[i] = pc::dac_to_rgb(m.vga().dac[i]);
  return p;
}

void FrameIndexer::build_lookup(const Palette& palette) {
  keys_.fill(0);
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t key = to_rgba(palette[std::size_t(i)]);
    std::size_t s = slot_of(key);
    while (keys_[s] != 0 && keys_[s] != key) s = (s + 1) % kSlots;
    if (keys_[s] == 0) {
      keys_[s] = key;
      values_[s] = std::int16_t(i);
    }
  }
}

int FrameIndexer::lookup(std::uint32_t rgba) const {
  std::size_t s = slot_of(rgba);
  while (keys_[s] != 0) {
    if (keys_[s] == rgba) return values_[s];
    s = (s + 1) % kSlots;
  }
  return -1;
}

bool FrameIndexer::index_row(const pc::Frame& frame, int y) {
  const std::uint32_t* src = frame.pixels.data() + std::size_t(y) * std::size_t(src_w_);
  std::uint32_t last = 0;
  int last_index = -1;
  for (int x = 0; x < src_w_; ++x) {
    if (src[x] != last || last_index < 0) {
      last = src[x];
      last_index = lookup(last);
      if (last_index < 0) return false;
    }
    row_[std::size_t(x)] = std::uint8_t(last_index);
  }
  const int first = first_out_row_[std::size_t(y)], count = out_rows_[std::size_t(y)];
  if (count == 0) return true;
  const std::size_t w = std::size_t(picture_.width);
  std::uint8_t* out = picture_.pixels.data() + std::size_t(first) * w;
  for (std::size_t x = 0; x < w; ++x) out[x] = row_[std::size_t(x_map_[x])];
  for (int r = 1; r < count; ++r) std::memcpy(out + std::size_t(r) * w, out, w);
  return true;
}

// Colours that are not in the DAC take indices that no pixel of the frame uses.
void FrameIndexer::assign_extra_colours(const pc::Frame& frame) {
  picture_.palette = dac_;
  build_lookup(dac_);
  std::array<bool, 256> used{};
  std::vector<std::uint32_t> extra;
  for (const std::uint32_t p : frame.pixels) {
    const int i = lookup(p);
    if (i >= 0) {
      used[std::size_t(i)] = true;
    } else if (std::find(extra.begin(), extra.end(), p) == extra.end()) {
      extra.push_back(p);
    }
  }
  // Drop DAC colours that are not used, so their slots can be taken.
  std::size_t next = 0;
  for (const std::uint32_t p : extra) {
    while (next < 256 && used[next]) ++next;
    if (next == 256) break;  // cannot happen with VGA pictures: at most 256 colours
    picture_.palette[next] = to_rgb(p);
    used[next++] = true;
  }
  build_lookup(picture_.palette);
}

bool FrameIndexer::update(const pc::Frame& frame, const Palette& palette,
                          const std::vector<std::uint8_t>* changed_rows) {
  bool all =
      changed_rows == nullptr || frame.width != src_w_ || frame.height != src_h_ || !have_dac_ || palette != dac_;
  if (frame.width != src_w_ || frame.height != src_h_ || picture_.pixels.empty()) {
    src_w_ = frame.width;
    src_h_ = frame.height;
    const Size out = size_ ? *size_ : Size{frame.width, frame.height};
    picture_.width = out.width;
    picture_.height = out.height;
    picture_.pixels.assign(std::size_t(out.width) * std::size_t(out.height), 0);
    x_map_.resize(std::size_t(out.width));
    for (int x = 0; x < out.width; ++x) x_map_[std::size_t(x)] = nearest(x, out.width, src_w_);
    first_out_row_.assign(std::size_t(src_h_), 0);
    out_rows_.assign(std::size_t(src_h_), 0);
    for (int y = out.height - 1; y >= 0; --y) {
      const std::size_t s = std::size_t(nearest(y, out.height, src_h_));
      first_out_row_[s] = y;
      ++out_rows_[s];
    }
    row_.resize(std::size_t(src_w_));
    all = true;
  }
  changed_.assign(std::size_t(picture_.height), 0);
  if (palette != dac_ || !have_dac_) {
    dac_ = palette;
    have_dac_ = true;
    picture_.palette = palette;
    build_lookup(palette);
  }
  bool any = false;
  for (int y = 0; y < src_h_; ++y) {
    if (!all && (*changed_rows)[std::size_t(y)] == 0) continue;
    if (!index_row(frame, y)) {
      // A colour outside the lookup: give it a free slot and do every row again.
      assign_extra_colours(frame);
      for (int r = 0; r < src_h_; ++r) index_row(frame, r);
      changed_.assign(changed_.size(), 1);
      return true;
    }
    for (int r = 0; r < out_rows_[std::size_t(y)]; ++r) changed_[std::size_t(first_out_row_[std::size_t(y)] + r)] = 1;
    any = true;
  }
  return any;
}

void scale_frame(const pc::Frame& in, Size size, pc::Frame& out) {
  out.width = size.width;
  out.height = size.height;
  out.pixels.resize(std::size_t(size.width) * std::size_t(size.height));
  for (int y = 0; y < size.height; ++y) {
    const std::uint32_t* src =
        in.pixels.data() + std::size_t(nearest(y, size.height, in.height)) * std::size_t(in.width);
    std::uint32_t* dst = out.pixels.data() + std::size_t(y) * std::size_t(size.width);
    for (int x = 0; x < size.width; ++x) dst[x] = src[nearest(x, size.width, in.width)];
  }
}

}  // namespace record
