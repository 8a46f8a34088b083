// pcdemo: runs the platform demo in the terminal it was started from.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "demo.h"
#include "kelvast/cli.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/terminal.h"
#ifdef KELVAST_HAVE_SDL
#include "pc/window.h"
#endif

namespace {

constexpr char kUsage[] =
#ifdef KELVAST_HAVE_SDL
    "usage: pcdemo [--window | --fullscreen]\n"
#else
    "usage: pcdemo\n"
#endif
    "       pcdemo --help | --version\n"
    "Draws a test screen of the virtual PC in this terminal and echoes the key\n"
    "words it receives. Esc ends it with 0, Ctrl+Break (Ctrl+C) with 255.\n"
#ifdef KELVAST_HAVE_SDL
    "  --window      in a window instead\n"
    "  --fullscreen  in a full-screen window\n"
#endif
    "Exit code: as above; 1 when neither terminal nor window can be used, 2 a\n"
    "wrong argument.\n";

int fail(const std::string& why) {
  std::fprintf(stderr, "pcdemo: %s\n", why.c_str());
  return 1;
}

int run_in_terminal() {
  std::string err;
  auto terminal = pc::TerminalBackend::open(STDIN_FILENO, STDOUT_FILENO, &err);
  if (!terminal) return fail(err == "not a terminal" ? "needs a terminal on standard input and output" : err);
  int code = 0;
  {
    pc::Machine m(terminal.get());
    code = pc::run_program(m, pcdemo::demo_main).code;
    pc::TextSnapshot snap;
    terminal->present(pc::text_snapshot(m, snap) ? &snap : nullptr);
  }
  terminal->close();
  return code;
}

#ifdef KELVAST_HAVE_SDL
int run_in_window(bool fullscreen) {
  pc::WindowOptions options;
  options.title = "Kelvast platform demo";
  options.fullscreen = fullscreen;
  std::string err;
  auto window = pc::WindowBackend::open(options, &err);
  if (!window) return fail(err);
  int code = 0;
  {
    pc::Machine m(window.get());
    code = pc::run_program(m, pcdemo::demo_main).code;
  }
  window->close();
  return code;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  bool window = false, fullscreen = false;
  for (int i = 1; i < argc; ++i) {
    if (auto code = kelvast::standard_option(argv[i], "pcdemo", kUsage)) return *code;
#ifdef KELVAST_HAVE_SDL
    if (std::strcmp(argv[i], "--window") == 0) {
      window = true;
      continue;
    }
    if (std::strcmp(argv[i], "--fullscreen") == 0) {
      window = fullscreen = true;
      continue;
    }
#endif
    return kelvast::usage_error("pcdemo", std::string("unknown option ") + argv[i]);
  }
#ifdef KELVAST_HAVE_SDL
  if (window) return run_in_window(fullscreen);
#else
  (void)window;
  (void)fullscreen;
#endif
  return run_in_terminal();
}
