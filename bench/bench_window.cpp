// The window's own scaling, as it runs when no GPU is offered: one whole
// picture scaled into its 4:3 rectangle (a changed frame redraws the rows it
// touched; a palette change redraws all). At 70 frames a second, 1% of a core
// is 143 microseconds per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "pc/render.h"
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

// A frame of the intro's scroller in a 640x480 window, as the framebuffer
// path does it: a 34-row band of the mode-13h picture written, then the
// output rows that read it drawn. `indexed`: the rows scaled from their
// palette indices through a colour table (indexed_changes); else rendered
// to RGBA words first and scaled from those (render_changes).
void band_frame(benchmark::State& state, bool indexed) {
  pc::Machine m;
  m.int10_set_mode(0x13);
  pc::VgaState& v = m.vga();
  for (int i = 0; i < 256; ++i) v.dac[std::size_t(i)] = {std::uint8_t(i & 63), std::uint8_t((i >> 2) & 63), 20};
  for (std::size_t o = 0; o < 64000; ++o) v.vram.put(o, std::uint8_t(o * 7 + o / 320));
  const pc::Placement p = pc::place_picture(640, 480, 320, 200);
  pc::sdl::Scaler scaler;
  scaler.configure(320, 200, p.w, p.h, true);
  std::vector<std::uint32_t> window(640 * 480), table(256);
  // The band scrolls: each frame shows the next 34x320 bytes of a wider strip.
  std::vector<std::uint8_t> strip(34 * 320 + 256), src_dirty(200), out_dirty(std::size_t(p.h));
  for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = std::uint8_t(i * 2654435761u >> 24);
  pc::RenderHistory history;
  pc::IndexedPicture picture;
  std::uint8_t shift = 0;
  for (auto _ : state) {
    ++shift;
    m.write_block(0xA000, 14 * 320, strip.data() + shift, 34 * 320);
    const std::uint8_t* changed = nullptr;
    if (indexed) {
      pc::indexed_changes(m, picture);
      if (picture.colours_changed)
        for (std::size_t i = 0; i < 256; ++i) table[i] = pc::sdl::rgba_to_xrgb(picture.colours[i]);
      changed = picture.changed.data();
    } else {
      pc::render_changes(m, history);
      changed = history.changed.data();
    }
    for (std::size_t y = 0; y < 200; ++y) src_dirty[y] = changed[y];
    scaler.dirty_rows(src_dirty.data(), out_dirty.data());
    for (int y = 0; y < p.h;) {
      if (out_dirty[std::size_t(y)] == 0) {
        ++y;
        continue;
      }
      int y1 = y;
      while (y1 < p.h && out_dirty[std::size_t(y1)] != 0) ++y1;
      if (indexed) scaler.draw_rows_indexed(picture.indices.data(), table.data(), window.data(), 640, y, y1);
      else scaler.draw_rows(history.frame.pixels.data(), window.data(), 640, y, y1);
      y = y1;
    }
    benchmark::DoNotOptimize(window.data());
    benchmark::ClobberMemory();
  }
}

// The floor of that work (as bench/present_floor.cpp does it): the same
// output rows copied into the window from a picture made once.
void BM_BandFrameCopied(benchmark::State& state) {
  const pc::Placement p = pc::place_picture(640, 480, 320, 200);
  pc::sdl::Scaler scaler;
  scaler.configure(320, 200, p.w, p.h, true);
  std::vector<std::uint8_t> src_dirty(200, 0), out_dirty(std::size_t(p.h));
  for (std::size_t y = 14; y < 48; ++y) src_dirty[y] = 1;
  scaler.dirty_rows(src_dirty.data(), out_dirty.data());
  std::vector<std::uint32_t> window(640 * 480), noise(2 * 640);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFFu;
  std::uint32_t n = 0;
  for (auto _ : state) {
    ++n;
    for (std::size_t y = 0; y < out_dirty.size(); ++y)
      if (out_dirty[y] != 0) std::memcpy(window.data() + y * 640, noise.data() + (n * 7 + y * 13) % 640, 640 * 4);
    benchmark::DoNotOptimize(window.data());
    benchmark::ClobberMemory();
  }
}
void BM_BandFrameRendered(benchmark::State& state) { band_frame(state, false); }
void BM_BandFrameIndexed(benchmark::State& state) { band_frame(state, true); }

}  // namespace

BENCHMARK(BM_BandFrameCopied)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BandFrameRendered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BandFrameIndexed)->Unit(benchmark::kMicrosecond);

BENCHMARK(scale_whole)
    ->ArgNames({"src_w", "src_h", "win_w", "win_h"})
    ->Args({320, 200, 640, 480})
    ->Args({320, 200, 960, 720})
    ->Args({720, 400, 960, 720})
    ->Args({320, 200, 1920, 1080})
    ->Args({720, 400, 1920, 1080})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
