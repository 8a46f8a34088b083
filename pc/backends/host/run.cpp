// Running a program on the host's terminal or in a window (see pc/host_run.h).
#include "pc/host_run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "pc/render.h"
#include "pc/terminal.h"

namespace pc {

bool display_available() { return display_names().any(); }

std::optional<Display> choose_display(std::string* why) {
  if (is_terminal(STDIN_FILENO) && is_terminal(STDOUT_FILENO)) return Display::Terminal;
  if (display_available()) return Display::Window;
  if (why) *why = "needs a terminal on standard input and output, or a display for a window";
  return std::nullopt;
}

std::optional<ProgramEnd> run_on_host(Display display, const WindowOptions& window_options,
                                      int (*main_routine)(Machine&), std::string* why) {
  std::string err;
  if (display == Display::Terminal) {
    std::unique_ptr<TerminalBackend> terminal = TerminalBackend::open(STDIN_FILENO, STDOUT_FILENO, &err);
    if (!terminal) {
      if (why) *why = err == "not a terminal" ? "needs a terminal on standard input and output" : err;
      return std::nullopt;
    }
    ProgramEnd end;
    {
      Machine m(terminal.get());
      end = run_program(m, main_routine);
      // The program may end right after drawing; show its last screen.
      TextSnapshot snap;
      terminal->present(text_snapshot(m, snap) ? &snap : nullptr);
    }
    terminal->close();
    return end;
  }
  std::unique_ptr<WindowBackend> window = WindowBackend::open(window_options, &err);
  if (!window) {
    if (why) *why = err;
    return std::nullopt;
  }
  ProgramEnd end;
  {
    Machine m(window.get());
    end = run_program(m, main_routine);
    // As a terminal keeps the program's last screen once it has ended (not
    // once the host ended it), the window does until the user lets it go.
    const bool by_itself = end.how == ProgramEnd::How::Exit || end.how == ProgramEnd::How::CtrlBreak;
    if (window_options.hold_last_screen && by_itself) {
      if (const int code = window->hold_last_screen(m)) end = {ProgramEnd::How::PowerOff, code};
    }
  }
  window->close();
  return end;
}

std::optional<ProgramEnd> run_on_terminal_or_window(const char* name, const WindowOptions& window,
                                                    int (*main_routine)(Machine&), std::string* why) {
  std::string err;
  const std::optional<Display> display = choose_display(&err);
  if (!display) {
    if (why) *why = err;
    return std::nullopt;
  }
  std::optional<ProgramEnd> end = run_on_host(*display, window, main_routine, &err);
  if (!end && *display == Display::Terminal && display_available()) {
    std::fprintf(stderr, "%s: %s; showing a window instead\n", name, err.c_str());
    end = run_on_host(Display::Window, window, main_routine, &err);
  }
  if (!end && why) *why = err;
  return end;
}

}  // namespace pc
