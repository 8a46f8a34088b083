// The headless backend's frames, and the PNG and WAV files it records.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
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

// Checks recorded output by making it two ways and comparing: a PNG is read back through libpng,
// and a WAV is held against samples from a SpeakerSynth fed the same events. The last test drives
// the whole chain twice: a program on a Machine draws and plays, the backend's on_frame callback
// hashes its pictures, and the recorded speaker events go to write_wav. Temporary files take their
// names from the running test, the process id and an extension, so two in one test need different
// extensions; each is removed when its holder leaves scope.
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
  // The callback runs for each frame even with rendering off, but then gets a null picture. The
  // extra 10 clocks put the machine inside frame 5, not on its edge.
  m.advance_to(pc::frame_start(5) + 10);
  const std::uint64_t seen = backend.frames();
  EXPECT_GE(seen, 5u);
  EXPECT_EQ(std::uint64_t(calls), seen);
  EXPECT_EQ(last, nullptr);

  backend.render_frames = true;
  m.vga().vram[0] = 1;
  // DAC values have six bits, so red 63 becomes 255. Red sits in the pixel's low byte and alpha in
  // the top one, hence 0xFF0000FF below.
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
    // Putting the RGBA bytes together by shifts keeps the host's byte order out of it: 0xFF123456
    // must come back as the bytes 56, 34, 12, FF.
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
  // With its fourth pixel the 2 by 2 frame is complete, so this refusal comes from the directory
  // alone.
  f.pixels.assign(4, 0);
  EXPECT_FALSE(pc::write_png("/nonexistent-dir/x.png", f));
  EXPECT_FALSE(std::filesystem::exists("/tmp/kelvast_never_written.png"));
}

TEST(WriteWav, SixteenBitMonoOfTheSynthsSamples) {
  // Events before the window set the state in force at its start; events
  // after it are ignored.
  const Clock from = kPitHz / 10, to = kPitHz / 2;
  // The window runs from 0.1 s to 0.5 s. Divisor 2712 (about 440 Hz) already sounds at its start,
  // 1193 (about 1000 Hz) takes over at 0.2 s, the gate closes at 0.25 s, and the event at 1 s lies
  // outside.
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
  // Seeking first makes the event at time 0 act as the state already in force. The fourth event is
  // left out here, as the file must leave it out.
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
    // The gate closes 0.15 s into the window, near sample 7200. Another 200 samples, about 4 ms,
    // let the output settle before it has to be quiet.
    if (i > off_sample + 200) after = std::max(after, a);
  }
  EXPECT_GT(loud, 5000);
  EXPECT_LT(after, 100);
}

TEST(WriteWav, ManyEventsAndBadArguments) {
  // More changes than the synth holds at once still all land in the file.
  std::vector<pc::SpeakerEvent> events;
  // Changes come 400 clocks apart, about 16 samples, alternately on and off; the last few fall
  // past the one-second window.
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
    // Reaches slightly past the block about to be rendered. For s = 0 the horizon is 1616, so the
    // events at 0, 400, 800, 1200 and 1600 go in: a handful per block, not the whole list at once.
    const Clock horizon = Clock(s + 65) * kPitHz / 48000 + 1;
    while (next < events.size() && events[next].time < horizon) synth.apply(events[next++]);
    synth.render(want.data() + s, std::min<std::size_t>(64, want.size() - s));
  }
  EXPECT_EQ(got, want);
  int mid = 0;
  for (std::size_t i = 24000; i < 24480; ++i) mid = std::max(mid, std::abs(int(got[i])));
  // Guards against both sides agreeing on silence: 10 ms from the middle of the second must be
  // loud.
  EXPECT_GT(mid, 3000);

  EXPECT_FALSE(pc::write_wav("/nonexistent-dir/x.wav", events, 0, kPitHz));
  EXPECT_FALSE(pc::write_wav(file.path(), events, 100, 50));
  // Sizes are 32-bit: a file past 4 GiB is refused, never written with them wrapped.
  const pc::Clock limit = pc::Clock(double(pc::kWavMaxBytes - 44) / 2 / 48000 * kPitHz);
  // The limit turns the size cap back into clocks: less 44 header bytes, 2 bytes a sample, 48000
  // samples a second. One second either way is 96000 bytes, far more than rounding through double
  // can shift.
  EXPECT_LE(pc::wav_bytes(0, limit - kPitHz), pc::kWavMaxBytes);
  EXPECT_GT(pc::wav_bytes(0, limit + kPitHz), pc::kWavMaxBytes);
  EXPECT_FALSE(pc::write_wav(file.path(), events, 0, limit + kPitHz));
}

}  // namespace

namespace {

// A small program in the style of the intro: a tick handler that plays tones
// through the timer and the speaker gate, a frame loop paced by the retrace
// that draws from the tick count and the keys it reads.
int g_ticks_seen = 0;

// Loads channel 2 with a divisor from 900 to 1800, low byte first as 0xB6 asks; tick 1 gives 1050,
// sent as 1Ah then 04h. Every third tick closes the gate. Port 61h is read first so that its other
// bits survive.
void tone_tick(pc::Machine& m) {
  ++g_ticks_seen;
  const std::uint16_t divisor = std::uint16_t(900 + 150 * (g_ticks_seen % 7));
  m.out(0x43, 0xB6);
  m.out(0x42, std::uint8_t(divisor));
  m.out(0x42, std::uint8_t(divisor >> 8));
  const std::uint8_t gate = m.in(0x61);
  m.out(0x61, g_ticks_seen % 3 == 0 ? std::uint8_t(gate & 0xFC) : std::uint8_t(gate | 0x03));
}

int demo_program(pc::Machine& m) {
  // The counter is global and outlives a run; without this reset the second run would play other
  // tones than the first.
  g_ticks_seen = 0;
  m.int10_set_mode(0x13);
  const pc::InterruptHandler previous = m.dos_get_vector(0x1C);
  m.dos_set_vector(0x1C, &tone_tick);
  std::uint8_t shade = 0;
  for (int frame = 0; frame < 150; ++frame) {
    // Waiting for retrace to begin here and to end at the bottom of the loop gives one pass per
    // frame. Without the second wait several passes would fit into one retrace.
    while ((m.in(0x3DA) & 0x08) == 0) {
    }
    const std::uint32_t ticks = m.tick_count();
    for (std::uint16_t y = 0; y < 200; y += 4)
      m.write8(0xA000, std::uint16_t(y * 320 + (ticks * 3 + y) % 320), std::uint8_t(shade + y));
    std::uint16_t key = 0;
    // Reading only after a successful peek keeps the loop from blocking on a key.
    if (m.int16_key_waiting(&key)) shade = std::uint8_t(shade + (m.int16_read_key() & 0xFF));
    // One index write, then red, green and blue in that order: frame 70 sets entry 70 to 6, 0, 57.
    m.out(0x3C8, std::uint8_t(frame));
    m.out(0x3C9, std::uint8_t(frame % 64));
    m.out(0x3C9, 0);
    m.out(0x3C9, std::uint8_t(63 - frame % 64));
    while ((m.in(0x3DA) & 0x08) != 0) {
    }
  }
  // The old tick handler goes back before the gate is closed, so no later tone_tick can open it
  // again.
  m.dos_set_vector(0x1C, previous);
  m.out(0x61, std::uint8_t(m.in(0x61) & 0xFC));
  return 7;
}

// What two runs must agree on. Entry i of frame_hashes and of frame_times belong to the same
// frame.
struct RunRecord {
  int code = 0;
  std::vector<std::uint64_t> frame_hashes;
  std::vector<Clock> frame_times;
  std::vector<pc::SpeakerEvent> speaker;
  Clock end = 0;
};

RunRecord run_demo() {
  RunRecord r;
  pc::HeadlessBackend backend;
  backend.render_frames = true;
  backend.on_frame = [&](pc::Machine& m, const Frame* f) {
    std::uint64_t h = 1469598103934665603ull;
    // Xor then multiply makes the hash depend on the order of the pixels as well as on their
    // values.
    for (std::uint32_t p : f->pixels) h = (h ^ p) * 1099511628211ull;
    r.frame_hashes.push_back(h);
    r.frame_times.push_back(m.now());
  };
  pc::Machine m(&backend);
  // Six keys from clock 12345 to 512345, all within the first half second, so they arrive while
  // the program is still drawing.
  for (int i = 0; i < 6; ++i) m.schedule(Clock(i) * 100000 + 12345, pc::key_word(0x1E, std::uint8_t('a' + i)));
  r.code = pc::run_program(m, demo_program).code;
  r.speaker = m.speaker_events();
  r.end = m.now();
  return r;
}

TEST(HeadlessRun, TwoRunsGiveTheSameFramesTimesAndSound) {
  const RunRecord a = run_demo();
  const RunRecord b = run_demo();
  EXPECT_EQ(a.code, 7);
  ASSERT_GE(a.frame_hashes.size(), 150u);
  EXPECT_EQ(a.frame_hashes, b.frame_hashes);
  EXPECT_EQ(a.frame_times, b.frame_times);
  EXPECT_EQ(a.end, b.end);
  // The picture changed as the program drew and faded.
  EXPECT_GT(std::set<std::uint64_t>(a.frame_hashes.begin(), a.frame_hashes.end()).size(), 100u);
  ASSERT_GT(a.speaker.size(), 10u);
  ASSERT_EQ(a.speaker.size(), b.speaker.size());
  for (std::size_t i = 0; i < a.speaker.size(); ++i) {
    EXPECT_EQ(a.speaker[i].time, b.speaker[i].time) << i;
    EXPECT_EQ(a.speaker[i].divisor, b.speaker[i].divisor) << i;
    EXPECT_EQ(a.speaker[i].on, b.speaker[i].on) << i;
  }
  TempFile wa(".a.wav"), wb(".b.wav");
  ASSERT_TRUE(pc::write_wav(wa.path(), a.speaker, 0, a.end));
  ASSERT_TRUE(pc::write_wav(wb.path(), b.speaker, 0, b.end));
  auto bytes = [](const std::string& p) {
    std::vector<char> v(std::filesystem::file_size(p));
    std::FILE* f = std::fopen(p.c_str(), "rb");
    // A lambda that returns a value cannot use ASSERT macros, so a failed open is recorded here
    // and the null file is skipped by hand.
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      EXPECT_EQ(std::fread(v.data(), 1, v.size(), f), v.size());
      std::fclose(f);
    }
    return v;
  };
  EXPECT_EQ(bytes(wa.path()), bytes(wb.path()));
}

}  // namespace
