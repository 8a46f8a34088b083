// What the terminal is sent for appform's main menu: the first full draw, and
// one move of the highlight (two items change colour), in 24-bit colour, in
// 256 colours and in 16; and for the first letter typed into a questionnaire's
// first answer, after the menu and then the form were drawn by difference.
// The counter "bytes" is the figure that matters; the time is the cost of
// finding and writing the difference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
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
  for (std::size_t i = 0; i < keys.size(); ++i) m.schedule(5 * kSecond + i * kSecond / 10, keys[i]);
  if (late != 0) m.schedule(7 * kSecond, late);
  m.set_time_limit(8 * kSecond);
  pc::run_program(m, appform::AppformMain);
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

// Draws `shots` one after another, the first in full and each next one by
// difference from the one before, and counts the bytes of the last draw.
void DrawSequence(benchmark::State& state, pc::term::ColourDepth depth,
                  std::initializer_list<const pc::TextSnapshot*> shots) {
  std::vector<pc::term::Screen> screens;
  for (const pc::TextSnapshot* shot : shots) pc::term::compose(*shot, depth, true, screens.emplace_back());
  pc::term::Dialect dialect;
  dialect.depth = depth;
  // The pen as the draws before the last one leave it.
  pc::term::Pen settled;
  for (std::size_t i = 0; i + 1 < screens.size(); ++i) {
    pc::term::OutBuf out(Buffer, sizeof Buffer);
    pc::term::write_screen(i == 0 ? nullptr : &screens[i - 1], screens[i], dialect, settled, out);
  }
  const pc::term::Screen* prev = screens.size() > 1 ? &screens[screens.size() - 2] : nullptr;
  std::size_t bytes = 0;
  for (auto _ : state) {
    pc::term::Pen pen = settled;
    pc::term::OutBuf out(Buffer, sizeof Buffer);
    pc::term::write_screen(prev, screens.back(), dialect, pen, out);
    bytes = out.size();
    benchmark::DoNotOptimize(Buffer);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void FirstDraw(benchmark::State& state, pc::term::ColourDepth depth) {
  DrawSequence(state, depth, {&Snapshots().first});
}

void MoveHighlight(benchmark::State& state, pc::term::ColourDepth depth) {
  DrawSequence(state, depth, {&Snapshots().first, &Snapshots().moved});
}

void TypeFirstLetter(benchmark::State& state, pc::term::ColourDepth depth) {
  // The letter is the one cell that changed, at the answer's start.
  int changed = 0;
  for (int i = 0; i < 80 * 25; ++i) {
    const pc::TextCell& a = Snapshots().form.cells[i];
    const pc::TextCell& b = Snapshots().typed.cells[i];
    if (a.ch != b.ch || a.attr != b.attr) ++changed;
  }
  if (changed != 1) {
    state.SkipWithError("the letter did not change exactly one cell");
    return;
  }
  DrawSequence(state, depth, {&Snapshots().first, &Snapshots().form, &Snapshots().typed});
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
