// The page's entry: runs intro or appform on a machine with the browser
// backend, then tells the page how the program ended, with the message the
// program left on the text screen (see exit_message).
#include <emscripten.h>

#include <cstring>
#include <string>

#include "appform/main.h"
#include "intro/main.h"
#include "pc/browser.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/render.h"

extern "C" void kv_ended(const char* how, int code, const char* message);

namespace {


const char* how_name(pc::ProgramEnd::How how) {
  switch (how) {
    case pc::ProgramEnd::How::Exit: return "exit";
    case pc::ProgramEnd::How::CtrlBreak: return "break";
    case pc::ProgramEnd::How::PowerOff: return "power-off";
    case pc::ProgramEnd::How::TimeLimit: return "time-limit";
  }
  return "exit";
}

// What the program left as its last words on the text screen: the intro's
// message in the top row; after appform's failed save, the runtime error line
// it wrote last (the row above the cursor, as the line ends with CR LF).
std::string exit_message(const pc::Machine& m, bool intro, int code) {
  if (intro) return pc::text_row_utf8(m.vga(), 0);
  pc::TextSnapshot snap;
  if (code == 0 || !pc::text_snapshot(m, snap)) return "";
  return pc::text_row_utf8(m.vga(), snap.cursor_row > 0 ? snap.cursor_row - 1 : 0);
}

pc::Machine* g_machine = nullptr;  // the machine while a program runs

}  // namespace

// For tests: the text screen as UTF-8 lines ("" outside text modes and when no
// program runs). Called by the page while the machine waits.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_screen_text() {
  static std::string text;
  text.clear();
  if (g_machine == nullptr) return "";
  const pc::VgaState& vga = g_machine->vga();
  if (!vga.text_mode() || vga.columns() == 0) return "";
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < vga.columns(); ++col) {
      char buf[4];
      text.append(buf, pc::cp437_to_utf8(vga.vram[4 * std::size_t(row * vga.columns() + col)], buf));
    }
    text += '\n';
  }
  return text.c_str();
}

// program: "intro" or "appform"; stop_seconds: the test hook's stop time (0: none).
extern "C" EMSCRIPTEN_KEEPALIVE int web_run(const char* program, double stop_seconds) {
  const bool intro = std::strcmp(program, "appform") != 0;
  pc::BrowserOptions options;
  if (stop_seconds > 0 && stop_seconds < 1e6) options.stop_at = pc::Clock(stop_seconds * double(pc::kPitHz) + 0.5);
  options.tap_is_key = intro;
  pc::BrowserBackend backend(options);
  pc::Machine m(&backend);
  m.set_dos_directory(options.dos_directory);
  g_machine = &m;
  if (intro) intro::leave_dos_session(m);
  const pc::ProgramEnd end = pc::run_program(m, intro ? intro::intro_main : appform::AppformMain);
  g_machine = nullptr;
  backend.finish(m);
  const std::string message = end.how == pc::ProgramEnd::How::Exit ? exit_message(m, intro, end.code) : "";
  kv_ended(how_name(end.how), end.code, message.c_str());
  return end.code;
}

int main() { return 0; }
