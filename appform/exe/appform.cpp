// The appform executable: picks where the machine is shown (the terminal it
// was started from, else a window when a display is available), runs the
// program on it and gives the terminal back with the last screen visible.
#include <cstdio>
#include <optional>
#include <string>

#include "appform/main.h"
#include "board.h"
#include "kelvast/cli.h"
#include "pc/host_run.h"

namespace {

constexpr char kUsage[] =
    "usage: appform [--help | --version]\n"
    "       appform --door DROPFILE | --telnet [--dir DIR] [--idle SECONDS]\n"
    "               [--time-limit SECONDS]\n"
    "The Kelvast application form, in this terminal (at least 80x25), or in a\n"
    "window when there is no terminal but a display. After the title, the arrow\n"
    "keys (or 2/4/6/8, H/K/M/P) choose a form and Enter opens it; answer each\n"
    "question with Enter, save with Y and an abbreviation: the answers go to\n"
    "ABBREVIATION.APP in the current directory. Item 5 quits. Ctrl+C acts as\n"
    "Ctrl+Break.\n"
    "Environment: TERM and COLORTERM describe the terminal and its colours\n"
    "(TERM unset or dumb: a window where there is a display), LC_ALL, LC_CTYPE\n"
    "or LANG its character set; DISPLAY or WAYLAND_DISPLAY the window.\n"
    "Exit code: 0 quit, 255 Ctrl+Break, the DOS error number after a failed\n"
    "save (3 missing directory, 5 access denied, 101 disk full), 1 when neither\n"
    "terminal nor window can be used, 2 a wrong argument, 128+N after signal N.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = std::string(kUsage) + appform_exe::kBoardUsage;
  if (argc >= 2) {
    if (auto code = kelvast::standard_option(argv[1], "appform", usage.c_str())) return *code;
  }
  if (appform_exe::IsBoardCall(argc, argv)) return appform_exe::RunBoardCall(argc, argv);
  if (auto code = kelvast::no_arguments(argc, argv, "appform", usage.c_str())) return *code;
  pc::WindowOptions options;
  options.title = "appform";
  options.window_class = "org.kelvast.appform";
  std::string why;
  const std::optional<pc::ProgramEnd> end =
      pc::run_on_terminal_or_window("appform", options, appform::AppformMain, &why);
  if (!end) {
    std::fprintf(stderr, "appform: %s\n", why.c_str());
    return 1;
  }
  return end->code;
}
