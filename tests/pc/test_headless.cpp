// The headless backend's frames, and the PNG and WAV files it records.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/headless.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/sound.h"

namespace {

using pc::Clock;
using pc::Frame;
using pc::kPitHz;

class TempFile {
 public:
  explicit TempFile(const std::string& ext) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = (std::filesystem::temp_directory_path() /
             ("kelvast_" + std::string(info->name()) + "_" + std::to_string(::getpid()) + ext))
                .string();
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(HeadlessBackend, CountsFramesAndRendersOnRequest) {
  pc::HeadlessBackend backend;
  pc::Machine m(&backend);
  m.vga().mode = 0x13;
  int calls = 0;
  const Frame* last = nullptr;
  backend.on_frame = [&](pc::Machine&, const Frame* f) {
    ++calls;
    last = f;
  };
  m.advance_to(pc::frame_start(5) + 10);
  const std::uint64_t seen = backend.frames();
  EXPECT_GE(seen, 5u);
  EXPECT_EQ(std::uint64_t(calls), seen);
  EXPECT_EQ(last, nullptr);

  backend.render_frames = true;
  m.vga().vram[0] = 1;
  m.vga().dac[1] = {63, 0, 0};
  m.advance_to(pc::frame_start(8) + 10);
  EXPECT_EQ(backend.frames(), seen + 3);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->width, 320);
  EXPECT_EQ(last->height, 200);
  EXPECT_EQ(last->pixels[0], 0xFF0000FFu);
}

TEST(WritePng, ReadsBackPixelForPixel) {
  Frame f;
  f.width = 3;
  f.height = 2;
  f.pixels = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF000000u, 0xFFFFFFFFu, 0xFF123456u};
  TempFile file(".png");
  ASSERT_TRUE(pc::write_png(file.path(), f));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.path().c_str()));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr));
  for (std::size_t i = 0; i < f.pixels.size(); ++i) {
    const std::uint32_t p = std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 |
                            std::uint32_t(bytes[4 * i + 2]) << 16 | std::uint32_t(bytes[4 * i + 3]) << 24;
    EXPECT_EQ(p, f.pixels[i]) << i;
  }
}

TEST(WritePng, RefusesBadFramesAndPaths) {
  Frame f;
  EXPECT_FALSE(pc::write_png("/tmp/kelvast_never_written.png", f));
  f.width = 2;
  f.height = 2;
  f.pixels.assign(3, 0);
  EXPECT_FALSE(pc::write_png("/tmp/kelvast_never_written.png", f));
  f.pixels.assign(4, 0);
  EXPECT_FALSE(pc::write_png("/nonexistent-dir/x.png", f));
  EXPECT_FALSE(std::filesystem::exists("/tmp/kelvast_never_written.png"));
}

TEST(WriteWav, SixteenBitMonoOfTheSynthsSamples) {
  // Events before the window set the state in force at its start; events
  // after it are ignored.
  const Clock from = kPitHz / 10, to = kPitHz / 2;
  const std::vector<pc::SpeakerEvent> events = {
      {0, 2712, true}, {kPitHz / 5, 1193, true}, {kPitHz / 4, 1193, false}, {kPitHz, 100, true}};
  TempFile file(".wav");
  ASSERT_TRUE(pc::write_wav(file.path(), events, from, to));

  SF_INFO info{};
  SNDFILE* sf = sf_open(file.path().c_str(), SFM_READ, &info);
  ASSERT_NE(sf, nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::int64_t expected_frames = std::int64_t((to - from) * 48000 / kPitHz);
  EXPECT_EQ(info.frames, expected_frames);
  std::vector<std::int16_t> got(std::size_t(info.frames));
  EXPECT_EQ(sf_readf_short(sf, got.data(), info.frames), info.frames);
  sf_close(sf);

  pc::SpeakerSynth synth(48000);
  synth.seek(from);
  synth.apply(events[0]);
  synth.apply(events[1]);
  synth.apply(events[2]);
  std::vector<std::int16_t> want(got.size());
  synth.render(want.data(), want.size());
  EXPECT_EQ(got, want);

  // Sound between 100 and 250 ms of the tune, silence after.
  const std::size_t off_sample = std::size_t((kPitHz / 4 - from) * 48000 / kPitHz);
  int loud = 0, after = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const int a = std::abs(int(got[i]));
    if (i < off_sample) loud = std::max(loud, a);
    if (i > off_sample + 200) after = std::max(after, a);
  }
  EXPECT_GT(loud, 5000);
  EXPECT_LT(after, 100);
}

TEST(WriteWav, ManyEventsAndBadArguments) {
  // More changes than the synth holds at once still all land in the file.
  std::vector<pc::SpeakerEvent> events;
  for (int i = 0; i < 3000; ++i) events.push_back({Clock(i) * 400, std::uint16_t(1000 + i), i % 2 == 0});
  TempFile file(".wav");
  ASSERT_TRUE(pc::write_wav(file.path(), events, 0, kPitHz));
  SF_INFO info{};
  SNDFILE* sf = sf_open(file.path().c_str(), SFM_READ, &info);
  ASSERT_NE(sf, nullptr);
  std::vector<std::int16_t> got(std::size_t(info.frames));
  sf_readf_short(sf, got.data(), info.frames);
  sf_close(sf);
  // The same samples as a synth handed each event just before it is due.
  pc::SpeakerSynth synth(48000);
  std::vector<std::int16_t> want(got.size());
  std::size_t next = 0;
  for (std::size_t s = 0; s < want.size(); s += 64) {
    const Clock horizon = Clock(s + 65) * kPitHz / 48000 + 1;
    while (next < events.size() && events[next].time < horizon) synth.apply(events[next++]);
    synth.render(want.data() + s, std::min<std::size_t>(64, want.size() - s));
  }
  EXPECT_EQ(got, want);
  int mid = 0;
  for (std::size_t i = 24000; i < 24480; ++i) mid = std::max(mid, std::abs(int(got[i])));
  EXPECT_GT(mid, 3000);

  EXPECT_FALSE(pc::write_wav("/nonexistent-dir/x.wav", events, 0, kPitHz));
  EXPECT_FALSE(pc::write_wav(file.path(), events, 100, 50));
}

}  // namespace
