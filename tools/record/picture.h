// Frames as palette pictures: each pixel an index into the 256 colours of the
// DAC, scaled to the output size with nearest-neighbour sampling (sharp
// pixels). Shared by the PNG, GIF and video writers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/render.h"

namespace record {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// "WxH" with both sides even (video needs it) and from 16 to 7680x4320.
std::optional<Size> parse_size(const std::string& text);

using Palette = std::array<std::uint32_t, 256>;  // 0x00RRGGBB

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major indices
  Palette palette{};
  std::uint32_t colour(std::size_t i) const { return palette[pixels[i]]; }
};

// The DAC as 8-bit colours.
Palette dac_palette(const pc::Machine& m);

// Keeps the indexed picture of the frames it is given, at a fixed output size
// (or each frame's own size when none is set). Only rows marked as changed are
// converted again while the palette stays the same.
class FrameIndexer {
 public:
  explicit FrameIndexer(std::optional<Size> size = std::nullopt) : size_(size) {}

  // `frame` is the picture the monitor shows and `palette` the DAC it was
  // drawn through; every colour of a VGA picture is a DAC colour, except
  // black on a blanked screen, which takes a slot the picture does not use.
  // `changed_rows` (one flag per frame row; nullptr: all) says which rows
  // differ from the frame of the call before. Returns whether the picture
  // changed.
  bool update(const pc::Frame& frame, const Palette& palette, const std::vector<std::uint8_t>* changed_rows);

  const IndexedPicture& picture() const { return picture_; }
  // Per row of picture(): 1 when it changed in the last update.
  const std::vector<std::uint8_t>& changed_rows() const { return changed_; }

 private:
  void build_lookup(const Palette& palette);
  bool index_row(const pc::Frame& frame, int y);  // false on a colour not in the lookup
  void assign_extra_colours(const pc::Frame& frame);
  int lookup(std::uint32_t rgba) const;

  std::optional<Size> size_;
  IndexedPicture picture_;
  std::vector<std::uint8_t> changed_;
  Palette dac_{};
  bool have_dac_ = false;
  int src_w_ = 0, src_h_ = 0;
  std::vector<int> x_map_;                     // output column -> frame column
  std::vector<int> first_out_row_, out_rows_;  // frame row -> first output row, count
  std::vector<std::uint8_t> row_;              // one frame row as indices
  // Open-addressing table RGBA -> index.
  static constexpr std::size_t kSlots = 1024;
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<std::int16_t, kSlots> values_{};
};

// Nearest-neighbour copy of an RGBA frame at another size (for PNG shots).
void scale_frame(const pc::Frame& in, Size size, pc::Frame& out);

}  // namespace record
