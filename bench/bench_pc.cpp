// The virtual PC on its own, headless: a mode 13h loop that waits for the
// vertical retrace by polling port 3DAh and copies a 64000-byte picture into
// video memory every frame. Items are simulated frames.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace {

void wait_for_retrace_start(pc::Machine& m) {
  while (m.in(0x3DA) & 0x08) {
  }
  while (!(m.in(0x3DA) & 0x08)) {
  }
}

void BM_Mode13RetraceCopy(benchmark::State& state) {
  static std::array<std::uint8_t, 64000> picture;
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = std::uint8_t(i * 7 + (i >> 8));
  pc::Machine m;
  m.int10_set_mode(0x13);
  std::uint64_t first = m.frame_number();
  for (auto _ : state) {
    wait_for_retrace_start(m);
    m.write_block(0xA000, 0, picture.data(), picture.size());
    picture[m.frame_number() % picture.size()] ^= 1;  // not the same bytes every frame
  }
  state.SetItemsProcessed(std::int64_t(m.frame_number() - first));
  state.counters["virtual_s"] = double(m.now()) / pc::kPitHz;
}
BENCHMARK(BM_Mode13RetraceCopy);

}  // namespace

BENCHMARK_MAIN();
