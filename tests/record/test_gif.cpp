// The animated GIF: frames at least 2 hundredths apart, each showing the
// screen as it was at its start, delays adding up to the run's time, the
// colours of the palette in force, colour tables no larger than the colours
// used.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gif.h"
#include "gif_lzw.h"

namespace {

// Records small made-up pictures through the GIF recorder, decodes the files with giflib and
// compares what comes out with what went in. Timing cases run from a list of changes through a
// temporary file into play(), which rebuilds the whole screen after each frame. Further tests look
// at the decoded image descriptors and colour tables directly. The LZW coder is tested apart from
// the recorder, with round_trip() writing and reading a one-image GIF in memory. The last test
// compares whole files made with different worker counts.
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
  // Colours are 0xRRGGBB. Entry 5 is 0x050A0F in shade 0 and 0x050A4F in shade 1. High entries
  // overflow 24 bits and are cut, 255 giving 0x0100FD, but as the multiplier is odd the 256
  // entries of one shade still differ from each other.
  for (std::size_t i = 0; i < 256; ++i)
    p.palette[i] = std::uint32_t(i * 0x010203u + std::uint32_t(shade) * 0x40u) & 0xFFFFFFu;
  return p;
}

// Pictures are compared by colour and not by index, because a frame's own small table numbers its
// colours anew: index 5 has no place in a table of four.
std::vector<std::uint32_t> colours(const record::IndexedPicture& p) {
  std::vector<std::uint32_t> c(p.pixels.size());
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = p.colour(i);
  return c;
}

// One played frame. The canvas is a full copy of the screen, not just the rectangle the frame
// carried, so it can be compared with a whole picture.
struct Shown {
  long start;  // hundredths
  long delay;
  std::vector<std::uint32_t> canvas;
};

// Decodes the file and plays it: the whole picture after each frame.
std::vector<Shown> play(const std::string& path) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  // An EXPECT and a separate return, since gtest's ASSERT macros return without a value and can't
  // be used in a function that returns one.
  EXPECT_NE(gif, nullptr);
  if (gif == nullptr) return {};
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  std::vector<Shown> out;
  std::vector<std::uint32_t> canvas(std::size_t(gif->SWidth * gif->SHeight), 0);
  long t = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    // A frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = im.ImageDesc.ColorMap != nullptr ? im.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    // The loop draws each frame over what the earlier ones left, which is right only if the file
    // asks for no disposal.
    EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
    for (int y = 0; y < im.ImageDesc.Height; ++y)
      for (int x = 0; x < im.ImageDesc.Width; ++x) {
        const int index = im.RasterBits[y * im.ImageDesc.Width + x];
        // A transparent pixel leaves the canvas as the earlier frames made it. Without a
        // transparent colour giflib reports -1, which no index equals.
        if (index == gcb.TransparentColor) continue;
        const GifColorType c = map->Colors[index];
        // Raster positions count from the frame's corner. On a 16 wide screen the first pixel of a
        // frame at left 3, top 5 lands at 5 * 16 + 3 = 83.
        canvas[std::size_t((im.ImageDesc.Top + y) * gif->SWidth + im.ImageDesc.Left + x)] =
            std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
      }
    // Stored before t moves on, so a frame's start is the sum of the delays before it.
    out.push_back({t, gcb.DelayTime, canvas});
    t += gcb.DelayTime;
  }
  DGifCloseFile(gif, &err);
  return out;
}

// The process id keeps test processes running side by side from writing the same file; within one
// process the names must differ.
std::string temp_path(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()) + ".gif"))
      .string();
}

// The added half rounds to the nearest tick, so a product just under a whole number doesn't lose
// one.
pc::Clock at_seconds(double s) { return pc::Clock(s * pc::kPitHz + 0.5); }

struct Change {
  pc::Clock time;
  int picture;
  int shade;
};

// The changes must be in time order and not empty, as the test takes the first and last of them.
// The name becomes both a gtest parameter name and part of a file name, so it must be unique and
// use only letters, digits and underscores.
struct Case {
  const char* name;
  std::vector<Change> changes;
  pc::Clock end;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  // Every machine frame for a second: faster than a GIF frame may come.
  Case every{"every_frame", {}, at_seconds(1)};
  // Neighbouring values of n % 7 differ, so each machine frame really changes the picture.
  for (std::uint64_t n = 0; pc::frame_start(n) < every.end; ++n)
    every.changes.push_back({pc::frame_start(n), int(n % 7), 0});
  c.push_back(every);
  // 700 seconds are 70000 hundredths, more than the 65535 a GIF delay of 16 bits can hold, so the
  // one picture has to be spread over several frames.
  c.push_back({"one_picture_for_700_seconds", {{0, 3, 0}}, at_seconds(700)});
  // Nothing is added before 0.5 s, yet playback starts at 0: the first picture is expected from
  // the start.
  c.push_back({"first_picture_late", {{at_seconds(0.5), 1, 0}, {at_seconds(0.8), 2, 0}}, at_seconds(1)});
  // The indices stay the same throughout, so a comparison of pixels alone would miss these
  // changes.
  c.push_back({"palette_change_only", {{0, 5, 0}, {at_seconds(0.1), 5, 1}, {at_seconds(0.2), 5, 2}}, at_seconds(0.3)});
  // The last change comes 0.01 s before the end, less than the shortest frame, and picture 3 must
  // still be seen.
  c.push_back(
      {"change_just_before_end", {{0, 1, 0}, {at_seconds(0.5), 2, 0}, {at_seconds(0.99), 3, 0}}, at_seconds(1)});
  // The whole run lasts 2 hundredths, room for a single frame, which has to show picture 3.
  c.push_back(
      {"changes_close_at_end", {{0, 1, 0}, {at_seconds(0.005), 2, 0}, {at_seconds(0.012), 3, 0}}, at_seconds(0.02)});
  // Picture 2 stands for just 0.005 s, less than the shortest frame, before picture 1 returns.
  c.push_back({"change_and_back", {{0, 1, 0}, {at_seconds(0.3), 2, 0}, {at_seconds(0.305), 1, 0}}, at_seconds(0.5)});
  return c;
}

class GifTiming : public testing::TestWithParam<Case> {};

TEST_P(GifTiming, DelaysAddUpAndEachFrameShowsTheScreenAtItsStart) {
  const Case& c = GetParam();
  const std::string path = temp_path(c.name);
  {
    // The inner block destroys the recorder before the file is played and removed.
    record::GifRecorder gif(3);
    std::string error;
    ASSERT_TRUE(gif.open(path, kSize, error)) << error;
    // One flag per row, set where the picture may differ from the one before. Here every row is
    // flagged, leaving the recorder to find what changed.
    const std::vector<std::uint8_t> all(kSize.height, 1);
    for (const Change& ch : c.changes) gif.add(ch.time, picture(ch.picture, ch.shade), all);
    ASSERT_TRUE(gif.finish(c.end, error)) << error;
  }
  const std::vector<Shown> shown = play(path);
  std::filesystem::remove(path);
  ASSERT_FALSE(shown.empty());
  long total = 0;
  for (const Shown& s : shown) total += s.delay;
  // The end time is rounded once, so rounding each delay on its own must not let the sum drift
  // away from it.
  EXPECT_EQ(total, record::hundredths(c.end));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (total >= 2) {
      EXPECT_GE(shown[i].delay, 2) << "frame " << i;
    }
    if (i + 1 == shown.size()) {
      // The last frame is held to the last change even if that came after the frame began. In
      // changes_close_at_end picture 3 is expected although picture 1 was up at time 0.
      const Change& last = c.changes.back();
      EXPECT_EQ(shown[i].canvas, colours(picture(last.picture, last.shade))) << "the last frame shows the last picture";
      continue;
    }
    // The screen at the frame's start: the last change at or before it (the first picture from 0 on).
    const Change* on = &c.changes.front();
    // Times are compared in hundredths, the unit of the frame starts. Of several changes within
    // one hundredth the latest wins, as the list is in time order.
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
    // Row 6 lies between the two changed rows but is itself unchanged and not flagged.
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
  // The changed pixels are at column 3, row 5 and column 10, row 7. The smallest rectangle around
  // both spans columns 3 to 10 and rows 5 to 7, so it is 8 wide and 3 high.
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
    // GIF colour tables have a power of two entries, so two colours and a transparent one need
    // four.
    EXPECT_LE(map->ColorCount, 4) << "image " << i << " uses two colours (and maybe a transparent one)";
  }
  // The third picture brings no new palette, so its frame relies on the global table.
  EXPECT_EQ(gif->SavedImages[2].ImageDesc.ColorMap, nullptr);
  // The global table stands ahead of the images in the file, yet it must hold the palette that
  // arrived with the second picture and stayed, not the one the recording began with.
  const record::Palette stays = picture(6, 1).palette;
  for (int i = 0; i < 256; ++i) {
    const GifColorType c = gif->SColorMap->Colors[i];
    ASSERT_EQ(std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue, stays[std::size_t(i)]) << i;
  }
  DGifCloseFile(gif, &err);
  std::filesystem::remove(path);
}

// The LZW codes: encoded, framed by giflib as one image and decoded by
// giflib, every pixel comes back.

int to_memory(GifFileType* gif, const GifByteType* bytes, int n) {
  // giflib's write callback: UserData is the vector given to EGifOpen. Returning n reports that
  // every byte was taken; a smaller count would count as a write error.
  auto* buffer = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  buffer->insert(buffer->end(), bytes, bytes + n);
  return n;
}

// The reading position in a byte vector it doesn't own, so the vector must outlive the decoder.
struct Reader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

int from_memory(GifFileType* gif, GifByteType* into, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  // At the end this gives fewer bytes than asked, or none, which giflib takes as a read error.
  // `at` never passes the size, so the subtraction can't wrap.
  const std::size_t count = std::min(std::size_t(n), r->bytes->size() - r->at);
  std::memcpy(into, r->bytes->data() + r->at, count);
  r->at += count;
  return int(count);
}

// The pixels giflib decodes from a GIF of one width x height image of
// `pixels` in our codes (empty on any error).
std::vector<std::uint8_t> round_trip(const std::vector<std::uint8_t>& pixels, int width, int height, int code_size,
                                     std::size_t trial) {
  std::vector<std::uint8_t> file, codes;
  int err = 0;
  GifFileType* out = EGifOpen(&file, to_memory, &err);
  if (out == nullptr) return {};
  // A grey ramp with one entry for each index of the code size. The colours themselves don't
  // matter, as the indices are what is compared.
  std::vector<GifColorType> colours(std::size_t(1) << code_size);
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = {GifByteType(i), GifByteType(i), GifByteType(i)};
  ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
  bool ok = EGifPutScreenDesc(out, width, height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(out, 0, 0, width, height, false, nullptr) == GIF_OK;
  // giflib has made its own copy for the screen descriptor, so the map can go whether or not the
  // calls succeeded.
  GifFreeMapObject(map);
  if (ok) {
    // As the writer does, with the stretch asked.
    record::gif_lzw(pixels.data(), pixels.size(), code_size, codes, trial);
    ok = record::gif_put_codes(out, code_size, codes);
  }
  // Closing writes the trailer through to_memory, so it must come before the bytes are read back.
  // It also comes before the early return, so that a failure doesn't leak the encoder.
  EGifCloseFile(out, &err);
  if (!ok) return {};
  Reader r{&file};
  GifFileType* in = DGifOpen(&r, from_memory, &err);
  if (in == nullptr) return {};
  std::vector<std::uint8_t> back;
  // On failure `back` stays empty, which can't equal the pixels of a test, since each image has at
  // least one.
  if (DGifSlurp(in) == GIF_OK && in->ImageCount == 1) {
    const SavedImage& im = in->SavedImages[0];
    back.assign(im.RasterBits, im.RasterBits + std::size_t(im.ImageDesc.Width) * std::size_t(im.ImageDesc.Height));
  }
  DGifCloseFile(in, &err);
  return back;
}

struct Pixels {
  const char* name;
  int width, height, code_size;
  std::vector<std::uint8_t> (*make)(std::size_t count, int colours);
};

std::vector<std::uint8_t> noise(std::size_t count, int colours) {
  // The standard fixes what mt19937 yields for a given seed, so a failure can be repeated with the
  // same pixels.
  std::mt19937 random(7);
  std::vector<std::uint8_t> p(count);
  for (std::uint8_t& v : p) v = std::uint8_t(random() % unsigned(colours));
  return p;
}

// Runs of 1 to 40 pixels of one index, and the pixels doubled as the scaler
// doubles them.
std::vector<std::uint8_t> runs(std::size_t count, int colours) {
  std::mt19937 random(11);
  // resize() fills the added tail with one index, and the min cuts the last run off at count.
  std::vector<std::uint8_t> p;
  while (p.size() < count) p.resize(std::min(count, p.size() + 1 + random() % 40), std::uint8_t(random() % unsigned(colours)));
  return p;
}

std::vector<std::uint8_t> doubled_noise(std::size_t count, int colours) {
  std::vector<std::uint8_t> p = noise(count, colours);
  // Each odd position copies the one before it; with an odd count the last pixel stays single.
  for (std::size_t i = 1; i < count; i += 2) p[i] = p[i - 1];
  return p;
}

std::vector<std::uint8_t> one_colour(std::size_t count, int colours) {
  // The highest index, 255 for 256 colours. In one long run the encoder uses a string right after
  // adding it, so the decoder meets a code it has not finished defining.
  return std::vector<std::uint8_t>(count, std::uint8_t(colours - 1));
}

std::vector<std::uint8_t> ramp(std::size_t count, int colours) {
  std::vector<std::uint8_t> p(count);
  // Neighbours differ, but the sequence repeats after `colours` pixels. At width 256 with 256
  // colours the rows are alike; at width 17 with 4 each row starts one index further on.
  for (std::size_t i = 0; i < count; ++i) p[i] = std::uint8_t(i % std::size_t(colours));
  return p;
}

class GifCodes : public testing::TestWithParam<Pixels> {};

TEST_P(GifCodes, DecodeToThePixelsWhereverTheTableIsCleared) {
  const Pixels& c = GetParam();
  const std::vector<std::uint8_t> pixels = c.make(std::size_t(c.width) * std::size_t(c.height), 1 << c.code_size);
  // Cleared only when full, by measurement in the writer's stretches, and
  // in stretches short enough for many clears.
  for (const std::size_t trial : {std::size_t(0), record::gif_lzw_trial(c.width), std::size_t(1), std::size_t(97)})
    EXPECT_EQ(round_trip(pixels, c.width, c.height, c.code_size, trial), pixels) << "trial " << trial;
}

// Code sizes start at 2, the least GIF allows. The single-pixel images give the shortest code
// streams, and the larger ones pass through many more pixels than the table has codes.
INSTANTIATE_TEST_SUITE_P(Fixtures, GifCodes,
                         testing::Values(Pixels{"noise_256", 640, 54, 8, noise}, Pixels{"noise_2", 301, 97, 2, noise},
                                         Pixels{"noise_47", 638, 49, 6, noise},
                                         Pixels{"doubled_noise", 640, 120, 8, doubled_noise},
                                         Pixels{"runs", 333, 211, 5, runs}, Pixels{"runs_wide", 4000, 3, 8, runs},
                                         Pixels{"one_colour", 640, 480, 8, one_colour},
                                         Pixels{"one_colour_2", 999, 1001, 2, one_colour},
                                         Pixels{"ramp_256", 256, 300, 8, ramp}, Pixels{"ramp_4", 17, 13, 2, ramp},
                                         Pixels{"width_1", 1, 5000, 3, noise}, Pixels{"one_pixel", 1, 1, 2, noise},
                                         Pixels{"one_pixel_256", 1, 1, 8, one_colour}),
                         [](const testing::TestParamInfo<Pixels>& i) { return std::string(i.param.name); });

// Where a greedy parse that never clears adds the string with code 4095: the
// pixel that follows the code adding it.
std::size_t table_full_at(const std::vector<std::uint8_t>& pixels, int code_size) {
  // Maps a known string's code and the pixel after it to the code of the longer string.
  std::map<std::pair<int, int>, int> strings;
  // With code size 8, codes 0 to 255 are the pixels, 256 clears and 257 ends, so the first new
  // string gets 258. The pixels must not be empty.
  int next = (1 << code_size) + 2, prefix = pixels[0];
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    const auto known = strings.find({prefix, pixels[i]});
    if (known != strings.end()) {
      prefix = known->second;
      continue;
    }
    strings[{prefix, pixels[i]}] = next++;
    // `next` is already one past the code just given, so 4096 means that 4095 has been assigned.
    if (next == 4096) return i;
    prefix = pixels[i];
  }
  // Zero means the table never filled; it can't be mistaken for a position, as the search starts
  // at pixel 1.
  return 0;
}

TEST(GifCodes, TableFillingUpAtTheLastPixels) {
  const std::vector<std::uint8_t> all = noise(20000, 256);
  const std::size_t full = table_full_at(all, 8);
  // Besides proving that the noise is long enough, this keeps full - 1 below from wrapping.
  ASSERT_GT(full, 0u);
  // Images ending just before, at and after the code that fills the table.
  for (const std::size_t count : {full - 1, full, full + 1, full + 2, full + 300}) {
    const std::vector<std::uint8_t> pixels(all.begin(), all.begin() + std::ptrdiff_t(count));
    for (const std::size_t trial : {std::size_t(0), record::gif_lzw_trial(int(count)), std::size_t(1 << 20)})
      EXPECT_EQ(round_trip(pixels, int(count), 1, 8, trial), pixels) << count << " pixels, trial " << trial;
  }
}

TEST(GifCodes, RandomPixelsAndSizesComeBack) {
  std::mt19937 random(2024);
  for (int n = 0; n < 300; ++n) {
    // Code sizes 2 to 8.
    const int code_size = 2 + int(random() % 7);
    const int width = 1 + int(random() % 700), height = 1 + int(random() % 60);
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // Noise with runs of up to 1 << (n % 9) pixels.
    std::vector<std::uint8_t> pixels(count);
    // Any number of colours from 1 up to the table's size, so some images leave part of the
    // indices unused.
    const unsigned colours = 1 + unsigned(random() % (1u << code_size)), run = 1u << (n % 9);
    // The inner loop moves i on. k starts at 1 or more, so each round makes progress, and the
    // check on count cuts the last run short.
    for (std::size_t i = 0; i < count;) {
      const std::uint8_t v = std::uint8_t(random() % colours);
      for (std::size_t k = 1 + random() % run; k > 0 && i < count; --k) pixels[i++] = v;
    }
    // The first factor is 0 about a third of the time, which mixes trial 0 with values up to
    // 10000.
    const std::size_t trial = std::size_t(random() % 3) * (1 + random() % 5000);
    ASSERT_EQ(round_trip(pixels, width, height, code_size, trial), pixels)
        << width << "x" << height << " code size " << code_size << " trial " << trial;
  }
}

TEST(Gif, TheFileDoesNotDependOnTheWorkerCount) {
  std::vector<std::string> files;
  for (const int threads : {1, 4}) {
    const std::string path = temp_path(("threads_" + std::to_string(threads)).c_str());
    {
      record::GifRecorder gif(threads);
      std::string error;
      ASSERT_TRUE(gif.open(path, record::Size{320, 64}, error)) << error;
      // Seeded anew for each worker count, so both recordings get the same pixels.
      std::mt19937 random(5);
      record::IndexedPicture p{320, 64, std::vector<std::uint8_t>(320 * 64), picture(0).palette, {}};
      std::vector<std::uint8_t> rows(64, 1);
      for (int n = 0; n < 40; ++n) {
        // Each step redraws one band of 8 rows out of 64. For n = 9 that is band 1, pixels 2560 to
        // 5119, which are rows 8 to 15.
        for (std::size_t i = std::size_t(n % 8) * 320 * 8; i < std::size_t(n % 8 + 1) * 320 * 8; ++i)
          p.pixels[i] = std::uint8_t(random() % 60);
        // Steps are 3 hundredths apart, above the shortest frame, so there are many frames for the
        // workers to share.
        gif.add(at_seconds(0.03 * n), p, rows);
      }
      ASSERT_TRUE(gif.finish(at_seconds(1.5), error)) << error;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    // ch is an int so that a byte of 0xFF is not taken for EOF.
    for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(char(ch));
    std::fclose(f);
    std::filesystem::remove(path);
    files.push_back(bytes);
  }
  // Whole files are compared, so neither the order of the frames nor their encoding may depend on
  // which worker finishes first.
  EXPECT_EQ(files[0], files[1]);
}

}  // namespace
