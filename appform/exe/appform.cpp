// The appform executable: picks where the machine is shown (the terminal it
// was started from, else a window when a display is available), runs the
// program on it and gives the terminal back with the last screen visible.
#include <cstdio>
#include <optional>
#include <string>

#include "appform/main.h"
#include "board.h"
#include "boards.h"
#include "kelvast/options.h"
#include "pc/host_run.h"

namespace {

// Turns the command line into one of two runs of the same program, AppformMain: a board call
// handed whole to RunBoardCall, or a local run in a terminal or window. The option table fills one
// Args, and main then decides from its contents, not from the order in which options were typed. A
// --boards file is loaded before either run starts, so both see its list and a bad file stops them
// early. What main returns is the process's exit code on every path.
struct Args {
  appform_exe::BoardArgs board;
  bool window = false;  // --window
  std::string boards;   // --boards FILE
};

// "--idle"-style whole seconds from `lo` to `hi`.
kelvast::Why Seconds(std::string_view name, std::string_view text, long lo, long hi, long& out) {
  // An empty Why means the value was accepted; a filled one is the message for the user. With
  // --idle 5 the range is 10 to 86400, so the text reads "--idle takes a whole number of seconds
  // from 10 to 86400".
  if (kelvast::whole_number(text, lo, hi, out)) return {};
  return std::string(name) + " takes a whole number of seconds from " + std::to_string(lo) + " to " +
         std::to_string(hi);
}

// A whole number from `lo` to `hi`.
kelvast::Why Count(std::string_view name, std::string_view text, long lo, long hi, long& out) {
  // Same contract as Seconds, for plain counts: --max-calls 0 is refused because its range starts
  // at 1, so no one can type the 0 that RunBoardCall treats as no limit.
  if (kelvast::whole_number(text, lo, hi, out)) return {};
  return std::string(name) + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Each row pairs an option with the function that stores its value in Args. Rows that name two
// members reach through Args::board into BoardArgs, and those are the ones that can make main
// choose a board call. The numeric rows go through Seconds or Count, so their ranges are enforced
// before RunBoardCall sees them.
constexpr kelvast::Option<Args> kOptions[] = {
    {"--window", "", "a window of its own (the text screen exactly, 80x25), even when started from a terminal",
     kelvast::set_flag<&Args::window>},
    {"--boards", "FILE",
     "the boards the closing screen lists, from a settings file (kelvast-boards(5)) in place of the built-in ones",
     kelvast::store<&Args::boards>},
    kelvast::heading<Args>("On a board:"),
    {"--door", "DROPFILE",
     "as a door: DROPFILE is the DOOR32.SYS, DOOR.SYS or DORINFOn.DEF the board's software wrote (the caller's "
     "connection, time left and emulation); a local call, or one on a serial port, is on standard input and output",
     kelvast::store<&Args::board, &appform_exe::BoardArgs::door_file>},
    {"--stdio", "", "with --door: the caller is on standard input and output whatever the drop file says",
     kelvast::set_flag<&Args::board, &appform_exe::BoardArgs::stdio>},
    {"--telnet", "", "one telnet call on standard input and output (inetd, systemd)",
     kelvast::set_flag<&Args::board, &appform_exe::BoardArgs::telnet>},
    {"--dir", "DIR",
     "the DOS directory the applications are saved in (default: the current directory); an existing file is kept "
     "and the new one saved as NAME-2.APP, ...",
     kelvast::store<&Args::board, &appform_exe::BoardArgs::dir>},
    {"--idle", "SECONDS", "end a call after this long without a key (300)",
     [](Args& a, std::string_view v) { return Seconds("--idle", v, 10, 86400, a.board.idle); }},
    {"--max-calls", "N",
     "at most N calls at once: a caller past them is told the lines are busy; counted with lock files in --run-dir",
     [](Args& a, std::string_view v) { return Count("--max-calls", v, 1, 10000, a.board.max_calls); }},
    {"--run-dir", "DIR", "where --max-calls keeps its lock files (/run/appform); not the DOS directory",
     kelvast::store<&Args::board, &appform_exe::BoardArgs::run_dir>},
    {"--max-files", "N",
     "once the DOS directory holds N files (1000), callers are told the board takes no more applications today",
     [](Args& a, std::string_view v) { return Count("--max-files", v, 1, 1000000, a.board.max_files); }},
    {"--max-bytes", "N", "likewise once its files hold N bytes (16777216)",
     [](Args& a, std::string_view v) { return Count("--max-bytes", v, 1, 1L << 40, a.board.max_bytes); }},
    {"--time-limit", "SECONDS",
     "end a call after this long (telnet: 3600; door: at most the time left the drop file gives)",
     [](Args& a, std::string_view v) { return Seconds("--time-limit", v, 1, 86400, a.board.time_limit); }},
};
// Checked at compile time, so a malformed row stops the build instead of showing up when a user
// types the option.
static_assert(kelvast::well_formed(kOptions));

constexpr kelvast::Command<Args> kCommand{
    "appform",
    "usage: appform [--window] [--boards FILE] | --help | --version\n"
    "       appform --door DROPFILE [--stdio] | --telnet [--dir DIR]\n"
    "               [--idle SECONDS] [--time-limit SECONDS] [--max-calls N\n"
    "               [--run-dir DIR]] [--max-files N] [--max-bytes N]\n"
    "               [--boards FILE]\n"
    "The Kelvast application form, in this terminal (at least 80x25), or in a\n"
    "window when there is no terminal but a display. After the title, the arrow\n"
    "keys (or 2/4/6/8, H/K/M/P) choose a form and Enter opens it; answer each\n"
    "question with Enter, save with Y and an abbreviation: the answers go to\n"
    "ABBREVIATION.APP in the current directory. Item 5 quits. Ctrl+C acts as\n"
    "Ctrl+Break.\n",
    kOptions,
    "  One line per call goes to standard error: peer, start, end, how it\n"
    "  ended, files saved.\n"
    "Environment: TERM and COLORTERM describe the terminal and its colours\n"
    "(TERM unset or dumb: a window where there is a display), LC_ALL, LC_CTYPE\n"
    "or LANG its character set; DISPLAY or WAYLAND_DISPLAY the window.\n"
    "Exit code: 0 quit, 255 Ctrl+Break, the DOS error number after a failed\n"
    "save (3 missing directory, 5 access denied, 101 disk full), 1 when neither\n"
    "terminal nor window can be used, 2 a wrong argument, 128+N after signal N.\n"};

}  // namespace

int main(int argc, char** argv) {
  Args args;
  // A value here means the run is already over, and it is the exit code; without one, args is
  // filled and main goes on.
  if (auto code = kelvast::parse_command_line(argc, argv, kCommand, args)) return *code;
  // Any board option that changes a default counts, not just --door and --telnet. With --stdio
  // alone this is true, and RunBoardCall then answers that a board call needs --door or --telnet.
  const bool board_call = args.board != appform_exe::BoardArgs{};
  if (board_call && args.window) return kelvast::usage_error("appform", "--window is not for a board call");
  std::string why;
  // Without --boards the load is skipped and why stays empty.
  if (!args.boards.empty() && !appform_exe::LoadBoards(args.boards, why)) {
    // On a board the failure goes through RefuseCall, since a telnet caller sees only the
    // connection and would otherwise be cut off without a word.
    if (board_call) return appform_exe::RefuseCall(args.board, why);
    std::fprintf(stderr, "appform: %s\n", why.c_str());
    return 1;
  }
  // Board calls leave here, so the window options below affect local runs only.
  if (board_call) return appform_exe::RunBoardCall(args.board);
  pc::WindowOptions options;
  options.title = "appform";
  options.window_class = "org.kelvast.appform";
  options.hold_last_screen = true;  // the closing screen stays, as in a terminal
  // An empty result means the program had nowhere to run, with the reason in why; otherwise it
  // tells how the program ended. --window skips the terminal attempt altogether.
  const std::optional<pc::ProgramEnd> end =
      args.window ? pc::run_on_host(pc::Display::Window, options, appform::AppformMain, &why)
                  : pc::run_on_terminal_or_window("appform", options, appform::AppformMain, &why);
  if (!end) {
    std::fprintf(stderr, "appform: %s\n", why.c_str());
    return 1;
  }
  // The program's own exit code is passed on, such as 255 after Ctrl+Break or the DOS error number
  // given to RunError.
  return end->code;
}
