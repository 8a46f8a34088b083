// Headless speed with every frame rendered to RGBA: a mode-13h loop that waits
// for the retrace and copies a 64 000-byte picture each frame, as the intro's
// frame loop does. Reports simulated frames per wall-clock second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pc/headless.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/sound.h"

namespace {

void wait_retrace(pc::Machine& m) {
  while ((m.in(0x3DA) & 0x08) == 0) {
  }
}
void wait_retrace_end(pc::Machine& m) {
  while ((m.in(0x3DA) & 0x08) != 0) {
  }
}

void run_mode13_loop(benchmark::State& state, bool render) {
  pc::HeadlessBackend backend;
  backend.render_frames = render;
  std::uint64_t checksum = 0;
  if (render) backend.on_frame = [&](pc::Machine&, const pc::Frame* f) { checksum += f->pixels[1000]; };
  pc::Machine m(&backend);
  m.int10_set_mode(0x13);
  std::vector<std::uint8_t> picture(64000);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = std::uint8_t(i * 31 + i / 320);
  const std::uint64_t start = backend.frames();
  for (auto _ : state) {
    wait_retrace_end(m);
    wait_retrace(m);
    picture[0] = std::uint8_t(picture[0] + 1);
    m.write_block(0xA000, 0, picture.data(), picture.size());
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["frames_per_s"] = benchmark::Counter(double(backend.frames() - start), benchmark::Counter::kIsRate);
}

void BM_Mode13RetraceCopyRendered(benchmark::State& state) { run_mode13_loop(state, true); }
BENCHMARK(BM_Mode13RetraceCopyRendered);

void BM_Mode13RetraceCopy(benchmark::State& state) { run_mode13_loop(state, false); }
BENCHMARK(BM_Mode13RetraceCopy);

// One 720x400 text frame with blink and cursor (the window's text picture).
void BM_RenderText720(benchmark::State& state) {
  pc::Machine m;
  m.int10_set_mode(3);
  for (std::uint16_t i = 0; i < 2000; ++i) {
    m.write8(0xB800, std::uint16_t(2 * i), std::uint8_t(i));
    m.write8(0xB800, std::uint16_t(2 * i + 1), std::uint8_t(i * 7));
  }
  pc::Frame f;
  for (auto _ : state) {
    pc::render_frame(m, f, true);
    benchmark::DoNotOptimize(f.pixels.data());
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderText720);

// The window's picture of a mode-13h frame in which a 40-row band moved (as
// in the intro), drawn in full and drawn by its changes.
void render_band_frames(benchmark::State& state, bool changes_only) {
  pc::Machine m;
  m.int10_set_mode(0x13);
  pc::VgaState& v = m.vga();
  for (std::size_t o = 0; o < 64000; ++o) v.vram[o] = std::uint8_t(o * 7 + o / 320);
  pc::Frame f;
  pc::RenderHistory h;
  std::uint8_t shift = 0;
  for (auto _ : state) {
    ++shift;
    for (std::size_t y = 80; y < 120; ++y)
      for (std::size_t x = 0; x < 320; ++x) v.vram[y * 320 + x] = std::uint8_t(x + y + shift);
    if (changes_only) {
      pc::render_changes(m, h);
      benchmark::DoNotOptimize(h.frame.pixels.data());
    } else {
      pc::render_frame(m, f);
      benchmark::DoNotOptimize(f.pixels.data());
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Mode13BandFull(benchmark::State& state) { render_band_frames(state, false); }
BENCHMARK(BM_Mode13BandFull);
void BM_Mode13BandChanges(benchmark::State& state) { render_band_frames(state, true); }
BENCHMARK(BM_Mode13BandChanges);

// One second of a tone with a change every tick, rendered to 48 kHz samples.
void BM_SpeakerSynthSecond(benchmark::State& state) {
  std::array<std::int16_t, 480> buffer{};
  for (auto _ : state) {
    pc::SpeakerSynth synth(48000);
    for (int block = 0; block < 100; ++block) {
      if (block % 5 == 0)
        synth.apply({synth.position(), std::uint16_t(1000 + 50 * block), (block / 5) % 4 != 3});
      synth.render(buffer.data(), buffer.size());
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeakerSynthSecond);

}  // namespace

BENCHMARK_MAIN();
