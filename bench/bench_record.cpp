// The recorder's outputs: 20 virtual seconds of the intro at 640x480 as H.264
// video with sound, VP9 video with sound, animated GIF (its pictures indexed
// on one thread and on the default number), and a PNG of every
// frame (at the machine's own size and at 640x480). "x_real_time" is virtual
// seconds recorded per wall-clock second. The scaler alone: a 320x200 frame
// to 640x480 (repeated twice, then filtered) with a moving band of 24 rows
// changed each frame, and with the palette changed each frame (every row).
// The GIF's image codes alone: a band like the intro's scroller (638x54,
// pixels doubled across, rows two by two with a blend between, half of them
// transparent) compressed by giflib, by our encoder (trials of a cleared
// table) and by ours in one pass; "bytes" is the size.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "intro/main.h"
#include "pc/headless.h"
#include "pc/machine.h"
#include "gif_lzw.h"
#include "picture.h"
#include "recording.h"

namespace {

constexpr double kSeconds = 20;

void record_intro(benchmark::State& state, record::MediaOptions options) {
  const auto dir = std::filesystem::temp_directory_path() / ("bench_record_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto in_dir = [&](std::string& path) {
    if (!path.empty()) path = (dir / path).string();
  };
  in_dir(options.video_path);
  in_dir(options.gif_path);
  in_dir(options.frames_dir);
  for (auto _ : state) {
    record::MediaRecording recording(options);
    std::string error;
    if (!recording.open(error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    pc::HeadlessBackend backend;
    backend.on_frame = [&](pc::Machine& m, const pc::Frame*) { recording.on_frame(m); };
    pc::Machine m(&backend);
    const pc::Clock limit = pc::Clock(kSeconds * pc::kPitHz);
    m.set_time_limit(limit);
    try {
      pc::run_program(m, intro::intro_main);
    } catch (const pc::TimeLimitReached&) {
    }
    if (!recording.finish(m, std::min(m.now(), limit), 0, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  std::filesystem::remove_all(dir);
  state.counters["x_real_time"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

record::MediaOptions with(void (*set)(record::MediaOptions&)) {
  record::MediaOptions o;
  o.size = record::Size{640, 480};
  set(o);
  return o;
}

void BM_IntroH264(benchmark::State& s) {
  record_intro(s, with([](auto& o) { o.video_path = "a.mp4"; }));
}
void BM_IntroVp9(benchmark::State& s) {
  record_intro(s, with([](auto& o) { o.video_path = "a.webm"; }));
}
// The argument: threads indexing the GIF's pictures (0: from the host's cores).
void BM_IntroGif(benchmark::State& s) {
  record::MediaOptions options = with([](auto& o) { o.gif_path = "a.gif"; });
  options.index_threads = int(s.range(0));
  record_intro(s, options);
}
void BM_IntroPngEveryFrame(benchmark::State& s) {
  record_intro(s, with([](auto& o) { o.frames_dir = "frames"; }));
}
void BM_IntroPngEveryFrameOwnSize(benchmark::State& s) {
  record_intro(s, with([](auto& o) {
                 o.frames_dir = "frames";
                 o.size.reset();
               }));
}

// A 320x200 frame of many colours, its band of rows [top, top + 24) shifted by `phase`.
void draw_band(pc::Frame& f, const record::Palette& p, int top, int phase) {
  for (int y = top; y < top + 24; ++y)
    for (int x = 0; x < f.width; ++x) {
      const std::uint32_t c = p[std::size_t(((x + phase) / 3 * 5 + y * 3) % 48 + 16)];
      f.pixels[std::size_t(y * f.width + x)] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
}

void scale_frames(benchmark::State& state, bool palette_changes) {
  record::Palette palette;
  for (std::size_t i = 0; i < 256; ++i) palette[i] = std::uint32_t(i * 0x030507u & 0xFFFFFFu);
  pc::Frame frame;
  frame.width = 320;
  frame.height = 200;
  frame.pixels.assign(320 * 200, 0xFF000000u);
  for (int top = 0; top + 24 <= 200; top += 24) draw_band(frame, palette, top, 0);
  record::FrameIndexer indexer(record::Size{640, 480});
  indexer.update(frame, palette, nullptr);
  std::vector<std::uint8_t> changed(200, 0);
  std::fill(changed.begin() + 80, changed.begin() + 104, 1);
  int phase = 0;
  for (auto _ : state) {
    ++phase;
    if (palette_changes) {
      palette[16 + std::size_t(phase % 48)] ^= 0x100;
      for (int top = 0; top + 24 <= 200; top += 24) draw_band(frame, palette, top, 0);
    }
    draw_band(frame, palette, 80, phase);
    benchmark::DoNotOptimize(indexer.update(frame, palette, &changed));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ScaleBand(benchmark::State& s) { scale_frames(s, false); }
void BM_ScalePaletteChange(benchmark::State& s) { scale_frames(s, true); }

constexpr int kBandWidth = 638, kBandHeight = 54;
constexpr std::uint8_t kTransparent = 255;

std::vector<std::uint8_t> band() {
  std::mt19937 random(3);
  std::vector<std::uint8_t> source(std::size_t(kBandWidth / 2) * 23);
  for (std::uint8_t& v : source) v = random() % 2 ? kTransparent : std::uint8_t(random() % 47);
  std::vector<std::uint8_t> p(std::size_t(kBandWidth) * kBandHeight);
  for (int y = 0; y < kBandHeight; ++y) {
    const std::size_t row = std::size_t(y / 5 * 2 + (y % 5 > 2));
    for (int x = 0; x < kBandWidth; ++x) {
      const std::uint8_t a = source[row * kBandWidth / 2 + std::size_t(x / 2)];
      const std::uint8_t b = source[(row + 1) * kBandWidth / 2 + std::size_t(x / 2)];
      p[std::size_t(y) * kBandWidth + std::size_t(x)] =
          y % 5 != 2 || a == b || a == kTransparent || b == kTransparent ? a : std::uint8_t(47 + (a * 47 + b) % 200);
    }
  }
  return p;
}

int to_memory(GifFileType* gif, const GifByteType* bytes, int n) {
  static_cast<std::vector<std::uint8_t>*>(gif->UserData)->insert(
      static_cast<std::vector<std::uint8_t>*>(gif->UserData)->end(), bytes, bytes + n);
  return n;
}

void BM_GifCodesGiflib(benchmark::State& state) {
  std::vector<std::uint8_t> pixels = band(), out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, to_memory, &err);
  GifColorType colours[256] = {};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, kBandWidth, kBandHeight, 8, 0, map);
  GifFreeMapObject(map);
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    EGifPutImageDesc(gif, 0, 0, kBandWidth, kBandHeight, false, nullptr);
    for (int y = 0; y < kBandHeight; ++y) EGifPutLine(gif, pixels.data() + y * kBandWidth, kBandWidth);
    bytes = out.size();
  }
  EGifCloseFile(gif, &err);
  state.counters["bytes"] = double(bytes);
  state.SetItemsProcessed(state.iterations() * kBandWidth * kBandHeight);
}

// Ours with trials of a cleared table, as the writer runs it, or in one pass
// with the table cleared only when full (as giflib clears it).
void gif_codes_own(benchmark::State& state, bool trials) {
  const std::vector<std::uint8_t> pixels = band();
  std::vector<std::uint8_t> out;
  const std::size_t trial = trials ? record::gif_lzw_trial(kBandWidth) : 0;
  for (auto _ : state) record::gif_lzw(pixels.data(), pixels.size(), 8, out, trial);
  // With the code size, the block lengths and the end block, as giflib's count.
  state.counters["bytes"] = double(1 + out.size() + (out.size() + 254) / 255 + 1);
  state.SetItemsProcessed(state.iterations() * kBandWidth * kBandHeight);
}

void BM_GifCodesOwn(benchmark::State& s) { gif_codes_own(s, true); }
void BM_GifCodesOwnOnePass(benchmark::State& s) { gif_codes_own(s, false); }

BENCHMARK(BM_GifCodesGiflib)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GifCodesOwn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GifCodesOwnOnePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScalePaletteChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntroH264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IntroVp9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IntroGif)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IntroPngEveryFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IntroPngEveryFrameOwnSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
