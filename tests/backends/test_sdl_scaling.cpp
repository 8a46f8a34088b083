// Where the picture goes in the window, and how it is scaled there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scaler.h"

namespace {

using pc::Placement;
using pc::place_picture;
using pc::sdl::Scaler;
using pc::sdl::Tap;

struct PlaceCase {
  int win_w, win_h, src_w, src_h;
  Placement want;
};

class Placing : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placing, LargestCentred4By3Rectangle) {
  const PlaceCase& c = GetParam();
  const Placement p = place_picture(c.win_w, c.win_h, c.src_w, c.src_h);
  EXPECT_EQ(p.x, c.want.x);
  EXPECT_EQ(p.y, c.want.y);
  EXPECT_EQ(p.w, c.want.w);
  EXPECT_EQ(p.h, c.want.h);
  EXPECT_EQ(p.nearest, c.want.nearest);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Placing,
    ::testing::Values(
        // mode 13h
        PlaceCase{640, 480, 320, 200, {0, 0, 640, 480, false}},
        PlaceCase{960, 720, 320, 200, {0, 0, 960, 720, false}},
        PlaceCase{1600, 1200, 320, 200, {0, 0, 1600, 1200, true}},
        PlaceCase{1920, 1080, 320, 200, {240, 0, 1440, 1080, false}},  // pillarboxed
        PlaceCase{800, 800, 320, 200, {0, 100, 800, 600, false}},      // letterboxed
        PlaceCase{1700, 1200, 320, 200, {50, 0, 1600, 1200, true}},
        PlaceCase{3, 2, 320, 200, {0, 0, 3, 2, false}},                // tiny window
        // 9-dot text
        PlaceCase{640, 480, 720, 400, {0, 0, 640, 480, false}},
        PlaceCase{960, 720, 720, 400, {0, 0, 960, 720, false}},
        PlaceCase{1280, 1024, 720, 400, {0, 32, 1280, 960, false}},
        PlaceCase{2560, 1440, 720, 400, {320, 0, 1920, 1440, false}},
        // 8-dot text: whole numbers on both axes only from 3200x2400
        PlaceCase{1280, 960, 640, 400, {0, 0, 1280, 960, false}},
        PlaceCase{3200, 2400, 640, 400, {0, 0, 3200, 2400, true}},
        // nothing to place
        PlaceCase{0, 480, 320, 200, {0, 0, 0, 0, false}},
        PlaceCase{640, 480, 0, 0, {0, 0, 0, 0, false}}));

// Source pixel each output pixel shows when it is a plain copy, or -1 for a mix.
std::vector<int> copies(const std::vector<Tap>& taps) {
  std::vector<int> v;
  for (const Tap& t : taps) v.push_back(t.w == 0 ? t.i0 : -1);
  return v;
}

TEST(Taps, WholeNumberScaleIsPlainCopies) {
  std::vector<Tap> taps;
  pc::sdl::build_taps(4, 12, taps);
  EXPECT_EQ(copies(taps), (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
}

TEST(Taps, FractionalScaleMixesOnlyAtPixelEdges) {
  // 200 rows in 480: each source row is 2.4 output rows; an output row is a
  // mix only where it straddles the edge between two source rows.
  std::vector<Tap> taps;
  pc::sdl::build_taps(200, 480, taps);
  ASSERT_EQ(taps.size(), 480u);
  int mixes = 0;
  for (int o = 0; o < 480; ++o) {
    const Tap& t = taps[std::size_t(o)];
    const double top = o / 2.4, bottom = (o + 1) / 2.4;  // source span of the output row
    if (int(top) == int(bottom - 1e-9)) {
      EXPECT_EQ(t.w, 0) << o;
      EXPECT_EQ(t.i0, int(top)) << o;
    } else {
      ++mixes;
      EXPECT_EQ(t.i0, int(top)) << o;
      EXPECT_EQ(t.i1, int(top) + 1) << o;
      // The weight of the lower row follows how much of the output row it covers.
      const double cover = (bottom - int(bottom)) / (bottom - top);
      EXPECT_NEAR(t.w / 256.0, cover, 0.01) << o;
    }
  }
  EXPECT_GT(mixes, 150);
  EXPECT_LT(mixes, 250);
}

TEST(Taps, ShrinkingStaysInsideTheSource) {
  std::vector<Tap> taps;
  pc::sdl::build_taps(720, 320, taps);
  for (const Tap& t : taps) {
    EXPECT_LT(t.i0, 720);
    EXPECT_LT(t.i1, 720);
    EXPECT_LE(t.w, 255);
  }
}

TEST(Scaler, DrawsSharpPixelsAndMixesEdges) {
  // Two pixels, black and white, into five: solid, solid, mid grey, solid, solid.
  Scaler s;
  s.configure(2, 1, 5, 1);
  const std::uint32_t src[2] = {0x000000, 0xFFFFFF};
  std::uint32_t out[5] = {};
  s.draw_rows(src, out, 5, 0, 1);
  EXPECT_EQ(out[0], 0x000000u);
  EXPECT_EQ(out[1], 0x000000u);
  EXPECT_EQ(out[2] & 0xFF, 0x7Fu);
  EXPECT_EQ(out[2], 0x7F7F7Fu);
  EXPECT_EQ(out[3], 0xFFFFFFu);
  EXPECT_EQ(out[4], 0xFFFFFFu);
}

TEST(Scaler, DirtyRowsCoverEveryOutputRowThatReadsThem) {
  Scaler s;
  s.configure(320, 200, 640, 480);
  std::vector<std::uint8_t> src(200, 0), out(480, 0);
  src[10] = 1;
  s.dirty_rows(src.data(), out.data());
  for (int y = 0; y < 480; ++y) {
    const Tap& t = s.y_taps()[std::size_t(y)];
    EXPECT_EQ(out[std::size_t(y)] != 0, t.i0 == 10 || t.i1 == 10) << y;
  }
  EXPECT_TRUE(out[24] && out[25]);  // rows 24-25 show source row 10 (24 / 2.4 = 10)
  EXPECT_FALSE(out[20] || out[30]);
}

// Every source row alone, at whole, fractional, shrinking and odd sizes: the
// output rows marked are exactly those whose taps read it.
TEST(Scaler, DirtyRowsAreExactlyTheReadersAtEverySize) {
  const int sizes[][2] = {{200, 480}, {200, 400}, {200, 1080}, {400, 480}, {400, 300}, {200, 199}, {7, 3}, {3, 1000}};
  for (const auto& z : sizes) {
    Scaler s;
    s.configure(8, z[0], 8, z[1]);
    const auto src_h = std::size_t(z[0]), out_h = std::size_t(z[1]);
    std::vector<std::uint8_t> src(src_h, 0), out(out_h, 7);
    for (int r = 0; r < z[0]; ++r) {
      src.assign(src.size(), 0);
      src[std::size_t(r)] = 1;
      s.dirty_rows(src.data(), out.data());
      for (int y = 0; y < z[1]; ++y) {
        const Tap& t = s.y_taps()[std::size_t(y)];
        ASSERT_EQ(out[std::size_t(y)], t.i0 == r || t.i1 == r ? 1 : 0)
            << z[0] << " in " << z[1] << ": row " << r << ", output " << y;
      }
    }
  }
}

TEST(Scaler, BandDrawingMatchesWholeDrawing) {
  Scaler s;
  s.configure(32, 20, 75, 57);
  std::vector<std::uint32_t> src(32 * 20);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint32_t(i * 2654435761u) & 0x00FFFFFFu;
  std::vector<std::uint32_t> whole(80 * 57, 1), bands(80 * 57, 1);
  s.draw_rows(src.data(), whole.data(), 80, 0, 57);
  s.draw_rows(src.data(), bands.data(), 80, 30, 57);
  s.draw_rows(src.data(), bands.data(), 80, 0, 13);
  s.draw_rows(src.data(), bands.data(), 80, 13, 30);
  EXPECT_EQ(whole, bands);
  // Columns past the rectangle are untouched.
  for (int y = 0; y < 57; ++y) EXPECT_EQ(whole[std::size_t(y) * 80 + 77], 1u);
}

// Every output pixel, from the taps alone, as the scaler should draw it.
std::vector<std::uint32_t> reference(const Scaler& s, const std::vector<std::uint32_t>& src) {
  std::vector<std::uint32_t> out;
  for (const Tap& ty : s.y_taps()) {
    for (const Tap& tx : s.x_taps()) {
      auto px = [&](int row, const Tap& t) {
        const std::uint32_t* r = src.data() + std::size_t(row) * std::size_t(s.src_w());
        return pc::sdl::mix(r[t.i0], r[t.i1], t.w);
      };
      out.push_back(pc::sdl::mix(px(ty.i0, tx), px(ty.i1, tx), ty.w));
    }
  }
  return out;
}

TEST(Scaler, MatchesTheTapsAtEveryKindOfWidth) {
  // Doubling, tripling, four times, a fraction up and a fraction down.
  const int sizes[][4] = {{16, 10, 32, 24}, {16, 10, 48, 36}, {16, 10, 64, 48}, {18, 10, 24, 18}, {72, 40, 32, 24}};
  // Each also from RGBA words converted as they are read, and from palette
  // indices through a table: the same pixels as scaling the converted picture.
  enum Input { Xrgb, Rgba, Indexed };
  for (const auto& z : sizes) {
    for (const Input in : {Xrgb, Rgba, Indexed}) {
      Scaler s;
      s.configure(z[0], z[1], z[2], z[3], in == Rgba);
      std::vector<std::uint32_t> src(std::size_t(z[0] * z[1])), converted(src.size()), table(256);
      std::vector<std::uint8_t> indices(src.size());
      for (std::size_t i = 0; i < table.size(); ++i) table[i] = std::uint32_t(i * 40503u * 2654435761u) & 0x00FFFFFFu;
      for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = std::uint32_t(i * 2654435761u);
        indices[i] = std::uint8_t(src[i] >> 13);
        converted[i] = in == Rgba ? pc::sdl::rgba_to_xrgb(src[i]) : in == Indexed ? table[indices[i]] : src[i] & 0x00FFFFFFu;
        if (in == Xrgb) src[i] = converted[i];
      }
      std::vector<std::uint32_t> out(std::size_t(z[2] * z[3]));
      if (in == Indexed) s.draw_rows_indexed(indices.data(), table.data(), out.data(), z[2], 0, z[3]);
      else s.draw_rows(src.data(), out.data(), z[2], 0, z[3]);
      EXPECT_EQ(out, reference(s, converted)) << z[0] << "x" << z[1] << " in " << z[2] << "x" << z[3] << " input " << in;
      // Drawn in bands from the top and from the bottom: the same pixels.
      std::vector<std::uint32_t> bands(out.size(), 1);
      for (const int y : {z[3] / 2, 0, z[3] / 3 + 1}) {
        const int end = y == 0 ? z[3] / 3 + 1 : y == z[3] / 2 ? z[3] : z[3] / 2;
        if (in == Indexed) s.draw_rows_indexed(indices.data(), table.data(), bands.data(), z[2], y, end);
        else s.draw_rows(src.data(), bands.data(), z[2], y, end);
      }
      EXPECT_EQ(bands, out) << z[0] << "x" << z[1] << " in " << z[2] << "x" << z[3] << " input " << in;
    }
  }
}

TEST(Scaler, RgbaWordsBecomeXrgb) {
  EXPECT_EQ(pc::sdl::rgba_to_xrgb(0xFF332211u), 0x00112233u);  // bytes 11 22 33 FF: red 11, green 22, blue 33
}

TEST(Mix, ChannelsDoNotBleed) {
  EXPECT_EQ(pc::sdl::mix(0xFF00FF00u, 0x00FF00FFu, 128), 0x7F7F7F7Fu);
  EXPECT_EQ(pc::sdl::mix(0x12345678u, 0x9ABCDEF0u, 0), 0x12345678u);
  EXPECT_EQ(pc::sdl::mix(0xFFFFFFFFu, 0xFFFFFFFFu, 200), 0xFFFFFFFFu);
  EXPECT_EQ(pc::sdl::mix(0x00000000u, 0x00FF0000u, 64), 0x003F0000u);
}

}  // namespace
