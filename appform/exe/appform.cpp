// The appform executable: picks where the machine is shown (the terminal it
// was started from, else a window when a display is available), runs the
// program on it and gives the terminal back with the last screen visible.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "appform/main.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/terminal.h"
#ifdef KELVAST_HAVE_SDL
#include "pc/window.h"
#endif

namespace {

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

}  // namespace

int main() {
  std::string err;
  if (pc::is_terminal(STDIN_FILENO) && pc::is_terminal(STDOUT_FILENO)) {
    std::unique_ptr<pc::TerminalBackend> terminal = pc::TerminalBackend::open(STDIN_FILENO, STDOUT_FILENO, &err);
    if (!terminal) return Fail(err);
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
  if (DisplayAvailable()) {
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
  return Fail("needs a terminal on standard input and output, or a display for a window");
}
