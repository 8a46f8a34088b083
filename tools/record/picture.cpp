// Frames as scaled palette pictures (see picture.h).
#include "picture.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

namespace record {
namespace {

constexpr std::uint32_t to_rgba(std::uint32_t rgb) {
  return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}
constexpr std::uint32_t to_rgb(std::uint32_t rgba) {
  return ((rgba & 0xFFu) << 16) | (rgba & 0xFF00u) | ((rgba >> 16) & 0xFFu);
}
std::size_t slot_of(std::uint32_t key) { return (key * 2654435761u) >> 22; }       // 10 bits
std::size_t near_slot_of(std::uint32_t key) { return (key * 2654435761u) >> 20; }  // 12 bits

std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
  std::uint32_t d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int c = int((a >> shift) & 0xFFu) - int((b >> shift) & 0xFFu);
    d += std::uint32_t(c * c);
  }
  return d;
}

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

// Output position i of `out` covers [i * base, (i + 1) * base) in units of
// 1/out of a pixel of the multiplied picture (base = side * multiple), frame
// pixel f covers [f * multiple * out, (f + 1) * multiple * out): the shares are
// the overlaps, in kUnit parts rounded so that they always add up to kUnit.
void FrameIndexer::Taps::build(int side, int multiple, int out) {
  const std::int64_t base = std::int64_t(side) * multiple, span = std::int64_t(multiple) * out;
  first.assign(std::size_t(out), 0);
  count.assign(std::size_t(out), 0);
  offset.assign(std::size_t(out), 0);
  weight.clear();
  repeat_only = true;
  for (int i = 0; i < out; ++i) {
    const std::int64_t from = i * base, to = (i + 1) * base;
    const int f0 = int(from / span), f1 = int((to - 1) / span);
    first[std::size_t(i)] = f0;
    offset[std::size_t(i)] = int(weight.size());
    std::int64_t covered = 0;
    int given = 0;
    for (int f = f0; f <= f1; ++f) {
      covered += std::min(to, (f + 1) * span) - std::max(from, f * span);
      const int upto = int(covered * kUnit / base);
      weight.push_back(upto - given);
      given = upto;
    }
    count[std::size_t(i)] = f1 - f0 + 1;
    repeat_only = repeat_only && f1 == f0;
  }
}

void FrameColours::build_lookup(const Palette& palette) {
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

int FrameColours::lookup(std::uint32_t rgba) const {
  std::size_t s = slot_of(rgba);
  while (keys_[s] != 0) {
    if (keys_[s] == rgba) return values_[s];
    s = (s + 1) % kSlots;
  }
  return -1;
}

bool FrameColours::index_row(const pc::Frame& frame, int y, FrameRows& out) const {
  const std::size_t w = std::size_t(frame.width);
  const std::uint32_t* src = frame.pixels.data() + std::size_t(y) * w;
  std::uint8_t* row = out.indices.data() + std::size_t(y) * w;
  std::array<std::uint64_t, 4> used{};
  std::uint32_t last = 0;
  int last_index = -1;
  for (std::size_t x = 0; x < w; ++x) {
    if (src[x] != last || last_index < 0) {
      last = src[x];
      last_index = lookup(last);
      if (last_index < 0) return false;
      used[std::size_t(last_index) >> 6] |= std::uint64_t(1) << (last_index & 63);
    }
    row[x] = std::uint8_t(last_index);
  }
  out.used[std::size_t(y)] = used;
  return true;
}

// The rows of a frame the indexer has taken in: kept as the frame's indices
// (filtered), or written to the picture (whole multiples: each output pixel
// one frame pixel).
void FrameIndexer::take_row(const FrameRows& in, int y, const std::array<std::uint64_t, 4>& not_pure) {
  const std::size_t sw = std::size_t(src_w_);
  const std::uint8_t* row = in.indices.data() + std::size_t(y) * sw;
  if (filtered()) {
    std::memcpy(indices_.data() + std::size_t(y) * sw, row, sw);
    const std::array<std::uint64_t, 4>& used = in.used[std::size_t(y)];
    const bool pure = ((used[0] & not_pure[0]) | (used[1] & not_pure[1]) | (used[2] & not_pure[2]) |
                       (used[3] & not_pure[3])) == 0;
    row_pure_[std::size_t(y)] = pure ? updates_ : 0;
    return;
  }
  const int first = row_first_out_[std::size_t(y)], last_row = row_last_out_[std::size_t(y)];
  const std::size_t w = std::size_t(picture_.width);
  std::uint8_t* out = picture_.pixels.data() + std::size_t(first) * w;
  for (std::size_t x = 0; x < w; ++x) out[x] = row[std::size_t(cols_.first[x])];
  for (int r = first + 1; r <= last_row; ++r) std::memcpy(picture_.pixels.data() + std::size_t(r) * w, out, w);
}

void FrameIndexer::rebuild_output_lookup() {
  out_keys_.fill(0);
  tombs_ = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    if (kind_[i] != Slot::Blend) continue;
    const std::uint32_t key = 0xFF000000u | picture_.palette[i];
    std::size_t slot = slot_of(key);
    while (out_keys_[slot] != 0) slot = (slot + 1) % kSlots;
    out_keys_[slot] = key;
    out_values_[slot] = std::uint8_t(i);
  }
}

void FrameIndexer::forget_blend(std::size_t i) {
  const std::uint32_t old = 0xFF000000u | picture_.palette[i];
  std::size_t slot = slot_of(old);
  while (out_keys_[slot] != old && out_keys_[slot] != 0) slot = (slot + 1) % kSlots;
  if (out_keys_[slot] == old) {
    out_keys_[slot] = kTomb;  // cleared out now and then
    ++tombs_;
  }
}

// A frame colour keeps its DAC index. Should a blend hold that index, the
// blend's pixels move to other indices first.
std::uint8_t FrameIndexer::pure_index(std::uint8_t i) {
  if (kind_[i] == Slot::Pure) return i;
  const bool evict = kind_[i] == Slot::Blend;
  if (evict) forget_blend(i);
  kind_[i] = Slot::Pure;
  picture_.palette[i] = source_[i];
  ++generation_;
  if (evict && shown_[i] > 0) {
    const std::size_t w = std::size_t(picture_.width);
    for (std::size_t p = 0; p < picture_.pixels.size(); ++p) {
      if (picture_.pixels[p] != i) continue;
      const std::uint8_t to = blend_index(picture_.rgb[p]);
      --shown_[i];
      ++shown_[to];
      picture_.pixels[p] = to;
      changed_[p / w] = 1;
    }
  }
  return i;
}

// The index of a blended colour: the one it has, a free one (a frame colour
// the picture does not use, or a blend no pixel shows any more), or the
// nearest colour there is when every index is taken.
std::uint8_t FrameIndexer::blend_index(std::uint32_t rgb) {
  const std::uint32_t key = 0xFF000000u | rgb;
  for (std::size_t slot = slot_of(key); out_keys_[slot] != 0; slot = (slot + 1) % kSlots)
    if (out_keys_[slot] == key) return out_values_[slot];
  if (!full_) {
    for (int n = 0; n < 256; ++n) {
      const std::size_t i = std::size_t((next_free_ + n) % 256);
      if (kind_[i] == Slot::Pure || (kind_[i] == Slot::Blend && shown_[i] > 0)) continue;
      if (kind_[i] == Slot::Blend) forget_blend(i);
      kind_[i] = Slot::Blend;
      picture_.palette[i] = rgb;
      ++generation_;
      next_free_ = int(i + 1) % 256;
      if (tombs_ > 512) {
        rebuild_output_lookup();
      } else {
        std::size_t slot = slot_of(key);
        while (out_keys_[slot] != 0 && out_keys_[slot] != kTomb) slot = (slot + 1) % kSlots;
        if (out_keys_[slot] == kTomb) --tombs_;
        out_keys_[slot] = key;
        out_values_[slot] = std::uint8_t(i);
      }
      return std::uint8_t(i);
    }
    full_ = true;  // until a blend's last pixel goes
  }
  // Nearest colours found stay valid while no index changes its colour.
  std::size_t slot = near_slot_of(key);
  for (; near_keys_[slot] != 0; slot = (slot + 1) % kNearSlots)
    if (near_keys_[slot] == key) break;
  if (near_keys_[slot] == key && near_generation_[slot] == generation_) return near_values_[slot];
  // The first index of the least distance, among the indices in use; the
  // distances are worked out apart from the choice, which the compiler
  // does several at a time.
  std::array<std::uint32_t, 256> d;
  for (std::size_t i = 0; i < 256; ++i)
    d[i] = distance(picture_.palette[i], rgb) | (kind_[i] == Slot::Free ? 0xFFFFFFFFu : 0u);
  std::uint32_t best = ~0u;
  std::uint8_t index = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    if (d[i] < best) {
      best = d[i];
      index = std::uint8_t(i);
    }
  }
  if (near_keys_[slot] != key && ++near_count_ > kNearSlots / 2) {
    near_keys_.fill(0);
    near_count_ = 1;
    slot = near_slot_of(key);
  }
  near_keys_[slot] = key;
  near_values_[slot] = index;
  near_generation_[slot] = generation_;
  return index;
}

void FrameIndexer::PairBlends::renew() {
  // Zeroed by the system (a table of stamp 0 is empty): only the pages of
  // the pairs met are ever touched.
  if (!pairs) pairs.reset(static_cast<Pair*>(std::calloc(kPairs, sizeof(Pair))));
  if (!pairs) throw std::bad_alloc();
  if (++stamp == 0) {
    for (std::size_t i = 0; i < kPairs; ++i) pairs[i].stamp = 0;
    stamp = 1;
  }
}

// The blends of the rows whose upper frame row has `weight`: a table kept
// for each of the first few shares met (an enlarged picture has few), the
// last one taken over by any further share.
FrameIndexer::PairBlends& FrameIndexer::pair_blends(int weight) {
  for (PairBlends& t : pair_tables_)
    if (t.weight == weight) return t;
  if (pair_tables_.size() < kPairTables) pair_tables_.emplace_back();
  PairBlends& t = pair_tables_.back();
  t.weight = weight;
  t.renew();
  return t;
}

// Two colours mixed by the shares w[0] and w[1] (kUnit in all).
std::uint32_t FrameIndexer::blend(std::uint32_t u, std::uint32_t v, const int* w) {
  constexpr std::uint32_t kHalf = 1u << (kShift - 1);
  std::uint32_t mix = 0;
  for (int shift = 0; shift < 24; shift += 8)
    mix |= ((std::uint32_t(w[0]) * ((u >> shift) & 0xFFu) + std::uint32_t(w[1]) * ((v >> shift) & 0xFFu) + kHalf) >>
            kShift) << shift;
  return mix;
}

// Output index `index` with colour `rgb` at the n pixels from p of the
// filtered picture, counting the pixels each index shows. Only the counts of
// the indices that are not frame colours are kept: a frame colour keeps its
// index until the picture is numbered afresh, which starts the counts again,
// so its count is never read. The vectors' data are held in locals: stores
// of pixels may alias any member.
inline void FrameIndexer::put(std::size_t p, std::size_t n, std::uint8_t index, std::uint32_t rgb) {
  std::uint32_t* colours = picture_.rgb.data() + p;
  std::uint8_t* pixels = picture_.pixels.data() + p;
  std::int32_t* shown = shown_.data();
  const Slot* kind = kind_.data();
  const bool counted = kind[index] != Slot::Pure;
  if (n == 2 && pixels[0] == pixels[1]) {
    // Two pixels of one index (a frame column at the default size) at once.
    colours[0] = colours[1] = rgb;
    const std::uint8_t old = pixels[0];
    if (old == index) return;
    if (kind[old] != Slot::Pure) {
      const std::int32_t left = shown[old] -= 2;
      if ((left == 0 || left == -1) && kind[old] == Slot::Blend) full_ = false;  // as one at a time
    }
    if (counted) shown[index] += 2;
    pixels[0] = pixels[1] = index;
    return;
  }
  for (std::size_t x = 0; x < n; ++x) {
    colours[x] = rgb;
    const std::uint8_t old = pixels[x];
    if (old == index) continue;
    if (kind[old] != Slot::Pure && --shown[old] == 0 && kind[old] == Slot::Blend) full_ = false;
    if (counted) ++shown[index];
    pixels[x] = index;
  }
}

// The blend of a pair is the same in every row of these shares until the
// frame's colours change; its index stays valid while no index changes its
// colour, or while it still holds that colour as a blend.
inline std::uint8_t FrameIndexer::pair_index(PairBlends& t, std::uint8_t i, std::uint8_t j, const int* rw,
                                             std::uint32_t& rgb) {
  Pair& p = t.pairs[std::size_t(i) << 8 | j];
  if (p.stamp != t.stamp) {
    p.rgb = blend(source_[i], source_[j], rw);
    p.index = blend_index(p.rgb);
    p.generation = generation_;
    p.stamp = t.stamp;
  } else if (p.generation != generation_) {
    if (kind_[p.index] != Slot::Blend || picture_.palette[p.index] != p.rgb) p.index = blend_index(p.rgb);
    p.generation = generation_;
  }
  rgb = p.rgb;
  return p.index;
}

// Output row y over frame row r0 alone, every index of which is a frame
// colour's: each output pixel is its frame pixel, as the row above when that
// is over the same frame row (it was written first). Its pixels were frame
// colours too, and their indices stay frame colours until the picture is
// numbered afresh: no count changes (see put), and the pixels that would be
// kept are written with what they hold.
void FrameIndexer::repeat_frame_row(int y, int r0) {
  const std::size_t w = std::size_t(picture_.width);
  std::uint8_t* pixels = picture_.pixels.data() + std::size_t(y) * w;
  std::uint32_t* colours = picture_.rgb.data() + std::size_t(y) * w;
  if (y > 0 && rows_.count[std::size_t(y - 1)] == 1 && rows_.first[std::size_t(y - 1)] == r0) {
    std::memcpy(pixels, pixels - w, w);
    std::memcpy(colours, colours - w, w * sizeof *colours);
    return;
  }
  const std::uint8_t* a = indices_.data() + std::size_t(r0) * std::size_t(src_w_);
  const std::uint32_t* source = source_.data();
  const std::size_t sw = std::size_t(src_w_);
  if (w == 2 * sw) {
    // Each frame column twice (the default size), in stores of both at once.
    for (std::size_t c = 0; c < sw; ++c) {
      const auto two = std::uint16_t(a[c] * 0x101u);
      std::memcpy(pixels + 2 * c, &two, sizeof two);
    }
    for (std::size_t c = 0; c < sw; ++c) {
      const std::uint64_t two = std::uint64_t(source[a[c]]) * 0x100000001u;
      std::memcpy(colours + 2 * c, &two, sizeof two);
    }
    return;
  }
  const int* first = cols_.first.data();
  for (std::size_t x = 0; x < w; ++x) pixels[x] = a[first[x]];
  for (std::size_t x = 0; x < w; ++x) colours[x] = source[pixels[x]];
}

// Rows of frame columns repeated whole while the picture is numbered afresh
// (see update): every output pixel still shows index 0 from the reset and is
// written once, and every frame colour is pure at its own index, so the
// pixels are written without looking at what they showed, and only blends
// are counted (see put). The same indices come out, in the same order, as
// from filter_repeated_columns.
void FrameIndexer::renumber_repeated_columns(int y, int r0, int rn, const int* rw) {
  const std::size_t w = std::size_t(picture_.width), sw = std::size_t(src_w_);
  const std::size_t row = std::size_t(y) * w;
  std::uint8_t* pixels = picture_.pixels.data() + row;
  std::uint32_t* colours = picture_.rgb.data() + row;
  std::int32_t* shown = shown_.data();
  const std::uint32_t* source = source_.data();
  const std::uint8_t* a = indices_.data() + std::size_t(r0) * sw;
  // The pixels of the row leave index 0; while the row is written, its
  // pixels not yet written still show it.
  shown[0] -= std::int32_t(w);
  if (rn == 1) {
    repeat_frame_row(y, r0);
    return;
  }
  const std::uint8_t* b = a + sw;
  PairBlends& blends = pair_blends(rw[0]);
  const int* first_out = col_first_out_.data();
  const int* last_out = col_last_out_.data();
  for (std::size_t c = 0; c < sw; ++c) {
    const std::uint8_t i = a[c], j = b[c];
    std::uint8_t index = i;
    std::uint32_t rgb = source[i];
    const int x0 = first_out[c], n = last_out[c] - x0 + 1;
    if (i != j) {
      index = pair_index(blends, i, j, rw, rgb);
      if (kind_[index] != Slot::Pure) shown[index] += n;
    }
    for (int k = 0; k < n; ++k) {
      pixels[x0 + k] = index;
      colours[x0 + k] = rgb;
    }
  }
}

// Rows of frame columns repeated whole (most rows of an enlarged picture):
// over one frame row (rn 1) each output pixel is its frame pixel; across the
// boundary of two frame rows (rn 2) each pair of indices blends the same way
// along the row. Each frame column is worked out once and written to the
// output columns it covers, left to right.
void FrameIndexer::filter_repeated_columns(int y, int r0, int rn, const int* rw) {
  const std::size_t w = std::size_t(picture_.width), sw = std::size_t(src_w_);
  const std::size_t row = std::size_t(y) * w;
  const std::uint8_t* a = indices_.data() + std::size_t(r0) * sw;
  if (renumbering_ && !colours_only_) {
    renumber_repeated_columns(y, r0, rn, rw);
    return;
  }
  const std::uint8_t* b = rn == 2 ? a + sw : a;
  if (rn == 1 && !colours_only_) {
    // Below a row over the same frame row every index is a frame colour's
    // (that row made them so).
    bool pure = y > 0 && rows_.count[std::size_t(y - 1)] == 1 && rows_.first[std::size_t(y - 1)] == r0;
    // So is a frame row of frame colours alone when it was indexed in this
    // update: an index only becomes a frame colour's between renumberings.
    pure = pure || row_pure_[std::size_t(r0)] == updates_;
    if (!pure) {
      pure = true;
      for (std::size_t c = 0; c < sw; ++c) pure &= kind_[a[c]] == Slot::Pure;
    }
    if (pure) {
      repeat_frame_row(y, r0);
      return;
    }
  }
  PairBlends* blends = rn == 2 ? &pair_blends(rw[0]) : nullptr;
  const int* first_out = col_first_out_.data();
  const int* last_out = col_last_out_.data();
  // A column over the same frame pixels as when the row was last worked out
  // keeps its pixels while their index still has their exact colour: the
  // index a blend or a frame colour holds is the one it would take again
  // (a blend that had to take the nearest colour is looked up again).
  const std::uint8_t* was_a = shown_indices_.data() + std::size_t(r0) * sw;
  const std::uint8_t* was_b = rn == 2 ? was_a + sw : was_a;
  const std::uint8_t* pixels = picture_.pixels.data() + row;
  std::uint32_t* colours = picture_.rgb.data() + row;
  // The tables in locals: stores of pixels may alias any member.
  const std::uint32_t* source = source_.data();
  if (colours_only_) {
    const bool keep = !renumbering_;
    for (std::size_t c = 0; c < sw; ++c) {
      const std::uint8_t i = a[c], j = b[c];
      if (keep && i == was_a[c] && j == was_b[c]) continue;
      const std::uint32_t mix = i == j ? source[i] : blend(source[i], source[j], rw);
      std::fill(colours + first_out[c], colours + last_out[c] + 1, mix);
    }
    return;
  }
  // Not renumbering here (see above).
  const Slot* kind = kind_.data();
  const std::uint32_t* palette = picture_.palette.data();
  for (std::size_t c = 0; c < sw; ++c) {
    const std::uint8_t i = a[c], j = b[c];
    const std::size_t x = std::size_t(first_out[c]);
    if (i == was_a[c] && j == was_b[c] && palette[pixels[x]] == colours[x]) continue;
    std::uint8_t index = 0;
    std::uint32_t rgb = 0;
    if (i == j) {
      rgb = source[i];
      index = kind[i] == Slot::Pure ? i : pure_index(i);
    } else {
      index = pair_index(*blends, i, j, rw, rgb);
    }
    put(row + x, std::size_t(last_out[c] + 1) - x, index, rgb);
  }
}

void FrameIndexer::filter_row(int y) {
  const std::size_t w = std::size_t(picture_.width), sw = std::size_t(src_w_);
  const int r0 = rows_.first[std::size_t(y)], rn = rows_.count[std::size_t(y)];
  const int* rw = rows_.weight.data() + rows_.offset[std::size_t(y)];
  if (cols_.repeat_only && (rn == 1 || rn == 2)) {
    filter_repeated_columns(y, r0, rn, rw);
    return;
  }
  std::uint32_t last_rgb = 0;  // the last blend, while no index changed its colour
  std::uint8_t last_index = 0;
  std::uint64_t generation = generation_ - 1;
  const int* firsts = cols_.first.data();
  const int* counts = cols_.count.data();
  const int* offsets = cols_.offset.data();
  // The tables in locals: stores of pixels may alias any member.
  const int* weights = cols_.weight.data();
  const std::uint8_t* indices = indices_.data();
  const std::uint8_t* shown_indices = shown_indices_.data();
  const std::uint32_t* source = source_.data();
  const bool keep = !renumbering_;
  const std::uint8_t* pixels = picture_.pixels.data() + std::size_t(y) * w;
  const std::uint32_t* colours = picture_.rgb.data() + std::size_t(y) * w;
  for (std::size_t x = 0; x < w; ++x) {
    const int c0 = firsts[x], cn = counts[x];
    const int* cw = weights + offsets[x];
    const std::size_t at = std::size_t(r0) * sw + std::size_t(c0);
    const std::uint8_t* top = indices + at;
    // Over the same frame pixels as before, a pixel whose index holds its
    // exact colour stays (see filter_repeated_columns).
    if (keep && (colours_only_ || picture_.palette[pixels[x]] == colours[x])) {
      const std::uint8_t* was = shown_indices + at;
      bool same = true;
      for (int r = 0; r < rn; ++r)
        for (int c = 0; c < cn; ++c)
          same &= top[std::size_t(r) * sw + std::size_t(c)] == was[std::size_t(r) * sw + std::size_t(c)];
      if (same) continue;
    }
    // Inside an area of one colour (most pixels) no sum is needed.
    bool one = true;
    for (int r = 0; r < rn && one; ++r)
      for (int c = 0; c < cn && one; ++c) one = top[std::size_t(r) * sw + std::size_t(c)] == top[0];
    std::uint32_t rgb = source[top[0]];
    if (!one) {
      std::uint64_t red = 0, green = 0, blue = 0;
      for (int r = 0; r < rn; ++r) {
        std::uint32_t hr = 0, hg = 0, hb = 0;
        for (int c = 0; c < cn; ++c) {
          const std::uint32_t v = source[top[std::size_t(r) * sw + std::size_t(c)]];
          hr += std::uint32_t(cw[c]) * ((v >> 16) & 0xFFu);
          hg += std::uint32_t(cw[c]) * ((v >> 8) & 0xFFu);
          hb += std::uint32_t(cw[c]) * (v & 0xFFu);
        }
        red += std::uint64_t(rw[r]) * hr;
        green += std::uint64_t(rw[r]) * hg;
        blue += std::uint64_t(rw[r]) * hb;
      }
      constexpr std::uint64_t kHalf = std::uint64_t(1) << (2 * kShift - 1);
      rgb = std::uint32_t((red + kHalf) >> (2 * kShift)) << 16 | std::uint32_t((green + kHalf) >> (2 * kShift)) << 8 |
            std::uint32_t((blue + kHalf) >> (2 * kShift));
    }
    if (colours_only_) {
      picture_.rgb[std::size_t(y) * w + x] = rgb;
      continue;
    }
    std::uint8_t index = 0;
    if (one) {
      index = kind_[top[0]] == Slot::Pure ? top[0] : pure_index(top[0]);
    } else {
      if (rgb != last_rgb || generation != generation_) {
        last_rgb = rgb;
        last_index = blend_index(rgb);
        generation = generation_;
      }
      index = last_index;
    }
    put(std::size_t(y) * w + x, 1, index, rgb);
  }
}

// Colours that are not in the DAC take indices that no pixel of the frame uses.
void FrameColours::assign_extra_colours(const pc::Frame& frame) {
  source_ = dac_;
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
    source_[next] = to_rgb(p);
    used[next++] = true;
  }
  build_lookup(source_);
}

void FrameColours::index(const pc::Frame& frame, const Palette& palette, const std::vector<std::uint8_t>* changed_rows,
                         FrameRows& out) {
  bool all = changed_rows == nullptr || frame.width != width_ || frame.height != height_ || !have_dac_ ||
             palette != dac_;
  width_ = frame.width;
  height_ = frame.height;
  if (palette != dac_ || !have_dac_) {
    dac_ = palette;
    source_ = palette;
    have_dac_ = true;
    build_lookup(palette);
  }
  const std::size_t h = std::size_t(frame.height);
  out.width = frame.width;
  out.height = frame.height;
  out.indices.resize(std::size_t(frame.width) * h);
  out.rows.assign(h, 0);
  out.used.resize(h);
  for (std::size_t y = 0; y < h; ++y) {
    if (!all && (*changed_rows)[y] == 0) continue;
    if (!index_row(frame, int(y), out)) {
      // A colour outside the lookup: give it a free slot and do every row again.
      assign_extra_colours(frame);
      for (std::size_t r = 0; r < h; ++r) index_row(frame, int(r), out);
      out.rows.assign(h, 1);
      all = true;
      break;
    }
    out.rows[y] = 1;
  }
  out.source = source_;
  out.all = all;
}

bool FrameIndexer::update(const pc::Frame& frame, const Palette& palette,
                          const std::vector<std::uint8_t>* changed_rows) {
  colours_.index(frame, palette, changed_rows, taken_);
  return update(taken_);
}

bool FrameIndexer::update(const FrameRows& in) {
  bool all = in.all;
  if (in.width != src_w_ || in.height != src_h_ || picture_.pixels.empty()) {
    src_w_ = in.width;
    src_h_ = in.height;
    const Size out = size_ ? *size_ : Size{in.width, in.height};
    picture_.width = out.width;
    picture_.height = out.height;
    picture_.pixels.assign(std::size_t(out.width) * std::size_t(out.height), 0);
    const int multiple = std::max(1, std::min(out.width / src_w_, out.height / src_h_));
    cols_.build(src_w_, multiple, out.width);
    rows_.build(src_h_, multiple, out.height);
    row_first_out_.assign(std::size_t(src_h_), out.height);
    row_last_out_.assign(std::size_t(src_h_), -1);
    for (int y = 0; y < out.height; ++y) {
      for (int r = 0; r < rows_.count[std::size_t(y)]; ++r) {
        const std::size_t f = std::size_t(rows_.first[std::size_t(y)] + r);
        row_first_out_[f] = std::min(row_first_out_[f], y);
        row_last_out_[f] = std::max(row_last_out_[f], y);
      }
    }
    col_first_out_.assign(std::size_t(src_w_), out.width);
    col_last_out_.assign(std::size_t(src_w_), -1);
    for (int x = 0; x < out.width; ++x) {
      const std::size_t f = std::size_t(cols_.first[std::size_t(x)]);
      col_first_out_[f] = std::min(col_first_out_[f], x);
      col_last_out_[f] = std::max(col_last_out_[f], x);
    }
    row_pure_.assign(std::size_t(src_h_), 0);
    indices_.assign(filtered() ? std::size_t(src_w_) * std::size_t(src_h_) : 0, 0);
    shown_indices_ = indices_;
    picture_.rgb.assign(filtered() ? picture_.pixels.size() : 0, 0);
    pair_tables_.clear();
    all = true;
  }
  changed_.assign(std::size_t(picture_.height), 0);
  ++updates_;
  source_ = in.source;
  // The indices that are not frame colours' now.
  std::array<std::uint64_t, 4> not_pure{};
  for (std::size_t i = 0; i < 256; ++i)
    if (kind_[i] != Slot::Pure) not_pure[i >> 6] |= std::uint64_t(1) << (i & 63);
  const std::vector<std::uint8_t>& frame_rows = in.rows;
  bool any = false;
  for (int y = 0; y < src_h_; ++y) {
    if (frame_rows[std::size_t(y)] == 0) continue;
    take_row(in, y, not_pure);
    for (int r = row_first_out_[std::size_t(y)]; r <= row_last_out_[std::size_t(y)]; ++r) changed_[std::size_t(r)] = 1;
    any = true;
  }
  if (!filtered()) {
    picture_.palette = source_;
    return any;
  }
  if (all) {
    // New colours throughout: they are numbered afresh, the frame's own
    // colours at their DAC indices, from a picture all of index 0 that every
    // row is now written over.
    kind_.fill(Slot::Free);
    for (const std::uint8_t i : indices_) kind_[i] = Slot::Pure;
    picture_.palette = source_;
    shown_.fill(0);
    shown_[0] = std::int32_t(picture_.pixels.size());
    picture_.pixels.assign(picture_.pixels.size(), 0);
    next_free_ = 0;
    full_ = false;
    ++generation_;
    rebuild_output_lookup();
    for (PairBlends& t : pair_tables_) t.renew();
    renumbering_ = true;
  }
  for (int y = 0; y < picture_.height; ++y)
    if (changed_[std::size_t(y)] != 0) filter_row(y);
  renumbering_ = false;
  for (int y = 0; y < src_h_; ++y)
    if (frame_rows[std::size_t(y)] != 0)
      std::memcpy(shown_indices_.data() + std::size_t(y) * std::size_t(src_w_),
                  indices_.data() + std::size_t(y) * std::size_t(src_w_), std::size_t(src_w_));
  return any;
}

}  // namespace record
