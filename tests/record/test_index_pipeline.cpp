// Frames indexed on worker threads: every picture handed on, in order, the
// same as one indexer makes of the frames in turn, whatever the number of
// workers: palette fades (a new palette each frame), a moving band under one
// palette, a palette that comes back, a colour outside the DAC, a frame of
// another size, frames without a changed row.
#include <gtest/gtest.h>

#include <random>

#include "index_pipeline.h"

namespace {

std::uint32_t rgba(std::uint32_t rgb) {
  return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

struct Step {
  pc::Frame frame;
  record::Palette palette;
  std::vector<std::uint8_t> rows;  // empty: the first frame (nullptr)
};

// Frames as render_changes gives them: each with the rows that differ from
// the one before.
std::vector<Step> steps() {
  std::mt19937 random(11);
  record::Palette a{}, b{};
  for (std::size_t i = 0; i < 256; ++i) {
    a[i] = std::uint32_t((i + 1) * 0x030507u & 0xFFFFFFu) | 0x010101u;  // no black
    b[i] = a[(i + 40) % 256];
  }
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.assign(320 * 200, rgba(a[1]));
  std::vector<Step> out;
  record::Palette p = a;
  auto band = [&](int top, int phase) {
    for (int y = top; y < top + 20; ++y)
      for (int x = 0; x < f.width; ++x)
        f.pixels[std::size_t(y * f.width + x)] = rgba(p[std::size_t(((x + phase) / 3 * 5 + y * 3) % 48 + 16)]);
  };
  // Every pixel coloured again from the palette: what a palette change shows.
  auto recolour = [&](const record::Palette& from) {
    for (std::uint32_t& v : f.pixels)
      for (std::size_t i = 0; i < 256; ++i)
        if (rgba(from[i]) == v) {
          v = rgba(p[i]);
          break;
        }
  };
  for (int top = 0; top + 20 <= 200; top += 40) band(top, 0);
  pc::Frame last;
  auto add = [&](bool first = false) {
    Step s{f, p, {}};
    if (!first) {
      s.rows.assign(std::size_t(f.height), 1);
      if (last.width == f.width && last.height == f.height)
        for (int y = 0; y < f.height; ++y)
          s.rows[std::size_t(y)] = !std::equal(f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width,
                                               last.pixels.begin() + y * f.width);
    }
    last = f;
    out.push_back(std::move(s));
  };
  add(true);
  for (int n = 1; n <= 12; ++n) band(80, n), add();
  for (int n = 0; n < 6; ++n) {  // a fade: every frame a palette of its own
    const record::Palette from = p;
    for (std::size_t i = 16; i < 64; ++i) p[i] = (p[i] >> 1) & 0x7F7F7Fu;
    recolour(from);
    add();
  }
  {  // back to the first palette (a worker may have had it before)
    const record::Palette from = p;
    p = a;
    recolour(from);
    add();
    band(120, 3), add();
  }
  // Black, outside the DAC, in changed rows (taking the first index the
  // frame does not use), and a frame with no change.
  for (int x = 0; x < 30; ++x) f.pixels[std::size_t(190 * f.width + x)] = rgba(p[0]);
  for (int n = 0; n < 4; ++n) {
    for (int x = 0; x < 40; ++x) f.pixels[std::size_t((150 + n) * f.width + x + n * 7)] = 0xFF000000u;
    add();
    if (n == 2) add();
  }
  {  // Another palette, index 0 no longer used, then the first palette again:
     // black takes index 0 now, whatever a worker gave it before.
    p = b;
    recolour(a);
    add();
    for (int x = 0; x < 30; ++x) f.pixels[std::size_t(190 * f.width + x)] = rgba(p[1]);
    add();
    p = a;
    recolour(b);
    add();
    band(120, 4), add();
  }
  // A frame of another size under the same palette, and back.
  f.width = 720;
  f.height = 400;
  f.pixels.assign(720 * 400, rgba(p[3]));
  for (int y = 0; y < 400; y += 3)
    for (int x = int(random() % 700); x < 720; x += 1 + int(random() % 9)) f.pixels[std::size_t(y * 720 + x)] = rgba(p[std::size_t(random() % 256)]);
  add();
  f.pixels[std::size_t(200 * 720 + 5)] = rgba(p[9]);
  add();
  f.width = 320;
  f.height = 200;
  f.pixels.assign(320 * 200, rgba(p[2]));
  band(10, 1);
  add();
  for (int n = 0; n < 8; ++n) {  // a band under a palette that changes every other frame
    if (n % 2) {
      const record::Palette from = p;
      for (std::size_t i = 16; i < 64; ++i) p[i] ^= 0x000100u;
      recolour(from);
    }
    band(60 + 2 * n, n);
    add();
  }
  return out;
}

struct Handed {
  pc::Clock time;
  std::vector<std::uint8_t> pixels, rows;
  record::Palette palette;
  bool operator==(const Handed&) const = default;
};

TEST(IndexPipeline, HandsOnWhatOneIndexerMakesInOrderWhateverTheWorkers) {
  const std::vector<Step> input = steps();
  for (const record::Size size : {record::Size{640, 480}, record::Size{800, 600}, record::Size{640, 400}}) {
    std::vector<Handed> expected;
    record::FrameIndexer one(size);
    for (std::size_t n = 0; n < input.size(); ++n) {
      const Step& s = input[n];
      one.update(s.frame, s.palette, s.rows.empty() ? nullptr : &s.rows);
      expected.push_back({pc::Clock(n * 1000), one.picture().pixels, one.changed_rows(), one.picture().palette});
    }
    for (const int workers : {1, 2, 3, 7}) {
      std::vector<Handed> got;
      {
        record::IndexPipeline pipeline(size, workers,
                                       [&](pc::Clock t, const record::IndexedPicture& p, const std::vector<std::uint8_t>& rows) {
                                         got.push_back({t, p.pixels, rows, p.palette});
                                       });
        for (std::size_t n = 0; n < input.size(); ++n) {
          const Step& s = input[n];
          pipeline.add(pc::Clock(n * 1000), s.frame, s.palette, s.rows.empty() ? nullptr : &s.rows);
        }
        pipeline.finish();
      }
      ASSERT_EQ(got.size(), expected.size()) << workers << " workers";
      for (std::size_t n = 0; n < got.size(); ++n)
        ASSERT_TRUE(got[n] == expected[n]) << "frame " << n << ", " << workers << " workers at " << size.width << "x"
                                           << size.height;
    }
  }
}

// Dropped with frames still held: no frame is handed on after, none waits.
TEST(IndexPipeline, DroppedWithFramesHeld) {
  const std::vector<Step> input = steps();
  int handed = 0;
  {
    record::IndexPipeline pipeline(record::Size{640, 480}, 3,
                                   [&](pc::Clock, const record::IndexedPicture&, const std::vector<std::uint8_t>&) {
                                     ++handed;
                                   });
    for (std::size_t n = 0; n < 10; ++n)
      pipeline.add(0, input[n].frame, input[n].palette, input[n].rows.empty() ? nullptr : &input[n].rows);
  }
  EXPECT_LE(handed, 10);
}

}  // namespace
