// pcdemo: runs the platform demo in the terminal it was started from, or in a
// window (--window, --fullscreen).
#include <cstdio>
#include <optional>
#include <string>

#include "demo.h"
#include "kelvast/options.h"
#include "pc/host_run.h"

namespace {

struct Args {
  bool window = false, fullscreen = false;
};

constexpr kelvast::Option<Args> kOptions[] = {
    {"--window", "", "in a window instead", kelvast::set_flag<&Args::window>},
    {"--fullscreen", "", "in a full-screen window",
     [](Args& a, std::string_view) -> kelvast::Why {
       // Both are set because main picks the display by window alone; fullscreen by itself would
       // still run in the terminal.
       a.window = a.fullscreen = true;
       return {};
     }},
};
static_assert(kelvast::well_formed(kOptions));

constexpr kelvast::Command<Args> kCommand{
    "pcdemo",
    "usage: pcdemo [--window | --fullscreen]\n"
    "       pcdemo --help | --version\n"
    "Draws a test screen of the virtual PC in this terminal and echoes the key\n"
    "words it receives. Esc ends it with 0, Ctrl+Break (Ctrl+C) with 255.\n",
    kOptions,
    "Exit code: as above; 1 when neither terminal nor window can be used, 2 a\n"
    "wrong argument.\n"};

int fail(const std::string& why) {
  std::fprintf(stderr, "pcdemo: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  // A value means the program ends here with that exit code, before a display is opened; without
  // one the run goes on with args.
  if (auto code = kelvast::parse_command_line(argc, argv, kCommand, args)) return *code;
  pc::WindowOptions options;
  options.title = "Kelvast platform demo";
  options.fullscreen = args.fullscreen;
  std::string why;
  // Empty when the demo could not be run: why then holds the reason, and fail prints it and gives
  // exit code 1. Otherwise the exit code is 0 after Esc, 255 after a break.
  const std::optional<pc::ProgramEnd> end =
      pc::run_on_host(args.window ? pc::Display::Window : pc::Display::Terminal, options, pcdemo::demo_main, &why);
  if (!end) return fail(why);
  return end->code;
}
