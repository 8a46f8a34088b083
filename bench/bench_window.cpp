// The window's own scaling, as it runs when no GPU is offered: one whole
// picture scaled into its 4:3 rectangle (a changed frame redraws the rows it
// touched; a palette change redraws all). At 70 frames a second, 1% of a core
// is 143 microseconds per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pc/window.h"
#include "scaler.h"

namespace {

void scale_whole(benchmark::State& state) {
  const int sw = int(state.range(0)), sh = int(state.range(1));
  const int ww = int(state.range(2)), wh = int(state.range(3));
  const pc::Placement p = pc::place_picture(ww, wh, sw, sh);
  pc::sdl::Scaler scaler;
  scaler.configure(sw, sh, p.w, p.h);
  std::vector<std::uint32_t> src(std::size_t(sw) * std::size_t(sh));
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint32_t(i * 2654435761u) & 0x00FFFFFFu;
  std::vector<std::uint32_t> window(std::size_t(ww) * std::size_t(wh));
  for (auto _ : state) {
    scaler.draw_rows(src.data(), window.data() + std::size_t(p.y) * std::size_t(ww) + std::size_t(p.x), ww, 0, p.h);
    benchmark::DoNotOptimize(window.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(scale_whole)
    ->ArgNames({"src_w", "src_h", "win_w", "win_h"})
    ->Args({320, 200, 640, 480})
    ->Args({320, 200, 960, 720})
    ->Args({720, 400, 960, 720})
    ->Args({320, 200, 1920, 1080})
    ->Args({720, 400, 1920, 1080})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
