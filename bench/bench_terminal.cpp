// Bytes the terminal is sent, as benchmark counters ("bytes"); the time is the
// cost of composing and writing.
//
// The test screen: 80x25, every cell a shade or box-drawing glyph (three bytes
// of UTF-8 each); the foreground changes every 4 cells and the background
// every 8, shifted by one colour per row: 500 colour sequences in a screen,
// more than a menu screen has. "dense" changes both colours at every cell,
// the worst case, for comparison. The cursor is visible at row 22, column 13.
//
// One-cell changes, from the terminal state the full redraw leaves:
//   typed:     a character typed at the cursor (cursor moves one right)
//   typed_next: the next character typed after it (the colours are set now)
//   same:      one cell elsewhere changes its character, colours as before
//   recolour:  one cell elsewhere changes character and both colours
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pc/render.h"
#include "pc/terminal.h"

namespace {

using pc::term::ColourDepth;

constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

pc::TextSnapshot test_screen(bool dense) {
  pc::TextSnapshot s{};
  for (int i = 0; i < 16; ++i) s.colours[i] = kVga[i];
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      int fg = dense ? (c + r) % 16 : (c / 4 + r) % 16;
      int bg = dense ? (c + 3 * r + 5) % 8 : (c / 8 + r) % 8;
      if (fg == bg) fg = (fg + 8) % 16;  // keep every glyph visible
      s.cells[r * 80 + c] = {std::uint8_t(0xB0 + (r * 80 + c) % 48), std::uint8_t(bg << 4 | fg)};
    }
  }
  s.cursor_row = 21;
  s.cursor_col = 12;
  s.cursor_visible = true;
  return s;
}

char g_buffer[256 * 1024];

std::size_t draw(const pc::term::Screen* prev, const pc::term::Screen& next, ColourDepth depth,
                 pc::term::Pen& pen) {
  pc::term::Dialect dialect;
  dialect.depth = depth;
  pc::term::OutBuf out(g_buffer, sizeof g_buffer);
  pc::term::write_screen(prev, next, dialect, pen, out);
  return out.size();
}

void FullRedraw(benchmark::State& state, ColourDepth depth, bool dense) {
  const pc::TextSnapshot snap = test_screen(dense);
  pc::term::Screen screen;
  std::size_t bytes = 0;
  for (auto _ : state) {
    pc::term::compose(snap, depth, true, screen);
    pc::term::Pen pen;
    bytes = draw(nullptr, screen, depth, pen);
    benchmark::DoNotOptimize(g_buffer);
  }
  state.counters["bytes"] = double(bytes);
  state.counters["KiB"] = double(bytes) / 1024.0;
}

enum class Change { Typed, TypedNext, Same, Recolour };

void OneCell(benchmark::State& state, ColourDepth depth, Change change) {
  pc::TextSnapshot snap = test_screen(false);
  pc::term::Screen before, after;
  pc::term::compose(snap, depth, true, before);
  pc::term::Pen settled;
  draw(nullptr, before, depth, settled);
  if (change == Change::TypedNext) {
    snap.cells[21 * 80 + 12].ch = 'x';
    snap.cursor_col = 13;
    pc::term::Screen typed;
    pc::term::compose(snap, depth, true, typed);
    draw(&before, typed, depth, settled);
    before = typed;
  }
  switch (change) {
    case Change::Typed:
      snap.cells[21 * 80 + 12].ch = 'x';
      snap.cursor_col = 13;
      break;
    case Change::TypedNext:
      snap.cells[21 * 80 + 13].ch = 'y';
      snap.cursor_col = 14;
      break;
    case Change::Same: snap.cells[12 * 80 + 40].ch = 'x'; break;
    case Change::Recolour: snap.cells[12 * 80 + 40] = {'x', 0x4E}; break;
  }
  pc::term::compose(snap, depth, true, after);
  std::size_t bytes = 0;
  for (auto _ : state) {
    pc::term::Pen pen = settled;
    bytes = draw(&before, after, depth, pen);
    benchmark::DoNotOptimize(g_buffer);
  }
  state.counters["bytes"] = double(bytes);
}

BENCHMARK_CAPTURE(FullRedraw, ansi16, ColourDepth::Ansi16, false);
BENCHMARK_CAPTURE(FullRedraw, xterm256, ColourDepth::Xterm256, false);
BENCHMARK_CAPTURE(FullRedraw, direct, ColourDepth::Direct, false);
BENCHMARK_CAPTURE(FullRedraw, ansi16_dense, ColourDepth::Ansi16, true);
BENCHMARK_CAPTURE(FullRedraw, direct_dense, ColourDepth::Direct, true);
BENCHMARK_CAPTURE(OneCell, ansi16_typed, ColourDepth::Ansi16, Change::Typed);
BENCHMARK_CAPTURE(OneCell, ansi16_typed_next, ColourDepth::Ansi16, Change::TypedNext);
BENCHMARK_CAPTURE(OneCell, ansi16_same, ColourDepth::Ansi16, Change::Same);
BENCHMARK_CAPTURE(OneCell, ansi16_recolour, ColourDepth::Ansi16, Change::Recolour);
BENCHMARK_CAPTURE(OneCell, xterm256_typed, ColourDepth::Xterm256, Change::Typed);
BENCHMARK_CAPTURE(OneCell, xterm256_typed_next, ColourDepth::Xterm256, Change::TypedNext);
BENCHMARK_CAPTURE(OneCell, xterm256_same, ColourDepth::Xterm256, Change::Same);
BENCHMARK_CAPTURE(OneCell, xterm256_recolour, ColourDepth::Xterm256, Change::Recolour);
BENCHMARK_CAPTURE(OneCell, direct_typed, ColourDepth::Direct, Change::Typed);
BENCHMARK_CAPTURE(OneCell, direct_typed_next, ColourDepth::Direct, Change::TypedNext);
BENCHMARK_CAPTURE(OneCell, direct_same, ColourDepth::Direct, Change::Same);
BENCHMARK_CAPTURE(OneCell, direct_recolour, ColourDepth::Direct, Change::Recolour);

}  // namespace

BENCHMARK_MAIN();
