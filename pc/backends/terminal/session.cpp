// The terminal session: raw mode, terminfo capabilities, key decoding through
// our key reader, redraws by difference, and giving the terminal back on every way
// out (normal end, host signals, crash signals).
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
#include <ctime>
#include <vector>

#include "pc/terminal.h"
#include "pc/terminal_keys.h"
#include "terminfo.h"

namespace pc {

bool is_terminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

namespace {

using SteadyClock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

constexpr int kEscWaitMs = 25;                    // Esc alone is Esc after this long
constexpr Nanos kRedrawInterval{1000000000 / 35};  // at most 35 redraws a second
constexpr Nanos kBlinkHalfPeriod{228571428};       // 16 frames at 70 Hz

// What the signal handlers need, kept where an async handler can reach it.
// Only one terminal backend is open at a time.
struct SignalState {
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t winch = 0;
  volatile sig_atomic_t interrupt = 0;
  volatile sig_atomic_t hangup_sig = 0;  // a terminating signal received, not yet handed on
  volatile sig_atomic_t resumed = 0;     // continued after a stop: the whole screen is drawn again
  int wake_pipe[2] = {-1, -1};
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

// Signals that are program faults: the terminal is given back and the
// signal takes its course at once.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// Signals whose default ends the process, besides the crash signals and
// SIGINT (Ctrl+Break), with the real-time signals: the session ends as a
// power-off with 128 + the signal, so the program's own clean-up runs.
constexpr int kEndSignals[] = {SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                               SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// Every signal the session handles, each with the handler it gets.
std::vector<int> handled_signals() {
  std::vector<int> v = {SIGWINCH, SIGINT, SIGTSTP, SIGCONT};
  v.insert(v.end(), std::begin(kEndSignals), std::end(kEndSignals));
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) v.push_back(sig);
  v.insert(v.end(), std::begin(kCrashSignals), std::end(kCrashSignals));
  return v;
}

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

bool is_crash_signal(int sig) { return std::find(std::begin(kCrashSignals), std::end(kCrashSignals), sig) != std::end(kCrashSignals); }

void wake() {
  int saved = errno;
  if (g_sig.wake_pipe[1] >= 0) {
    char b = 1;
    ssize_t r = ::write(g_sig.wake_pipe[1], &b, 1);
    (void)r;
  }
  errno = saved;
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

// Gives the terminal back and lets `sig` take its default course now.
void end_by_signal_now(int sig) {
  give_back_now();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

extern "C" void on_host_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGWINCH) {
    g_sig.winch = 1;
  } else if (sig == SIGINT) {
    g_sig.interrupt = 1;
  } else if (sig == SIGTSTP) {
    // Give the terminal back, stop as the default would, and on continuing
    // (SIGCONT takes the terminal again) catch the next stop too.
    give_back_now();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    struct sigaction sa {};
    sa.sa_handler = on_host_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &sa, nullptr);
  } else if (sig == SIGCONT) {
    // In the background this stops on SIGTTOU until brought to the foreground.
    take_again_now();
    g_sig.resumed = 1;
  } else if (g_sig.hangup_sig != 0) {
    end_by_signal_now(sig);  // asked again before the program looked: it may be stuck
  } else {
    g_sig.hangup_sig = sig;
  }
  wake();
  errno = saved_errno;
}

// The crash handler is reset on entry, so the raise takes the default course.
extern "C" void on_crash_signal(int sig) {
  give_back_now();
  ::raise(sig);
}

}  // namespace

struct TerminalSession::State {
  int in_fd = -1, out_fd = -1;
  struct termios saved {};
  bool open = false;
  bool output_broken = false;
  // Key decoding: the session reads the terminal and hands the bytes on.
  term::KeyReader keys;

  term::Dialect dialect;
  std::string show_cursor, hide_cursor, no_margins, margins, keypad_on, keypad_off, reset, save_position,
      restore_position, acs_enable, acs_on, acs_off, cursor_underline, cursor_shape_reset;
  std::vector<term::Glyph> glyphs;  // empty: UTF-8

  term::Pen pen;
  term::Screen shown;
  bool shown_valid = false;
  term::Screen next;
  TextSnapshot snap;
  std::vector<char> buffer;

  int term_cols = 0, term_rows = 0;
  int notice = 0;  // 0 none, 1 "enlarge" shown, 2 "graphics mode" shown
  int notice_cols = -1, notice_rows = -1;
  int drawn_rows = 0;

  SteadyClock::time_point opened, next_redraw;
  bool redraw_pending = true;
  bool blinking = false;
  bool blink_visible_shown = true;

  bool esc_pending = false;
  SteadyClock::time_point esc_deadline;


  std::vector<std::pair<int, struct sigaction>> old_actions;

  bool blink_visible(SteadyClock::time_point now) const {
    return ((now - opened) / kBlinkHalfPeriod) % 2 == 0;
  }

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

  void set_drawn_rows(int rows) {
    if (rows != drawn_rows) {
      drawn_rows = rows;
      prepare_restore();
    }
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

  void show_notice(int kind, const char* text) {
    if (notice == kind && notice_cols == term_cols && notice_rows == term_rows) return;
    notice = kind;
    notice_cols = term_cols;
    notice_rows = term_rows;
    std::string s = reset + "\x1b[H\x1b[2J";
    std::size_t n = std::strlen(text);
    if (term_cols > 1 && n > std::size_t(term_cols - 1)) n = std::size_t(term_cols - 1);
    s.append(text, n);
    write_all(s);
    pen = term::Pen{};
    pen.cursor_shown = -1;
    shown_valid = false;
    set_drawn_rows(1);
  }

  void present(const TextSnapshot* s, SteadyClock::time_point now) {
    redraw_pending = false;
    next_redraw = now + kRedrawInterval;
    if (s == nullptr) {
      blinking = false;
      show_notice(2, "Graphics mode: shown only in a window.");
      return;
    }
    blinking = term::has_blinking_cells(*s);
    const bool visible = blink_visible(now);
    term::compose(*s, dialect.depth, visible, next);
    blink_visible_shown = visible;
    if (term_cols < next.columns || term_rows < next.rows) {
      char text[96];
      std::snprintf(text, sizeof text, "Please enlarge the terminal to %dx%d (it is %dx%d now).", next.columns,
                    next.rows, term_cols, term_rows);
      show_notice(1, text);
      return;
    }
    notice = 0;
    term::OutBuf out(buffer.data(), buffer.size());
    term::write_screen(shown_valid ? &shown : nullptr, next, dialect, pen, out);
    if (out.overflow()) {
      // Cannot happen for an 80x25 screen; start over from a clean terminal.
      out.clear();
      shown_valid = false;
      term::write_screen(nullptr, next, dialect, pen, out);
    }
    if (out.size() > 0) write_all(out.data(), out.size());
    shown = next;
    shown_valid = true;
    set_drawn_rows(next.rows);
  }

  // Hands keys and host signals to `in`; true when anything was handed on.
  bool service(Input& in, SteadyClock::time_point now) {
    bool any = false;
    if (g_sig.wake_pipe[0] >= 0) {
      char drain[64];
      while (::read(g_sig.wake_pipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (g_sig.winch) {
      g_sig.winch = 0;
      update_size();
      shown_valid = false;
      redraw_pending = true;
      next_redraw = now;
    }
    if (g_sig.interrupt) {
      g_sig.interrupt = 0;
      in.ctrl_break();
      any = true;
    }
    if (g_sig.resumed) {
      g_sig.resumed = 0;
      update_size();
      pen = term::Pen{};
      shown_valid = false;
      notice = 0;
      redraw_pending = true;
      next_redraw = now;
    }
    if (g_sig.hangup_sig) {
      int sig = g_sig.hangup_sig;
      g_sig.hangup_sig = 0;
      in.power_off(128 + sig);
      any = true;
    }
    using R = term::KeyReader::Result;
    term::Key key;
    R r;
    while ((r = keys.next(&key)) == R::Key) any |= deliver(in, key);
    if (r == R::Again) {
      if (!esc_pending) {
        esc_pending = true;
        esc_deadline = now + std::chrono::milliseconds(kEscWaitMs);
      } else if (now >= esc_deadline || input_ended) {
        esc_pending = false;
        if (keys.force(&key) == R::Key) any |= deliver(in, key);
        while ((r = keys.next(&key)) == R::Key) any |= deliver(in, key);
        if (r == R::Again) {
          esc_pending = true;  // another cut sequence waits its own time
          esc_deadline = now + std::chrono::milliseconds(kEscWaitMs);
        }
      }
    } else {
      esc_pending = false;
    }
    if (input_ended && r == R::Empty && !in_fd_dead) {
      in_fd_dead = true;
      in.power_off(128 + SIGHUP);  // input ended: the terminal went away
      any = true;
    }
    return any;
  }

  bool deliver(Input& in, const term::Key& key) {
    int w = term::key_word_of(key);
    if (w >= 0) {
      in.key(std::uint16_t(w));
      return true;
    }
    if (w == term::kCtrlBreak) {
      in.ctrl_break();
      return true;
    }
    return false;
  }

  // Sleeps in poll until `deadline`, input or a signal; reads what came.
  // True when the terminal or the wake pipe had something.
  bool sleep_until(SteadyClock::time_point deadline) {
    auto now = SteadyClock::now();
    Nanos left = deadline > now ? deadline - now : Nanos(0);
    struct timespec ts;
    ts.tv_sec = time_t(left.count() / 1000000000);
    ts.tv_nsec = long(left.count() % 1000000000);
    struct pollfd fds[2] = {{in_fd_dead || input_ended ? -1 : in_fd, POLLIN, 0}, {g_sig.wake_pipe[0], POLLIN, 0}};
    int n = ::ppoll(fds, 2, &ts, nullptr);
    if (n <= 0) return false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) read_input();
    return true;
  }

  // One read of what the terminal sent, as much as the key buffer takes.
  void read_input() {
    char bytes[256];
    const std::size_t room = std::min(sizeof bytes, keys.room());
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
    keys.push(bytes, std::size_t(n));
    esc_pending = false;  // new bytes: a pending Esc waits afresh
  }

  // The terminal hung up or its input ended: the session ends once.
  void terminal_gone() {
    if (in_fd_dead) return;
    in_fd_dead = true;
    g_sig.hangup_sig = SIGHUP;
  }
  bool in_fd_dead = false;
  bool input_ended = false;  // the terminal's input reached its end

  SteadyClock::time_point earliest_wake(SteadyClock::time_point t, SteadyClock::time_point now) const {
    if (redraw_pending && next_redraw < t) t = next_redraw;
    if (blinking) {
      auto phase = (now - opened) % kBlinkHalfPeriod;
      auto toggle = now + (kBlinkHalfPeriod - phase);
      if (toggle < t) t = toggle;
    }
    if (esc_pending && esc_deadline < t) t = esc_deadline;
    return t;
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
  if (!is_utf8(locale_codeset())) {
    // The locale's own characters, the alternate set, or ASCII stand-ins.
    s->glyphs.resize(256);
    term::glyphs_for(locale_codeset().c_str(), caps.acs_pairs, s->glyphs.data());
    s->acs_enable = caps.acs_enable;
    s->acs_on = caps.acs_on;
    s->acs_off = caps.acs_off;
    s->dialect.glyphs = s->glyphs.data();
    s->dialect.alternate_on = s->acs_on.c_str();
    s->dialect.alternate_off = s->acs_off.c_str();
  }
  if (const char* ct = std::getenv("COLORTERM"); ct && (!std::strcmp(ct, "truecolor") || !std::strcmp(ct, "24bit")))
    direct = true;
  s->dialect.depth = direct           ? term::ColourDepth::Direct
                     : colours >= 256 ? term::ColourDepth::Xterm256
                     : colours >= 16  ? term::ColourDepth::Ansi16
                                      : term::ColourDepth::Ansi8;
  s->dialect.show_cursor = s->show_cursor.c_str();
  s->dialect.hide_cursor = s->hide_cursor.c_str();
  s->dialect.save_position = s->save_position.c_str();
  s->dialect.restore_position = s->restore_position.c_str();

  s->keys = term::KeyReader::for_terminal(term_name);

  if (::pipe2(g_sig.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create a pipe");
  s->buffer.resize(160 * 1024);
  s->update_size();
  s->opened = SteadyClock::now();
  s->next_redraw = s->opened;

  struct termios raw = s->saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_sig.in_fd = in_fd;
  g_sig.out_fd = out_fd;
  g_sig.saved = s->saved;
  g_sig.raw = raw;
  g_sig.resumed = 0;
  s->prepare_restore();
  s->prepare_restore();  // both copies
  const std::string take = "\x18" + s->keypad_on + s->no_margins + s->acs_enable + s->cursor_underline;
  const std::size_t take_len = std::min(take.size(), sizeof g_sig.take);
  std::memcpy(g_sig.take, take.data(), take_len);
  g_sig.take_len = sig_atomic_t(take_len);

  // Handlers first, then raw mode: from here on every way out restores. A
  // signal ignored from the start (nohup) stays ignored.
  for (int sig : handled_signals()) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if (old.sa_handler == SIG_IGN && sig != SIGWINCH) continue;
    struct sigaction sa {};
    sa.sa_handler = is_crash_signal(sig) ? on_crash_signal : on_host_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = is_crash_signal(sig) ? SA_RESETHAND : SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
    s->old_actions.emplace_back(sig, old);
  }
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
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  const int pending = g_sig.hangup_sig;
  for (const auto& [sig, old] : s.old_actions) ::sigaction(sig, &old, nullptr);
  s.old_actions.clear();
  for (int& fd : g_sig.wake_pipe) {
    ::close(fd);
    fd = -1;
  }
  g_sig.winch = 0;
  g_sig.interrupt = 0;
  g_sig.hangup_sig = 0;
  g_sig.resumed = 0;
  if (pending != 0) ::kill(::getpid(), pending);  // delivered, as its old action says, on unblocking
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

term::ColourDepth TerminalSession::depth() const { return s_->dialect.depth; }

void TerminalSession::present(const TextSnapshot* snap) {
  if (!s_->open) return;
  s_->present(snap, SteadyClock::now());
}

bool TerminalSession::pump(Input& in, int timeout_ms) {
  State& s = *s_;
  if (!s.open) return false;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    auto now = SteadyClock::now();
    s.sleep_until(now);  // reads what is there without sleeping
    if (s.service(in, now)) return true;
    if (now >= deadline && !s.esc_pending) return false;
    auto wake_at = deadline;
    if (s.esc_pending && s.esc_deadline < wake_at) wake_at = s.esc_deadline;
    s.sleep_until(wake_at);
  }
}



bool TerminalSession::service(Input& in) {
  State& s = *s_;
  if (!s.open) return false;
  auto now = SteadyClock::now();
  s.sleep_until(now);  // reads what was typed meanwhile, never sleeps
  return s.service(in, now);
}

void TerminalSession::request_redraw() { s_->redraw_pending = true; }

bool TerminalSession::redraw_allowed(TimePoint now) const { return s_->open && now >= s_->next_redraw; }

bool TerminalSession::redraw_due(TimePoint now) const {
  const State& s = *s_;
  if (!redraw_allowed(now)) return false;
  return s.redraw_pending || (s.blinking && s.blink_visible(now) != s.blink_visible_shown);
}

void TerminalSession::sleep(TimePoint deadline) {
  State& s = *s_;
  if (!s.open) return;
  auto now = SteadyClock::now();
  s.sleep_until(s.earliest_wake(deadline, now));
}

}  // namespace pc
