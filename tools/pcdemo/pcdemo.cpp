// pcdemo: runs the platform demo in the terminal it was started from, or in a
// window (--window, --fullscreen).
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "demo.h"
#include "pc/host_run.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "pcdemo: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool window = false, fullscreen = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0) {
      window = true;
      continue;
    }
    if (std::strcmp(argv[i], "--fullscreen") == 0) {
      window = fullscreen = true;
      continue;
    }
    return fail(std::string("unknown option ") + argv[i]);
  }
  pc::WindowOptions options;
  options.title = "Kelvast platform demo";
  options.fullscreen = fullscreen;
  std::string why;
  const std::optional<pc::ProgramEnd> end =
      pc::run_on_host(window ? pc::Display::Window : pc::Display::Terminal, options, pcdemo::demo_main, &why);
  if (!end) return fail(why);
  return end->code;
}
