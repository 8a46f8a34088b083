// The word hidden in the intro's picture, checked as a viewer's eyes find it:
// the depth recovered from a frame on the screen, letter by letter against
// the word's mask; and the mask itself against what can carry depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "depth_recovery.h"
#include "intro/main.h"
#include "intro/scroller.h"
#include "pc/headless.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "tools/picgen/hidden_word.h"

namespace intro_test {
namespace {

namespace hw = hidden_word;
constexpr int W = hw::kWidth, H = hw::kHeight;

// The intro's screen at 10 s of virtual time, well after the picture appeared.
pc::Frame intro_frame() {
  pc::HeadlessBackend backend;
  pc::Frame frame;
  backend.on_frame = [&](pc::Machine& m, const pc::Frame*) {
    if (frame.pixels.empty() && m.now() >= pc::Clock(pc::kPitHz) * 10) pc::render_frame(m, frame);
  };
  pc::Machine m(&backend);
  m.set_time_limit(pc::Clock(pc::kPitHz) * 11);
  pc::run_program(m, intro::intro_main);
  return frame;
}

// The letter's box with half the letter gap around it.
bool in_cell(int i, int x, int y) {
  const hw::Box b = hw::letter_box(i);
  constexpr int pad = hw::kLetterGap / 2;
  return x >= b.left - pad && x < b.left + b.width + pad && y >= b.top - pad && y < b.top + b.height + pad;
}

TEST(HiddenWordTest, LettersSitInsideTheDepthFieldWithStrokesOfEightPixels) {
  const std::vector<std::uint8_t> mask = hw::mask();
  // The field is below the scroller's band and right of the first strip.
  EXPECT_GT(hw::kFieldTop, int(intro::kBandRows));
  constexpr int margin = 8;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (mask[std::size_t(y * W + x)] != 0) {
        ASSERT_GE(x, hw::kFieldLeft + margin) << y;
        ASSERT_LT(x, W - margin) << y;
        ASSERT_GE(y, hw::kFieldTop + margin) << x;
        ASSERT_LT(y, H - margin) << x;
      }
  // Strokes: a disc 8 pixels across fits around every pixel of a letter but
  // for a few in its corners (the letter is kept under an opening by that disc).
  std::vector<std::pair<int, int>> disc;
  for (int dy = -4; dy < 4; ++dy)
    for (int dx = -4; dx < 4; ++dx)
      if ((dx + 0.5) * (dx + 0.5) + (dy + 0.5) * (dy + 0.5) <= 16) disc.emplace_back(dx, dy);
  auto ink = [&](int x, int y) { return x >= 0 && x < W && y >= 0 && y < H && mask[std::size_t(y * W + x)] != 0; };
  std::vector<std::uint8_t> eroded(mask.size(), 0), opened(mask.size(), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      eroded[std::size_t(y * W + x)] =
          std::all_of(disc.begin(), disc.end(), [&](auto d) { return ink(x + d.first, y + d.second); });
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (eroded[std::size_t(y * W + x)])
        for (auto [dx, dy] : disc) opened[std::size_t((y + dy) * W + x + dx)] = 1;
  for (int i = 0; i < int(hw::kWord.size()); ++i) {
    int letter = 0, kept = 0;
    for (std::size_t p = 0; p < mask.size(); ++p)
      if (mask[p] == i + 1) {
        ++letter;
        kept += opened[p];
      }
    EXPECT_GT(letter, 600) << hw::kWord[std::size_t(i)];
    EXPECT_GE(kept * 100, letter * 97) << hw::kWord[std::size_t(i)] << ": " << kept << " of " << letter;
  }
}

TEST(HiddenWordTest, DepthRecoveredFromTheScreenMatchesEachLetter) {
  const pc::Frame frame = intro_frame();
  ASSERT_EQ(frame.width, W);
  ASSERT_EQ(frame.height, H);
  const std::vector<std::uint8_t> near =
      depth_recovery::near_mask(depth_recovery::repeat_distances(frame.pixels, W, H, 20, 60), hw::kFarSeparation);
  const std::vector<std::uint8_t> mask = hw::mask();

  // Each letter's cell: the recovered shape covers the letter (overlap over
  // union), and where the shape stands the letter is.
  for (int i = 0; i < int(hw::kWord.size()); ++i) {
    int both = 0, either = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (!in_cell(i, x, y)) continue;
        const bool m = mask[std::size_t(y * W + x)] == i + 1, r = near[std::size_t(y * W + x)] != 0;
        both += m && r;
        either += m || r;
      }
    EXPECT_GE(both * 100, either * 97) << hw::kWord[std::size_t(i)] << ": " << both << " of " << either;
  }
  // Elsewhere in the field below the band: the background, with no echoes.
  int stray = 0, field = 0;
  for (int y = hw::kFieldTop; y < H; ++y)
    for (int x = hw::kFieldLeft; x < W; ++x) {
      bool cell = false;
      for (int i = 0; i < int(hw::kWord.size()); ++i) cell = cell || in_cell(i, x, y);
      if (cell) continue;
      ++field;
      stray += near[std::size_t(y * W + x)];
    }
  EXPECT_LE(stray * 1000, field) << stray << " of " << field << " pixels stand out";
}

}  // namespace
}  // namespace intro_test
