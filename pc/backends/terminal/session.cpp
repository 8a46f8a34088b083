// The terminal session: raw mode, terminfo capabilities, key decoding through
// our key reader, redraws by difference, and giving the terminal back on every way
// out (normal end, host signals, crash signals, a stop; the signals are taken by
// pc/host_signals.h, with this file's give-back and take-again as its hooks).
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/host_signals.h"
#include "pc/terminal.h"
#include "pc/term_session.h"
#include "pc/terminal_keys.h"
#include "terminfo.h"

namespace pc {

bool is_terminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

namespace {

using term::SteadyClock;

constexpr std::chrono::milliseconds kEscWait{25};  // Esc alone is Esc after this long

// What the give-back and take-again hooks need, kept where an async signal
// handler can reach it (the signals themselves are taken in
// pc/host_signals.h). Only one terminal backend is open at a time.
struct SignalState {
  volatile sig_atomic_t active = 0;
  int in_fd = -1, out_fd = -1;
  struct termios saved {};
  struct termios raw {};
  // The bytes that take the terminal again after a stop.
  char take[128] = {};
  volatile sig_atomic_t take_len = 0;
  // The bytes that give the terminal back, twice so one can be rebuilt while
  // a handler may read the other.
  char restore[2][256] = {};
  volatile sig_atomic_t restore_len[2] = {0, 0};
  volatile sig_atomic_t restore_which = 0;
};
SignalState g_sig;

// The character set of the locale the environment names for characters
// (LC_ALL, LC_CTYPE, LANG), without changing the program's own locale. A
// locale that is not installed counts by the set its name gives.
std::string locale_codeset() {
  const char* name = "";
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != 0) {
      name = v;
      break;
    }
  }
  if (locale_t loc = ::newlocale(LC_CTYPE_MASK, name, locale_t(0)); loc != locale_t(0)) {
    std::string set = ::nl_langinfo_l(CODESET, loc);
    ::freelocale(loc);
    return set;
  }
  std::string n = name;
  const std::size_t dot = n.find('.');
  if (dot == std::string::npos) return "ANSI_X3.4-1968";
  return n.substr(dot + 1, n.find('@', dot) == std::string::npos ? std::string::npos : n.find('@', dot) - dot - 1);
}

bool is_utf8(std::string set) {
  std::string plain;
  for (char c : set)
    if (c != '-' && c != '_') plain += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return plain == "UTF8";
}

// Async-signal-safe: writes the prepared bytes and restores the terminal modes.
void give_back_now() {
  if (!g_sig.active) return;
  int w = g_sig.restore_which;
  ssize_t r = ::write(g_sig.out_fd, g_sig.restore[w], std::size_t(g_sig.restore_len[w]));
  (void)r;
  ::tcsetattr(g_sig.in_fd, TCSANOW, &g_sig.saved);
}

// Async-signal-safe: raw mode and the terminal's modes of ours again.
void take_again_now() {
  if (!g_sig.active) return;
  ::tcsetattr(g_sig.in_fd, TCSANOW, &g_sig.raw);
  ssize_t r = ::write(g_sig.out_fd, g_sig.take, std::size_t(g_sig.take_len));
  (void)r;
}

}  // namespace

struct TerminalSession::State final : term::Transport {
  int in_fd = -1, out_fd = -1;
  struct termios saved {};
  bool open = false;
  bool output_broken = false;

  std::string show_cursor, hide_cursor, no_margins, margins, keypad_on, keypad_off, reset, save_position,
      restore_position, acs_enable, acs_on, acs_off, cursor_underline, cursor_shape_reset;
  std::vector<term::Glyph> glyphs;  // empty: UTF-8

  // The presenter, the key feed and the loop, once the capabilities are known.
  std::optional<term::SessionLoop> loop;

  int term_cols = 0, term_rows = 0;
  int drawn_rows = 0;
  bool in_fd_dead = false;
  bool input_ended = false;  // the terminal's input reached its end

  void write_all(const char* p, std::size_t n) {
    while (n > 0 && !output_broken) {
      ssize_t w = ::write(out_fd, p, n);
      if (w > 0) {
        p += w;
        n -= std::size_t(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        struct pollfd pfd{out_fd, POLLOUT, 0};
        ::poll(&pfd, 1, 100);
      } else {
        output_broken = true;  // hung up: nothing more can be shown
      }
    }
  }
  void write_all(const std::string& s) { write_all(s.data(), s.size()); }

  // Rebuilds the bytes that give the terminal back: modes restored, colours
  // reset, cursor shown and on the line below the drawn rows.
  void prepare_restore() {
    std::string r = "\x18";  // cancels a sequence cut short by a crash
    r += reset + (glyphs.empty() ? std::string() : acs_off) + margins + keypad_off + cursor_shape_reset + show_cursor;
    r += "\x1b[" + std::to_string(drawn_rows > 0 ? drawn_rows : 1) + ";1H\r\n";
    int w = 1 - g_sig.restore_which;
    std::size_t n = std::min(r.size(), sizeof g_sig.restore[0]);
    std::memcpy(g_sig.restore[w], r.data(), n);
    g_sig.restore_len[w] = sig_atomic_t(n);
    g_sig.restore_which = w;
  }

  void update_size() {
    struct winsize ws {};
    if (::ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      term_cols = ws.ws_col;
      term_rows = ws.ws_row;
    } else {
      term_cols = 80;  // size unknown: assume the mode fits
      term_rows = 25;
    }
  }

  // ---- the transport ----------------------------------------------------
  void send(const char* p, std::size_t n) override { write_all(p, n); }
  bool broken() const override { return output_broken; }
  int columns() const override { return term_cols; }
  int rows() const override { return term_rows; }
  void drawn(int rows) override {
    if (rows != drawn_rows) {
      drawn_rows = rows;
      prepare_restore();
    }
  }

  struct pollfd input_poll() const override { return {in_fd_dead || input_ended ? -1 : in_fd, POLLIN, 0}; }
  void input_ready(short revents) override {
    if (revents & (POLLIN | POLLHUP | POLLERR)) read_input();
  }

  // Hands keys and host signals to `in`; true when anything was handed on.
  bool service(HostInput& in, term::TimePoint now) override {
    host_signals::drain();
    if (host_signals::take_resized()) {
      update_size();
      loop->presenter.redraw_now(now);
    }
    if (host_signals::take_resumed()) {
      update_size();
      loop->presenter.forget(now);
    }
    bool any = host_signals::hand_on(in);
    any |= loop->keys.hand_on(in, now, input_ended);
    if (input_ended && loop->keys.idle() && !in_fd_dead) {
      in_fd_dead = true;
      in.power_off(128 + SIGHUP);  // input ended: the terminal went away
      any = true;
    }
    return any;
  }

  // One read of what the terminal sent, as much as the key feed takes.
  void read_input() {
    char bytes[256];
    const std::size_t room = std::min(sizeof bytes, loop->keys.room());
    if (room == 0) return;  // the keys already there are taken first
    const ssize_t n = ::read(in_fd, bytes, room);
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN) terminal_gone();
      return;
    }
    if (n == 0) {
      input_ended = true;  // once the keys read so far are delivered, the session ends
      return;
    }
    loop->keys.push(bytes, std::size_t(n));
  }

  // The terminal hung up or its input ended: the session ends once.
  void terminal_gone() {
    if (in_fd_dead) return;
    in_fd_dead = true;
    host_signals::note_end(SIGHUP);
  }
};

std::unique_ptr<TerminalSession> TerminalSession::open(int in_fd, int out_fd, std::string* err) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<TerminalSession> {
    if (err) *err = why;
    return nullptr;
  };
  if (!is_terminal(in_fd) || !is_terminal(out_fd)) return fail("not a terminal");
  if (g_sig.active) return fail("a terminal backend is already open");
  auto s = std::make_unique<State>();
  s->in_fd = in_fd;
  s->out_fd = out_fd;
  // Started in the background: wait until brought to the foreground, so the
  // modes read are the shell's own and the shell keeps the terminal meanwhile:
  // stopped, as SIGTTIN's default does, and looking again every tenth of a
  // second where SIGTTIN cannot stop us (ignored, blocked, or a process group
  // without a shell). A terminal that is not the controlling one has no
  // foreground to wait for.
  for (pid_t group = ::getpgrp(); ::tcgetpgrp(in_fd) >= 0 && ::tcgetpgrp(in_fd) != group;) {
    struct sigaction ttin {};
    ::sigaction(SIGTTIN, nullptr, &ttin);
    sigset_t blocked;
    ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
    if (ttin.sa_handler == SIG_DFL && !sigismember(&blocked, SIGTTIN)) ::kill(-group, SIGTTIN);
    struct timespec tenth {0, 100000000};
    ::nanosleep(&tenth, nullptr);
  }
  if (::tcgetattr(in_fd, &s->saved) != 0) return fail("cannot read the terminal modes");

  // Capabilities from terminfo; ECMA-48 sequences where it has none. A
  // terminal that cannot place the cursor cannot show the screen.
  const char* term_name = std::getenv("TERM");
  if (term_name == nullptr || *term_name == 0)
    return fail("TERM is not set: set it to the terminal's type (for example xterm-256color)");
  term::TerminfoCaps caps = term::read_terminfo(term_name, out_fd);
  if (caps.found && !caps.can_address)
    return fail(std::string("the terminal type ") + term_name +
                " cannot place the cursor: a terminal that can (TERM such as xterm-256color) is needed");
  const int colours = caps.colours;
  bool direct = caps.direct_colour;
  s->show_cursor = caps.show_cursor;
  s->hide_cursor = caps.hide_cursor;
  s->no_margins = caps.no_margins;
  s->margins = caps.margins;
  s->keypad_on = caps.keypad_on;
  s->keypad_off = caps.keypad_off;
  s->reset = caps.reset;
  s->save_position = caps.save_position;
  s->restore_position = caps.restore_position;
  s->cursor_underline = caps.cursor_underline;
  s->cursor_shape_reset = caps.cursor_shape_reset;
  term::Dialect dialect;
  if (!is_utf8(locale_codeset())) {
    // The locale's own characters, the alternate set, or ASCII stand-ins.
    s->glyphs.resize(256);
    term::glyphs_for(locale_codeset().c_str(), caps.acs_pairs, s->glyphs.data());
    s->acs_enable = caps.acs_enable;
    s->acs_on = caps.acs_on;
    s->acs_off = caps.acs_off;
    dialect.glyphs = s->glyphs.data();
    dialect.alternate_on = s->acs_on.c_str();
    dialect.alternate_off = s->acs_off.c_str();
  }
  if (const char* ct = std::getenv("COLORTERM"); ct && (!std::strcmp(ct, "truecolor") || !std::strcmp(ct, "24bit")))
    direct = true;
  dialect.depth = direct           ? term::ColourDepth::Direct
                  : colours >= 256 ? term::ColourDepth::Xterm256
                  : colours >= 16  ? term::ColourDepth::Ansi16
                                   : term::ColourDepth::Ansi8;
  dialect.show_cursor = s->show_cursor.c_str();
  dialect.hide_cursor = s->hide_cursor.c_str();
  dialect.save_position = s->save_position.c_str();
  dialect.restore_position = s->restore_position.c_str();

  term::Presenter::Texts texts;
  texts.reset = s->reset;
  texts.graphics = "Graphics mode: shown only in a window.";
  texts.enlarge_what = "the terminal";
  s->loop.emplace(*s, std::move(texts),
                  term::KeyFeed(term::KeyReader::for_terminal(term_name), kEscWait, term::KeyReader::kCapacity),
                  0, SteadyClock::now());
  s->loop->presenter.dialect = dialect;
  s->update_size();

  struct termios raw = s->saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_sig.in_fd = in_fd;
  g_sig.out_fd = out_fd;
  g_sig.saved = s->saved;
  g_sig.raw = raw;
  s->prepare_restore();
  s->prepare_restore();  // both copies
  const std::string take = "\x18" + s->keypad_on + s->no_margins + s->acs_enable + s->cursor_underline;
  const std::size_t take_len = std::min(take.size(), sizeof g_sig.take);
  std::memcpy(g_sig.take, take.data(), take_len);
  g_sig.take_len = sig_atomic_t(take_len);

  // Handlers first, then raw mode: from here on every way out restores.
  host_signals::Hooks hooks;
  hooks.give_back = give_back_now;
  hooks.take_again = take_again_now;
  hooks.job_control = true;
  hooks.keep_ignored = true;
  if (std::string why; !host_signals::install(hooks, &why)) return fail(why);
  g_sig.active = 1;
  ::tcsetattr(in_fd, TCSADRAIN, &raw);
  s->open = true;
  s->write_all(take.substr(1));
  return std::unique_ptr<TerminalSession>(new TerminalSession(std::move(s)));
}

TerminalSession::TerminalSession(std::unique_ptr<State> s) : s_(std::move(s)) {}

TerminalSession::~TerminalSession() { close(); }

void TerminalSession::close() {
  State& s = *s_;
  if (!s.open) return;
  s.open = false;
  int w = g_sig.restore_which;
  s.write_all(g_sig.restore[w] + 1, std::size_t(g_sig.restore_len[w]) - 1);  // without the cancel byte
  ::tcsetattr(s.in_fd, TCSADRAIN, &s.saved);
  g_sig.active = 0;
  // A terminating signal that came after the program last looked ends the
  // process now, as it would have without the session.
  host_signals::uninstall();
}

term::ColourDepth TerminalSession::depth() const { return s_->loop->presenter.dialect.depth; }

term::SessionLoop& TerminalSession::loop() { return *s_->loop; }

bool TerminalSession::is_open() const { return s_->open; }

void TerminalSession::present(const TextSnapshot* snap) {
  if (!s_->open) return;
  s_->loop->presenter.present(snap, SteadyClock::now());
}

bool TerminalSession::pump(HostInput& in, int timeout_ms) {
  State& s = *s_;
  if (!s.open) return false;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    auto now = SteadyClock::now();
    if (s.loop->service(in, now)) return true;
    if (now >= deadline && !s.loop->keys.esc_pending()) return false;
    s.loop->sleep_until(s.loop->keys.earliest_wake(deadline));
  }
}

bool TerminalSession::service(HostInput& in) {
  if (!s_->open) return false;
  return s_->loop->service(in, SteadyClock::now());
}

}  // namespace pc
