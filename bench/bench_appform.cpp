// What the terminal is sent for appform's main menu: the first full draw, and
// one move of the highlight (two items change colour), in 24-bit colour, in
// 256 colours and in 16; and for the first letter typed into a questionnaire's
// first answer, after the menu and then the form were drawn by difference. The counter "bytes" is the figure that matters; the
// time is the cost of finding and writing the difference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "appform/main.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/terminal.h"

namespace {

constexpr pc::Clock kSecond = pc::kPitHz;

// The text screen once the menu is up, after `keys` pressed from 5 s on, a
// tenth of a second apart, and `late` (if not 0) at 7 s.
pc::TextSnapshot MenuAfter(const std::vector<std::uint16_t>& keys, std::uint16_t late = 0) {
  pc::Machine m;
  for (std::size_t i = 0; i < keys.size(); ++i) m.schedule_key(5 * kSecond + i * kSecond / 10, keys[i]);
  if (late != 0) m.schedule_key(7 * kSecond, late);
  m.set_time_limit(8 * kSecond);
  try {
    pc::run_program(m, appform::AppformMain);
  } catch (const pc::TimeLimitReached&) {
  }
  pc::TextSnapshot snap;
  pc::text_snapshot(m, snap);
  return snap;
}

constexpr std::uint16_t kDown = pc::key_word(pc::scan::Down, 0);
constexpr std::uint16_t kEnter = pc::key_word(pc::scan::Enter, '\r');
constexpr std::uint16_t kLetterN = pc::key_word(0x31, 'N');

struct Menus {
  pc::TextSnapshot first = MenuAfter({});
  pc::TextSnapshot moved = MenuAfter({kDown});
  // The courier form waiting for its first answer, then with "N" typed
  // (the key comes 2 s after the form was chosen).
  pc::TextSnapshot form = MenuAfter({kDown, kDown, kDown, kEnter});
  pc::TextSnapshot typed = MenuAfter({kDown, kDown, kDown, kEnter}, kLetterN);
};

const Menus& Snapshots() {
  static const Menus menus;
  return menus;
}

char Buffer[256 * 1024];

void FirstDraw(benchmark::State& state, pc::term::ColourDepth depth) {
  pc::term::Screen screen;
  pc::term::compose(Snapshots().first, depth, true, screen);
  pc::term::Dialect dialect;
  dialect.depth = depth;
  std::size_t bytes = 0;
  for (auto _ : state) {
    pc::term::Pen pen;
    pc::term::OutBuf out(Buffer, sizeof Buffer);
    pc::term::write_screen(nullptr, screen, dialect, pen, out);
    bytes = out.size();
    benchmark::DoNotOptimize(Buffer);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void MoveHighlight(benchmark::State& state, pc::term::ColourDepth depth) {
  pc::term::Screen before, after;
  pc::term::compose(Snapshots().first, depth, true, before);
  pc::term::compose(Snapshots().moved, depth, true, after);
  pc::term::Dialect dialect;
  dialect.depth = depth;
  // The pen as the first draw leaves it.
  pc::term::Pen drawn;
  {
    pc::term::OutBuf out(Buffer, sizeof Buffer);
    pc::term::write_screen(nullptr, before, dialect, drawn, out);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    pc::term::Pen pen = drawn;
    pc::term::OutBuf out(Buffer, sizeof Buffer);
    pc::term::write_screen(&before, after, dialect, pen, out);
    bytes = out.size();
    benchmark::DoNotOptimize(Buffer);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void TypeFirstLetter(benchmark::State& state, pc::term::ColourDepth depth) {
  pc::term::Screen menu, form, typed;
  pc::term::compose(Snapshots().first, depth, true, menu);
  pc::term::compose(Snapshots().form, depth, true, form);
  pc::term::compose(Snapshots().typed, depth, true, typed);
  pc::term::Dialect dialect;
  dialect.depth = depth;
  pc::term::Pen drawn;
  {
    pc::term::OutBuf out(Buffer, sizeof Buffer);
    pc::term::write_screen(nullptr, menu, dialect, drawn, out);
    out.clear();
    pc::term::write_screen(&menu, form, dialect, drawn, out);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    pc::term::Pen pen = drawn;
    pc::term::OutBuf out(Buffer, sizeof Buffer);
    pc::term::write_screen(&form, typed, dialect, pen, out);
    bytes = out.size();
    benchmark::DoNotOptimize(Buffer);
  }
  // The letter is the one cell that changed, at the answer's start.
  int changed = 0;
  for (int i = 0; i < 80 * 25; ++i) {
    const pc::TextCell& a = Snapshots().form.cells[i];
    const pc::TextCell& b = Snapshots().typed.cells[i];
    if (a.ch != b.ch || a.attr != b.attr) ++changed;
  }
  if (changed != 1) state.SkipWithError("the letter did not change exactly one cell");
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(FirstDraw, direct_colour, pc::term::ColourDepth::Direct);
BENCHMARK_CAPTURE(FirstDraw, xterm_256, pc::term::ColourDepth::Xterm256);
BENCHMARK_CAPTURE(FirstDraw, ansi_16, pc::term::ColourDepth::Ansi16);
BENCHMARK_CAPTURE(MoveHighlight, direct_colour, pc::term::ColourDepth::Direct);
BENCHMARK_CAPTURE(MoveHighlight, xterm_256, pc::term::ColourDepth::Xterm256);
BENCHMARK_CAPTURE(MoveHighlight, ansi_16, pc::term::ColourDepth::Ansi16);
BENCHMARK_CAPTURE(TypeFirstLetter, direct_colour, pc::term::ColourDepth::Direct);
BENCHMARK_CAPTURE(TypeFirstLetter, xterm_256, pc::term::ColourDepth::Xterm256);
BENCHMARK_CAPTURE(TypeFirstLetter, ansi_16, pc::term::ColourDepth::Ansi16);

}  // namespace

BENCHMARK_MAIN();
