// The intro in a desktop window. The text screen first shows what a DOS
// session would have left on it; when the intro ends, the window closes and
// the exit message's row is written to the terminal, in UTF-8. Closed before
// the intro ends, it writes nothing.
//
// Environment (host conveniences, not read by the intro itself):
//   KELVAST_WINDOW_SIZE=WxH  initial window size (e.g. 640x480)
//   KELVAST_STATS=1          on exit, frames shown per second and the video path on stderr
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "intro/main.h"
#include "kelvast/options.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/window.h"

namespace {

constexpr char kUsage[] =
    "usage: intro [--help | --version]\n"
    "The Kelvast intro in a window: a picture and a bouncing scroller until a\n"
    "key is pressed; then its message is printed here. Its speaker tune is\n"
    "empty as shipped (kelvast-record intro --tune plays one).\n"
    "Alt+Enter toggles full screen; closing the window ends it at once.\n"
    "Environment: KELVAST_WINDOW_SIZE=WxH the window size (e.g. 640x480),\n"
    "KELVAST_STATS=1 the frames per second on exit.\n"
    "Exit code: 0 ended by a key or by closing the window, 1 no window could be\n"
    "opened or another program destroyed it or cut its display connection,\n"
    "2 a wrong argument, 128+N after signal N.\n";

// KELVAST_WINDOW_SIZE: unset or empty leaves the default; anything but a
// size in range is reported and leaves the default too.
bool parse_size(const char* s, int& w, int& h) {
  char* end = nullptr;
  const long pw = std::strtol(s, &end, 10);
  if (end == s || (*end != 'x' && *end != 'X')) return false;
  const char* rest = end + 1;
  const long ph = std::strtol(rest, &end, 10);
  if (end == rest || *end != 0 || pw < 64 || ph < 40 || pw > 16384 || ph > 16384) return false;
  w = int(pw);
  h = int(ph);
  return true;
}

void read_window_size(pc::WindowOptions& options) {
  const char* s = std::getenv("KELVAST_WINDOW_SIZE");
  if (s == nullptr || *s == 0 || parse_size(s, options.width, options.height)) return;
  std::fprintf(stderr,
               "intro: KELVAST_WINDOW_SIZE must be WIDTHxHEIGHT, from 64x40 to 16384x16384 (such as 640x480); "
               "using the default size\n");
}

// A reason from the sound library, as printable ASCII on one line.
std::string one_line(const std::string& s) {
  std::string out;
  for (const char c : s.substr(0, 200)) out += (c >= 32 && c < 127) ? c : ' ';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  kelvast::NoOptions none;
  if (auto code = kelvast::parse_command_line(argc, argv, kelvast::Command<kelvast::NoOptions>{"intro", kUsage, {}}, none))
    return *code;
  pc::WindowOptions options;
  options.title = "Kelvast";
  options.window_class = "org.kelvast.intro";  // the desktop entry's name and StartupWMClass
  read_window_size(options);
  const char* stats_env = std::getenv("KELVAST_STATS");
  const bool stats = stats_env != nullptr && std::strcmp(stats_env, "0") != 0;

  std::string err;
  std::unique_ptr<pc::WindowBackend> window = pc::WindowBackend::open(options, &err);
  if (!window) {
    std::fprintf(stderr, "intro: %s\n", err.empty() ? "cannot open a window" : err.c_str());
    return 1;
  }
  if (!window->has_audio()) {
    const std::string why = one_line(window->audio_problem());
    std::fprintf(stderr, "intro: no sound device%s%s%s; playing without sound\n", why.empty() ? "" : " (",
                 why.c_str(), why.empty() ? "" : ")");
  }

  int code = 0;
  std::string message;
  bool text_mode = false;
  const auto started = std::chrono::steady_clock::now();
  {
    pc::Machine m(window.get());
    intro::leave_dos_session(m);
    const pc::ProgramEnd end = pc::run_program(m, intro::intro_main);
    code = end.code;
    // Ended by itself, also after taking Ctrl+Break as its key (the break
    // flag stays set). Closed or stopped early: no message to pass on.
    const bool ended_itself = end.how == pc::ProgramEnd::How::Exit || end.how == pc::ProgramEnd::How::CtrlBreak;
    text_mode = ended_itself && m.vga().text_mode() && m.vga().columns() > 0;
    if (text_mode) message = pc::text_row_utf8(m.vga(), 0);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (stats) {
    const std::uint64_t shown = window->frames_presented() + window->frames_unchanged();
    std::fprintf(stderr, "intro: %llu frames in %.2f s (%.2f per second; %llu presented, %llu unchanged), %s\n",
                 static_cast<unsigned long long>(shown), wall, wall > 0 ? double(shown) / wall : 0.0,
                 static_cast<unsigned long long>(window->frames_presented()),
                 static_cast<unsigned long long>(window->frames_unchanged()), window->video_path());
  }
  window->close();

  if (text_mode) std::printf("%s\n", message.c_str());
  std::fflush(stdout);
  return code;
}
