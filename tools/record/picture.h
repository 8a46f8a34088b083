// Frames as palette pictures: each pixel an index into a palette of 256
// colours, scaled to the output size as pixel-art viewers scale for sharp
// pixels at any size: repeated to the largest whole multiple that fits, then
// an area filter to the size asked. Shared by the PNG, GIF and video writers.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
  // A filtered picture's exact colours (0x00RRGGBB, row-major), which its
  // 256 indices may only come near; empty when the indices are exact.
  std::vector<std::uint32_t> rgb;
  std::uint32_t colour(std::size_t i) const { return palette[pixels[i]]; }
};

// The DAC as 8-bit colours.
Palette dac_palette(const pc::Machine& m);

// A frame's rows as indices of its colours: the DAC's indices, and for a
// colour the DAC does not have (black on a blanked screen) an index the frame
// does not use.
struct FrameRows {
  int width = 0;
  int height = 0;
  Palette source{};                   // the colours of the indices
  std::vector<std::uint8_t> indices;  // row-major; only the rows marked in `rows` are this frame's
  std::vector<std::uint8_t> rows;     // per row: 1 when it was indexed (it may differ from the frame before)
  std::vector<std::array<std::uint64_t, 4>> used;  // per row indexed: the indices it has, one bit each
  bool all = false;                   // every row indexed, under colours that may all be new
};

// Colour -> index for a sequence of frames (the first half of
// FrameIndexer::update, which the indexer may be given apart).
class FrameColours {
 public:
  // The rows of `frame` that differ from the frame of the call before
  // (`changed_rows`; nullptr: all) as indices, into `out` (whose rows not
  // indexed are left as they were); all of them under a new palette, after
  // a change of size, or when a colour comes that the DAC does not have.
  void index(const pc::Frame& frame, const Palette& palette, const std::vector<std::uint8_t>* changed_rows,
             FrameRows& out);

 private:
  bool index_row(const pc::Frame& frame, int y, FrameRows& out) const;  // false on a colour not in the lookup
  void assign_extra_colours(const pc::Frame& frame);
  void build_lookup(const Palette& palette);
  int lookup(std::uint32_t rgba) const;

  Palette dac_{};
  Palette source_{};  // the colours of the frame's indices: the DAC and any extra
  bool have_dac_ = false;
  int width_ = 0, height_ = 0;
  // Open-addressing table RGBA -> index.
  static constexpr std::size_t kSlots = 1024;
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<std::int16_t, kSlots> values_{};
};

// Keeps the indexed picture of the frames it is given, at a fixed output size
// (or each frame's own size when none is set). Only rows marked as changed are
// converted again while the palette stays the same.
//
// At a whole multiple of the frame's size every pixel is repeated and the
// picture has the DAC's indices and colours. At any other size each frame
// pixel is first repeated k times (the largest whole multiple that fits,
// at least 1), and each output pixel is the mean of the area it covers of that
// picture: every frame row and column gets the same share of the output, so
// no row comes out taller than another and no column is dropped, and edges
// blend over at most one output pixel. The colours are worked out through
// the palette's table and kept exactly (picture().rgb, for video and PNG).
// For palette outputs (GIF) the frame's own colours keep their DAC indices
// and blends take the indices the frame does not use, each keeping its index
// while it is shown; should one picture need more than 256 colours, the
// blends left over take the nearest colour it has.
class FrameIndexer {
 public:
  // `colours_only`: the outputs read a filtered picture's exact colours
  // (picture().rgb) alone, so its indices are not worked out (they stay 0);
  // whole multiples keep their indices.
  explicit FrameIndexer(std::optional<Size> size = std::nullopt, bool colours_only = false)
      : size_(size), colours_only_(colours_only) {}

  // `frame` is the picture the monitor shows and `palette` the DAC it was
  // drawn through; every colour of a VGA picture is a DAC colour, except
  // black on a blanked screen, which takes a slot the picture does not use.
  // `changed_rows` (one flag per frame row; nullptr: all) says which rows
  // differ from the frame of the call before. Returns whether the picture
  // changed.
  bool update(const pc::Frame& frame, const Palette& palette, const std::vector<std::uint8_t>* changed_rows);
  // The same with the frame indexed apart: `in` from a FrameColours that has
  // had every frame this indexer had, in order. One with `all` set (every
  // row under colours that may all be new) is numbered afresh from `in`
  // alone: the picture does not depend on the frames before.
  bool update(const FrameRows& in);

  const IndexedPicture& picture() const { return picture_; }
  // Per row of picture(): 1 when it changed in the last update.
  const std::vector<std::uint8_t>& changed_rows() const { return changed_; }

 private:
  // The frame pixels an output pixel covers along one side, and their shares.
  struct Taps {
    std::vector<int> first, count, offset;  // per output position
    std::vector<int> weight;                // kUnit in all per output position
    bool repeat_only = true;                // each output pixel one frame pixel
    void build(int frame_side, int multiple, int out_side);
  };
  static constexpr int kShift = 12;
  static constexpr int kUnit = 1 << kShift;

  void take_row(const FrameRows& in, int y, const std::array<std::uint64_t, 4>& not_pure);
  bool filtered() const { return !(cols_.repeat_only && rows_.repeat_only); }
  void filter_row(int y);  // output row y of the filtered picture
  void filter_repeated_columns(int y, int r0, int rn, const int* rw);
  void repeat_frame_row(int y, int r0);
  void renumber_repeated_columns(int y, int r0, int rn, const int* rw);
  void put(std::size_t p, std::size_t n, std::uint8_t index, std::uint32_t rgb);
  static std::uint32_t blend(std::uint32_t u, std::uint32_t v, const int* w);
  std::uint8_t pure_index(std::uint8_t index);
  std::uint8_t blend_index(std::uint32_t rgb);
  void forget_blend(std::size_t index);
  void rebuild_output_lookup();

  std::optional<Size> size_;
  bool colours_only_ = false;
  IndexedPicture picture_;
  std::vector<std::uint8_t> changed_;
  FrameColours colours_;
  FrameRows taken_;   // the last frame as indices
  Palette source_{};  // the colours of the frame's indices: the DAC and any extra
  int src_w_ = 0, src_h_ = 0;
  Taps cols_, rows_;
  std::vector<int> row_first_out_, row_last_out_;  // frame row -> output rows it touches
  std::vector<int> col_first_out_, col_last_out_;  // frame column -> output columns it touches
  // Per frame row: the update that took it in with frame colours alone, or 0.
  std::vector<std::uint64_t> row_pure_;
  std::uint64_t updates_ = 0;
  std::vector<std::uint8_t> indices_;              // the frame as indices (filtered only)
  std::vector<std::uint8_t> shown_indices_;        // the indices the picture was worked out from
  bool renumbering_ = false;                       // every output pixel is being worked out afresh
  // Filtered pictures: how many pixels show each index, and blend colour ->
  // index (open addressing).
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::uint32_t kTomb = 1;  // a removed key (keys have alpha set)
  enum class Slot : std::uint8_t { Free, Pure, Blend };  // Pure: the frame colour of that index
  std::array<Slot, 256> kind_{};
  std::array<std::int32_t, 256> shown_{};  // pixels of each index
  std::uint64_t generation_ = 0;           // counts the changes of an index's colour
  int next_free_ = 0;
  bool full_ = false;  // no index free for a blend
  std::array<std::uint32_t, kSlots> out_keys_{};
  std::array<std::uint8_t, kSlots> out_values_{};
  int tombs_ = 0;
  // Colours that took the nearest index: colour -> index.
  static constexpr std::size_t kNearSlots = 4096;
  std::array<std::uint32_t, kNearSlots> near_keys_{};
  std::array<std::uint8_t, kNearSlots> near_values_{};
  std::array<std::uint64_t, kNearSlots> near_generation_{};
  std::size_t near_count_ = 0;
  // Rows across two frame rows: the blend of each pair of indices (i << 8 | j)
  // at one share of the upper row, valid where the stamp is the table's, and
  // its index, found under `generation`; one pair's fields side by side.
  struct Pair {
    std::uint32_t stamp = 0, rgb = 0;
    std::uint64_t generation = 0;
    std::uint8_t index = 0;
  };
  struct PairBlends {
    int weight = -1;
    std::uint32_t stamp = 0;
    struct Free {
      void operator()(Pair* p) const { std::free(p); }
    };
    static constexpr std::size_t kPairs = 65536;
    std::unique_ptr<Pair[], Free> pairs;  // kPairs
    void renew();  // forgets every blend
  };
  static constexpr std::size_t kPairTables = 8;
  PairBlends& pair_blends(int weight);
  std::uint8_t pair_index(PairBlends& t, std::uint8_t i, std::uint8_t j, const int* rw, std::uint32_t& rgb);
  std::vector<PairBlends> pair_tables_;
};

}  // namespace record
