// pcdemo: runs the platform demo in the terminal it was started from, or in a
// window (--window, --fullscreen).
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "demo.h"
#include "kelvast/cli.h"
#include "pc/host_run.h"

namespace {

constexpr char kUsage[] =
    "usage: pcdemo [--window | --fullscreen]\n"
    "       pcdemo --help | --version\n"
    "Draws a test screen of the virtual PC in this terminal and echoes the key\n"
    "words it receives. Esc ends it with 0, Ctrl+Break (Ctrl+C) with 255.\n"
    "  --window      in a window instead\n"
    "  --fullscreen  in a full-screen window\n"
    "Exit code: as above; 1 when neither terminal nor window can be used, 2 a\n"
    "wrong argument.\n";

int fail(const std::string& why) {
  std::fprintf(stderr, "pcdemo: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool window = false, fullscreen = false;
  for (int i = 1; i < argc; ++i) {
    if (auto code = kelvast::standard_option(argv[i], "pcdemo", kUsage)) return *code;
    if (std::strcmp(argv[i], "--window") == 0) {
      window = true;
      continue;
    }
    if (std::strcmp(argv[i], "--fullscreen") == 0) {
      window = fullscreen = true;
      continue;
    }
    return kelvast::usage_error("pcdemo", std::string("unknown option ") + argv[i]);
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
