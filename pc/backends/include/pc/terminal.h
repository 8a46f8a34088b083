// The terminal backend: the text screen drawn into the terminal the program
// was started from, in its colours and code page 437 glyphs (as UTF-8),
// redrawn by difference; terminal keys decoded into BIOS key words.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/host_input.h"
#include "pc/machine.h"
#include "pc/render.h"

namespace pc {

// True when `fd` is a terminal.
bool is_terminal(int fd);

namespace term {

class SessionLoop;

// How many colours the terminal shows, and how they are asked for.
enum class ColourDepth : std::uint8_t {
  Ansi8,     // SGR 30-37/40-47; bright foreground through bold
  Ansi16,    // SGR 30-37, 90-97 and 40-47, 100-107
  Xterm256,  // SGR 38;5;n: the 6x6x6 cube and the grey ramp (16-255)
  Direct,    // SGR 38;2;r;g;b: exact
};

// The terminal colour for 0x00RRGGBB: the RGB itself (Direct), an index
// 16-255 (Xterm256) or an ANSI colour 0-15 (Ansi8, Ansi16).
std::uint32_t colour_code(ColourDepth depth, std::uint32_t rgb);
// Nearest entry of the xterm cube and grey ramp (16-255).
int nearest_xterm256(std::uint32_t rgb);
// Nearest of the 16 standard VGA text colours, as an ANSI colour number 0-15
// (ANSI orders red, green, blue where the VGA orders blue, green, red).
int nearest_ansi16(std::uint32_t rgb);

// One terminal cell as it is to be shown: the code page 437 byte whose glyph
// appears and the terminal colours of foreground and background.
struct Cell {
  std::uint8_t ch = 32;
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  bool operator==(const Cell&) const = default;
};

// What the terminal is to show.
struct Screen {
  int columns = 0;  // 0: nothing drawn yet
  int rows = 0;
  Cell cells[80 * 25];
  int cursor_col = 0, cursor_row = 0;
  bool cursor_visible = false;
};

// The terminal picture of a text snapshot: colours through `depth`, blinking
// characters blank while `blink_visible` is false (when the snapshot says
// attribute bit 7 blinks), a blanked screen black with no cursor.
void compose(const TextSnapshot& snap, ColourDepth depth, bool blink_visible, Screen& out);
// True when some cell of the snapshot blinks (so the picture changes with time).
bool has_blinking_cells(const TextSnapshot& snap);

// A bounded output buffer: appends past the capacity are dropped and counted
// as overflow, never written out of bounds.
class OutBuf {
 public:
  OutBuf(char* data, std::size_t capacity) : data_(data), cap_(capacity) {}
  void put(char c) {
    if (len_ < cap_) data_[len_++] = c; else overflow_ = true;
  }
  void put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(s[i]);
  }
  void put(const char* s);
  void put_number(unsigned v);
  const char* data() const { return data_; }
  std::size_t size() const { return len_; }
  bool overflow() const { return overflow_; }
  void clear() { len_ = 0; overflow_ = false; }

 private:
  char* data_;
  std::size_t cap_;
  std::size_t len_ = 0;
  bool overflow_ = false;
};

// What the writer knows of the terminal's state: cursor position (-1 where
// unknown), current colours, bold (Ansi8 only), cursor visibility and
// whether the alternate character set is selected.
struct Pen {
  int row = -1, col = -1;
  bool colours_known = false;
  std::uint32_t fg = 0, bg = 0;
  bool bold = false;
  bool blink = false;  // board terminals: the blink attribute (iCE: bright background)
  int cursor_shown = -1;  // -1 unknown, 0 hidden, 1 shown
  int acs = -1;           // -1 unknown, 0 normal set, 1 alternate set
};

// How a code page 437 glyph is sent where the terminal's character set is not
// UTF-8: bytes of the locale's own set, or a character of the alternate
// (line drawing) set, or an ASCII stand-in.
struct Glyph {
  char bytes[4] = {' ', 0, 0, 0};
  std::uint8_t length = 1;
  bool alternate = false;  // bytes[0] is sent with the alternate set selected
  bool solid = false;      // a full block: a blank in its colour where that can be a background
};

// The glyphs of all 256 bytes for the character set `codeset` (as the
// locale names it, e.g. "ANSI_X3.4-1968", "ISO-8859-1"), with the terminal's
// alternate set mapping `acsc` (terminfo's pairs; empty: none). Each glyph is
// the locale's own character where it has one, else the alternate set's,
// else an ASCII stand-in; the full block is a blank in its colour wherever
// the terminal has that colour for backgrounds.
void glyphs_for(const char* codeset, const std::string& acsc, Glyph out[256]);

// The sequences the writer uses that terminfo may spell differently.
struct Dialect {
  ColourDepth depth = ColourDepth::Ansi16;
  const char* show_cursor = "\x1b[?25h";
  const char* hide_cursor = "\x1b[?25l";
  // Save and restore of the cursor position and colours; null or empty where
  // the terminal has none.
  const char* save_position = "\x1b" "7";
  const char* restore_position = "\x1b" "8";
  // Null: glyphs go out as UTF-8. Else the glyph of each byte, with the
  // sequences that select and leave the alternate set.
  const Glyph* glyphs = nullptr;
  const char* alternate_on = "";
  const char* alternate_off = "";
  // A board terminal (ANSI as board callers' programs know it), with depth
  // Ansi8: colours by SGR 0, 1, 5, 30-37 and 40-47 only (attributes are
  // turned off by SGR 0 alone); a bright background through the blink
  // attribute where `ice_colours`, else its plain colour. The cursor may go
  // to the next line at once after the last column, so it is moved
  // absolutely from there, and the bottom right cell is never written (it
  // would scroll the screen).
  bool bbs = false;
  bool ice_colours = false;
};

// Writes what turns the terminal from `prev` into `next` (both drawn at the
// top left): only changed cells, with the cheapest cursor moves, colour
// changes only where the colour changes, and the cursor placed last (by a
// move, or by restoring it where it stays and that is cheaper). With
// `prev` null, or of other dimensions, or when more than half of the cells
// change (a new picture: some terminals leave traces of glyphs drawn over in
// place), the terminal is cleared and every cell written. The cell in the last column is never followed by a printed
// character without an explicit move first, so the line wrap is never used.
void write_screen(const Screen* prev, const Screen& next, const Dialect& dialect, Pen& pen, OutBuf& out);


}  // namespace term

// The terminal itself, without a machine: opening it takes over the terminal
// (raw mode, keypad transmit, no auto margin); close() or destruction gives it
// back with the last screen left visible and the cursor on the line below it.
// Crash signals restore it too, and host signals become host input (see
// pc/host_signals.h). One session is open at a time.
class TerminalSession {
 public:

  // Null (and a one-line reason in *err) when either fd is not a terminal or
  // the terminal cannot be set up.
  static std::unique_ptr<TerminalSession> open(int in_fd, int out_fd, std::string* err);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Gives the terminal back (idempotent).
  void close();
  bool is_open() const;
  term::ColourDepth depth() const;

  // Shows `snap` now (null: the machine is not in a text mode), by difference
  // from what is shown, unless the terminal is too small for it.
  void present(const TextSnapshot* snap);
  // Waits up to `timeout_ms` (0: only looks) for keys and host signals and
  // hands them to `in`; true when something was handed on.
  bool pump(HostInput& in, int timeout_ms);

  // Hands on what has arrived, never sleeping; true when anything was.
  bool service(HostInput& in);
  // The presenter, key feed and loop the backend's frame and wait run on.
  term::SessionLoop& loop();

  struct State;

 private:
  explicit TerminalSession(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The backend: shows the machine's text screen in the session at most ~35
// times a second, only when it changed, and keeps virtual time level with
// the wall clock by sleeping in the session.
class TerminalBackend : public Backend {
 public:
  static std::unique_ptr<TerminalBackend> open(int in_fd, int out_fd, std::string* err);
  ~TerminalBackend() override;

  void close() { session_->close(); }
  TerminalSession& session() { return *session_; }
  // Shows `snap` now, past the rate limit (the last screen before the end).
  void present(const TextSnapshot* snap) { session_->present(snap); }

  bool realtime() const override { return true; }
  bool sleeps_while_idle() const override { return true; }
  void frame(Machine& m) override;
  void mode_changed(Machine& m) override;
  void wait(Machine& m, Clock until) override;

 private:
  explicit TerminalBackend(std::unique_ptr<TerminalSession> s) : session_(std::move(s)) {}
  std::unique_ptr<TerminalSession> session_;
};

}  // namespace pc
