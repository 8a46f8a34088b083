/*
 * Runs the program on a new machine each round, all in one window, and polls the watcher from the
 * frame hook. A restart is a power-off with the flag set, which sends the loop round again; a run
 * that ends with the flag clear closes the window and gives the exit code.
 */
#include "preview.h"

#include <cstdio>
#include <string>

#include "intro/parts.h"
#include "pc/window.h"

namespace record {

void apply_change(pc::Machine& m, PartsWatcher& watcher, bool& restart) {
  const auto change = watcher.poll([](const std::string& e) { std::fprintf(stderr, "kelvast-record: %s\n", e.c_str()); });
  if (change == PartsWatcher::Change::Script) {
    std::fprintf(stderr, "kelvast-record: the scroll script changed: the scroller starts again\n");
    intro::restart_scroller();
  } else if (change == PartsWatcher::Change::Restart) {
    std::fprintf(stderr, "kelvast-record: a part changed: the intro starts again\n");
    restart = true;
    m.power_off(0);
  }
}

int run_window_preview(int (*main_routine)(pc::Machine&), PartsWatcher& watcher) {
  pc::WindowOptions options;
  options.title = "Kelvast intro preview";
  std::string error;
  std::unique_ptr<pc::WindowBackend> window = pc::WindowBackend::open(options, &error);
  if (!window) {
    std::fprintf(stderr, "kelvast-record: %s\n", error.empty() ? "cannot open a window" : error.c_str());
    return 1;
  }
  FrameHookBackend hooked(*window, false);
  bool restart = false;
  hooked.on_frame = [&](pc::Machine& m) {
    if (!restart) apply_change(m, watcher, restart);
  };
  pc::ProgramEnd ended;
  do {
    // Cleared for each round: left set, the hook would never poll again and the loop would never
    // end.
    restart = false;
    pc::Machine m(&hooked);
    ended = pc::run_program(m, main_routine);
  } while (restart);
  window->close();
  return ended.code;
}

}  // namespace record
