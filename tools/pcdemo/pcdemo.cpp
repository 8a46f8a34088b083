// pcdemo: runs the platform demo in the terminal it was started from.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "demo.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/terminal.h"

namespace {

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
    code = pc::run_program(m, pcdemo::demo_main);
    pc::TextSnapshot snap;
    terminal->present(pc::text_snapshot(m, snap) ? &snap : nullptr);
  }
  terminal->close();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Other backends add their options here (a window, say).
    return fail(std::string("unknown option ") + argv[i]);
  }
  return run_in_terminal();
}
