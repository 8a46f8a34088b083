// The recorder's outputs: 20 virtual seconds of the intro at 640x480 as H.264
// video with sound, VP9 video with sound, animated GIF, and a PNG of every
// frame (at the machine's own size and at 640x480). "x_real_time" is virtual
// seconds recorded per wall-clock second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "intro/main.h"
#include "pc/headless.h"
#include "pc/machine.h"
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
void BM_IntroGif(benchmark::State& s) {
  record_intro(s, with([](auto& o) { o.gif_path = "a.gif"; }));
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

BENCHMARK(BM_IntroH264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IntroVp9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IntroGif)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IntroPngEveryFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IntroPngEveryFrameOwnSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
