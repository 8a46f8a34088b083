// The animated GIF: frames at least 2 hundredths apart, each showing the
// screen as it was at its start, delays adding up to the run's time, the
// colours of the palette in force, colour tables no larger than the colours
// used.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gif.h"

namespace {

constexpr record::Size kSize{16, 12};

// Picture n: index n in the left half, n + 1 in the right; palette entry i
// is a colour made from i and the palette's `shade`.
record::IndexedPicture picture(int n, int shade = 0) {
  record::IndexedPicture p;
  p.width = kSize.width;
  p.height = kSize.height;
  p.pixels.resize(std::size_t(kSize.width * kSize.height));
  for (int y = 0; y < kSize.height; ++y)
    for (int x = 0; x < kSize.width; ++x) p.pixels[std::size_t(y * kSize.width + x)] = std::uint8_t(x < 8 ? n : n + 1);
  for (std::size_t i = 0; i < 256; ++i)
    p.palette[i] = std::uint32_t(i * 0x010203u + std::uint32_t(shade) * 0x40u) & 0xFFFFFFu;
  return p;
}

std::vector<std::uint32_t> colours(const record::IndexedPicture& p) {
  std::vector<std::uint32_t> c(p.pixels.size());
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = p.colour(i);
  return c;
}

struct Shown {
  long start;  // hundredths
  long delay;
  std::vector<std::uint32_t> canvas;
};

// Decodes the file and plays it: the whole picture after each frame.
std::vector<Shown> play(const std::string& path) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  EXPECT_NE(gif, nullptr);
  if (gif == nullptr) return {};
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  std::vector<Shown> out;
  std::vector<std::uint32_t> canvas(std::size_t(gif->SWidth * gif->SHeight), 0);
  long t = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    const ColorMapObject* map = im.ImageDesc.ColorMap != nullptr ? im.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
    for (int y = 0; y < im.ImageDesc.Height; ++y)
      for (int x = 0; x < im.ImageDesc.Width; ++x) {
        const int index = im.RasterBits[y * im.ImageDesc.Width + x];
        if (index == gcb.TransparentColor) continue;
        const GifColorType c = map->Colors[index];
        canvas[std::size_t((im.ImageDesc.Top + y) * gif->SWidth + im.ImageDesc.Left + x)] =
            std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
      }
    out.push_back({t, gcb.DelayTime, canvas});
    t += gcb.DelayTime;
  }
  DGifCloseFile(gif, &err);
  return out;
}

std::string temp_path(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()) + ".gif"))
      .string();
}

pc::Clock at_seconds(double s) { return pc::Clock(s * pc::kPitHz + 0.5); }

struct Change {
  pc::Clock time;
  int picture;
  int shade;
};

struct Case {
  const char* name;
  std::vector<Change> changes;
  pc::Clock end;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  // Every machine frame for a second: faster than a GIF frame may come.
  Case every{"every_frame", {}, at_seconds(1)};
  for (std::uint64_t n = 0; pc::frame_start(n) < every.end; ++n)
    every.changes.push_back({pc::frame_start(n), int(n % 7), 0});
  c.push_back(every);
  c.push_back({"one_picture_for_700_seconds", {{0, 3, 0}}, at_seconds(700)});
  c.push_back({"first_picture_late", {{at_seconds(0.5), 1, 0}, {at_seconds(0.8), 2, 0}}, at_seconds(1)});
  c.push_back({"palette_change_only", {{0, 5, 0}, {at_seconds(0.1), 5, 1}, {at_seconds(0.2), 5, 2}}, at_seconds(0.3)});
  c.push_back(
      {"change_just_before_end", {{0, 1, 0}, {at_seconds(0.5), 2, 0}, {at_seconds(0.99), 3, 0}}, at_seconds(1)});
  c.push_back(
      {"changes_close_at_end", {{0, 1, 0}, {at_seconds(0.005), 2, 0}, {at_seconds(0.012), 3, 0}}, at_seconds(0.02)});
  c.push_back({"change_and_back", {{0, 1, 0}, {at_seconds(0.3), 2, 0}, {at_seconds(0.305), 1, 0}}, at_seconds(0.5)});
  return c;
}

class GifTiming : public testing::TestWithParam<Case> {};

TEST_P(GifTiming, DelaysAddUpAndEachFrameShowsTheScreenAtItsStart) {
  const Case& c = GetParam();
  const std::string path = temp_path(c.name);
  {
    record::GifRecorder gif(3);
    std::string error;
    ASSERT_TRUE(gif.open(path, kSize, error)) << error;
    const std::vector<std::uint8_t> all(kSize.height, 1);
    for (const Change& ch : c.changes) gif.add(ch.time, picture(ch.picture, ch.shade), all);
    ASSERT_TRUE(gif.finish(c.end, error)) << error;
  }
  const std::vector<Shown> shown = play(path);
  std::filesystem::remove(path);
  ASSERT_FALSE(shown.empty());
  long total = 0;
  for (const Shown& s : shown) total += s.delay;
  EXPECT_EQ(total, record::hundredths(c.end));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (total >= 2) {
      EXPECT_GE(shown[i].delay, 2) << "frame " << i;
    }
    if (i + 1 == shown.size()) {
      const Change& last = c.changes.back();
      EXPECT_EQ(shown[i].canvas, colours(picture(last.picture, last.shade))) << "the last frame shows the last picture";
      continue;
    }
    // The screen at the frame's start: the last change at or before it (the first picture from 0 on).
    const Change* on = &c.changes.front();
    for (const Change& ch : c.changes) {
      if (record::hundredths(ch.time) <= shown[i].start) on = &ch;
    }
    EXPECT_EQ(shown[i].canvas, colours(picture(on->picture, on->shade))) << "frame " << i << " at " << shown[i].start;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GifTiming, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(Gif, FramesCarryOnlyTheChangedRectangle) {
  const std::string path = temp_path("rectangle");
  {
    record::GifRecorder gif(2);
    std::string error;
    ASSERT_TRUE(gif.open(path, kSize, error)) << error;
    record::IndexedPicture p = picture(1);
    gif.add(0, p, std::vector<std::uint8_t>(kSize.height, 1));
    p.pixels[std::size_t(5 * kSize.width + 3)] = 9;
    p.pixels[std::size_t(7 * kSize.width + 10)] = 9;
    std::vector<std::uint8_t> rows(kSize.height, 0);
    rows[5] = rows[7] = 1;
    gif.add(at_seconds(0.5), p, rows);
    ASSERT_TRUE(gif.finish(at_seconds(1), error)) << error;
  }
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, 2);
  const GifImageDesc& d = gif->SavedImages[1].ImageDesc;
  EXPECT_EQ(d.Left, 3);
  EXPECT_EQ(d.Top, 5);
  EXPECT_EQ(d.Width, 8);
  EXPECT_EQ(d.Height, 3);
  EXPECT_EQ(d.ColorMap, nullptr) << "same palette: no colour table of its own";
  DGifCloseFile(gif, &err);
  std::filesystem::remove(path);
}

TEST(Gif, ColourTablesHoldTheColoursUsedAndTheGlobalOneThePaletteThatStays) {
  const std::string path = temp_path("tables");
  const std::vector<std::uint8_t> all(kSize.height, 1);
  {
    record::GifRecorder gif(2);
    std::string error;
    ASSERT_TRUE(gif.open(path, kSize, error)) << error;
    gif.add(0, picture(5, 0), all);
    gif.add(at_seconds(0.1), picture(5, 1), all);  // a fade: the same indices in other colours
    gif.add(at_seconds(0.2), picture(6, 1), all);  // the palette stays
    ASSERT_TRUE(gif.finish(at_seconds(0.3), error)) << error;
  }
  const std::vector<Shown> shown = play(path);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].canvas, colours(picture(5, 0)));
  EXPECT_EQ(shown[1].canvas, colours(picture(5, 1)));
  EXPECT_EQ(shown[2].canvas, colours(picture(6, 1)));
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  for (int i = 0; i < 2; ++i) {
    const ColorMapObject* map = gif->SavedImages[i].ImageDesc.ColorMap;
    ASSERT_NE(map, nullptr) << "image " << i;
    EXPECT_LE(map->ColorCount, 4) << "image " << i << " uses two colours (and maybe a transparent one)";
  }
  EXPECT_EQ(gif->SavedImages[2].ImageDesc.ColorMap, nullptr);
  const record::Palette stays = picture(6, 1).palette;
  for (int i = 0; i < 256; ++i) {
    const GifColorType c = gif->SColorMap->Colors[i];
    ASSERT_EQ(std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue, stays[std::size_t(i)]) << i;
  }
  DGifCloseFile(gif, &err);
  std::filesystem::remove(path);
}

}  // namespace
