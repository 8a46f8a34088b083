// The appform executable: picks where the machine is shown (the terminal it
// was started from, else a window when a display is available), runs the
// program on it and gives the terminal back with the last screen visible.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "appform/main.h"
#include "kelvast/cli.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/terminal.h"
#ifdef KELVAST_HAVE_SDL
#include "pc/window.h"
#endif

namespace {

constexpr char kUsage[] =
    "usage: appform [--help | --version]\n"
    "The Kelvast application form, in this terminal (at least 80x25), or in a\n"
    "window when there is no terminal but a display. After the title, the arrow\n"
    "keys (or 2/4/6/8, H/K/M/P) choose a form and Enter opens it; answer each\n"
    "question with Enter, save with Y and an abbreviation: the answers go to\n"
    "ABBREVIATION.APP in the current directory. Item 5 quits. Ctrl+C acts as\n"
    "Ctrl+Break.\n"
    "Environment: TERM and COLORTERM choose the colours; DISPLAY or\n"
    "WAYLAND_DISPLAY the window when there is no terminal.\n"
    "Exit code: 0 quit, 255 Ctrl+Break, the DOS error number after a failed\n"
    "save (3 missing directory, 5 access denied, 101 disk full), 1 when neither\n"
    "terminal nor window can be used, 2 a wrong argument, 128+N after signal N.\n";

#ifdef KELVAST_HAVE_SDL
bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}
#endif

int Fail(const std::string& why) {
  std::fprintf(stderr, "appform: %s\n", why.c_str());
  return 1;
}

#ifdef KELVAST_HAVE_SDL
int RunInWindow() {
  std::string err;
  pc::WindowOptions options;
  options.title = "appform";
  options.window_class = "org.kelvast.appform";
  std::unique_ptr<pc::WindowBackend> window = pc::WindowBackend::open(options, &err);
  if (!window) return Fail(err);
  int code = 0;
  {
    pc::Machine m(window.get());
    code = pc::run_program(m, appform::AppformMain).code;
  }
  window->close();
  return code;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (auto code = kelvast::no_arguments(argc, argv, "appform", kUsage)) return *code;
  std::string err;
  if (pc::is_terminal(STDIN_FILENO) && pc::is_terminal(STDOUT_FILENO)) {
    std::unique_ptr<pc::TerminalBackend> terminal = pc::TerminalBackend::open(STDIN_FILENO, STDOUT_FILENO, &err);
    if (!terminal) {
#ifdef KELVAST_HAVE_SDL
      // A terminal that cannot show the screen (TERM unset, dumb): a window
      // where there is a display.
      if (DisplayAvailable()) {
        std::fprintf(stderr, "appform: %s; showing a window instead\n", err.c_str());
        return RunInWindow();
      }
#endif
      return Fail(err);
    }
    int code = 0;
    {
      pc::Machine m(terminal.get());
      code = pc::run_program(m, appform::AppformMain).code;
      // The program may end right after drawing; show its last screen.
      pc::TextSnapshot snap;
      terminal->present(pc::text_snapshot(m, snap) ? &snap : nullptr);
    }
    terminal->close();
    return code;
  }
#ifdef KELVAST_HAVE_SDL
  if (DisplayAvailable()) return RunInWindow();
#endif
  return Fail("needs a terminal on standard input and output, or a display for a window");
}
