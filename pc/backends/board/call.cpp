// One caller's connection as the machine's screen and keyboard: the text
// screen composed and written by difference in the dialect the caller's
// terminal takes (code page 437 with board ANSI, or UTF-8 with 16 colours),
// keys decoded from what the caller types, telnet through the telnet layer,
// and the limits of the call. Everything from the caller is outside input:
// reads are bounded, a key flood is read only as fast as the program takes
// keys, and a connection that stops taking output counts as hung up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pc/board.h"
#include "pc/board_backend.h"
#include "pc/cp437.h"
#include "pc/host_signals.h"
#include "pc/terminal.h"
#include "pc/terminal_keys.h"

namespace pc::board {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr Nanos kRedrawInterval{1000000000 / 35};  // at most 35 redraws a second
constexpr Nanos kBlinkHalfPeriod{228571428};       // 16 frames at 70 Hz
// Esc alone is Esc after this long: a network may split a key's sequence.
constexpr milliseconds kEscWait{150};
// How long the first picture waits for the caller's answers to the telnet
// negotiation (terminal type, window size).
constexpr milliseconds kNegotiationWait{1500};
// A connection that takes no output for this long counts as hung up.
constexpr seconds kWriteStall{30};
constexpr seconds kTimeWarning{120};
constexpr seconds kWarningShown{20};
// Bytes of the caller kept before they become keys, and keys waiting in the
// machine before more are read: a flood waits in the connection.
constexpr std::size_t kInboxMax = 4096;
constexpr std::size_t kQueuedKeysMax = 32;


// Code page 437 as it goes to a board terminal: each byte itself, except the
// control bytes (which such terminals act on) and NUL and FFh, which are
// blanks; `ascii`: the ASCII stand-ins of every glyph.
void board_glyphs(bool ascii, term::Glyph out[256]) {
  term::glyphs_for("ANSI_X3.4-1968", "", out);
  if (ascii) return;
  for (int b = 0x20; b < 0xFF; ++b) {
    if (b == 0x7F) continue;
    out[b] = term::Glyph{};
    out[b].bytes[0] = static_cast<char>(b);
  }
  out[0] = term::Glyph{};
  out[0xFF] = term::Glyph{};
}

bool is_socket(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

}  // namespace

const char* call_end_name(CallEnd e) {
  switch (e) {
    case CallEnd::Running: return "running";
    case CallEnd::HangUp: return "hang-up";
    case CallEnd::TimeUp: return "time up";
    case CallEnd::Idle: return "idle";
    case CallEnd::Signal: return "signal";
  }
  return "running";
}

struct BoardBackend::State {
  CallOptions opt;
  std::unique_ptr<Telnet> telnet;
  term::KeyReader keys;
  term::Dialect dialect;
  std::array<term::Glyph, 256> glyphs{};
  bool utf8 = false;

  term::Pen pen;
  term::Screen shown, next;
  bool shown_valid = false;
  TextSnapshot snap;
  std::vector<char> buffer = std::vector<char>(160 * 1024);
  int notice = 0;  // 0 none, 1 "enlarge" shown, 2 "graphics mode" shown
  int notice_cols = -1, notice_rows = -1;

  int cols = 80, rows = 25;
  bool size_known = false;
  std::string ttype;
  bool ttype_settled = false, naws_settled = false;

  SteadyClock::time_point opened, next_redraw, hold_until, last_key, time_end, warning_until;
  bool redraw_pending = true;
  bool blinking = false;
  bool blink_visible_shown = true;
  bool has_time_limit = false, warned = false;

  bool esc_pending = false;
  SteadyClock::time_point esc_deadline;

  std::string inbox;       // the caller's bytes, commands removed, CR LF and CR NUL made CR
  bool after_cr = false;
  bool input_ended = false;
  bool output_broken = false;
  CallEnd end = CallEnd::Running;
  int end_signal = 0;
  bool power_sent = false;

  // The descriptors' file status flags before: a door's socket is the
  // board's, which gets it back as it was.
  std::vector<std::pair<int, int>> old_flags;

  // ---- output ---------------------------------------------------------
  void write_raw(const char* p, std::size_t n) {
    auto stalled_since = SteadyClock::now();
    while (n > 0 && !output_broken) {
      ssize_t w = ::write(opt.out_fd, p, n);
      if (w > 0) {
        p += w;
        n -= std::size_t(w);
        stalled_since = SteadyClock::now();
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (SteadyClock::now() - stalled_since > kWriteStall) {
          hang_up();
          return;
        }
        struct pollfd pfd{opt.out_fd, POLLOUT, 0};
        ::poll(&pfd, 1, 1000);
      } else {
        hang_up();
      }
    }
  }
  void send(const char* p, std::size_t n) {
    if (output_broken || n == 0) return;
    if (telnet) telnet->send(p, n);
    else write_raw(p, n);
  }
  void send(const std::string& s) { send(s.data(), s.size()); }

  void hang_up() {
    output_broken = true;
    if (end == CallEnd::Running) end = CallEnd::HangUp;
  }

  // ---- the dialect ----------------------------------------------------
  void choose_dialect() {
    const TerminalType t = classify_terminal_type(ttype);
    utf8 = opt.kind == CallOptions::Kind::Telnet && t.known && t.charset == Charset::Utf8;
    term::Dialect d;
    if (utf8) {
      d.depth = ttype.find("256") != std::string::npos ? term::ColourDepth::Xterm256 : term::ColourDepth::Ansi16;
    } else {
      board_glyphs(opt.ascii, glyphs.data());
      d.depth = term::ColourDepth::Ansi8;
      d.bbs = true;
      d.ice_colours = opt.kind == CallOptions::Kind::Telnet && t.ice_colours;
      d.glyphs = glyphs.data();
      d.show_cursor = "";
      d.hide_cursor = "";
      d.save_position = "";
      d.restore_position = "";
    }
    dialect = d;
    shown_valid = false;
    redraw_pending = true;
  }

  bool negotiating(SteadyClock::time_point now) const {
    return opt.kind == CallOptions::Kind::Telnet && !(ttype_settled && naws_settled) && now < hold_until;
  }

  // ---- the screen -----------------------------------------------------
  bool blink_visible(SteadyClock::time_point now) const { return ((now - opened) / kBlinkHalfPeriod) % 2 == 0; }

  void show_notice(int kind, const char* text) {
    if (notice == kind && notice_cols == cols && notice_rows == rows) return;
    notice = kind;
    notice_cols = cols;
    notice_rows = rows;
    std::string s = "\x1b[0m\x1b[H\x1b[2J";
    std::size_t n = std::strlen(text);
    if (cols > 1 && n > std::size_t(cols - 1)) n = std::size_t(cols - 1);
    s.append(text, n);
    send(s);
    pen = term::Pen{};
    shown_valid = false;
  }

  // A line over the bottom row, bright on blue, while it is shown.
  void overlay(term::Screen& screen, const char* text) {
    const int r = screen.rows - 1;
    if (r < 0) return;
    const std::uint32_t fg = term::colour_code(dialect.depth, 0xFFFF55);
    const std::uint32_t bg = term::colour_code(dialect.depth, 0x0000AA);
    const std::size_t n = std::strlen(text);
    for (int c = 0; c < screen.columns; ++c) {
      term::Cell& cell = screen.cells[r * screen.columns + c];
      cell.ch = std::size_t(c) < n ? std::uint8_t(text[c]) : ' ';
      cell.fg = fg;
      cell.bg = bg;
    }
  }

  void present(const TextSnapshot* s, SteadyClock::time_point now) {
    if (output_broken) return;
    if (negotiating(now)) {
      redraw_pending = true;
      return;
    }
    redraw_pending = false;
    next_redraw = now + kRedrawInterval;
    if (s == nullptr) {
      blinking = false;
      show_notice(2, "Graphics mode: not shown on this connection.");
      return;
    }
    blinking = term::has_blinking_cells(*s);
    const bool visible = blink_visible(now);
    term::compose(*s, dialect.depth, visible, next);
    blink_visible_shown = visible;
    if (cols < next.columns || rows < next.rows) {
      char text[96];
      std::snprintf(text, sizeof text, "Please enlarge your window to %dx%d (it is %dx%d now).", next.columns,
                    next.rows, cols, rows);
      show_notice(1, text);
      return;
    }
    notice = 0;
    if (now < warning_until) overlay(next, " Two minutes left on this call. ");
    term::OutBuf out(buffer.data(), buffer.size());
    term::write_screen(shown_valid ? &shown : nullptr, next, dialect, pen, out);
    if (out.overflow()) {
      out.clear();
      shown_valid = false;
      term::write_screen(nullptr, next, dialect, pen, out);
    }
    if (out.size() > 0) send(out.data(), out.size());
    shown = next;
    shown_valid = true;
  }

  // ---- input ----------------------------------------------------------
  // The caller's data bytes: Enter as CR, CR LF or CR NUL (one key), code
  // page 437 letters kept as they are, by way of the key reader's UTF-8.
  void take_data(const char* p, std::size_t n) {
    if (n > 0) last_key = SteadyClock::now();
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(p[i]);
      const bool was_cr = after_cr;
      after_cr = b == '\r';
      if (was_cr && (b == '\n' || b == 0)) continue;
      if (b == '\n') {
        inbox.push_back('\r');
      } else if (b >= 0x80 && !utf8) {
        char u[4];
        const std::size_t len = cp437_to_utf8(b, u);
        inbox.append(u, len);
      } else {
        inbox.push_back(static_cast<char>(b));
      }
    }
  }

  // One read of what the caller sent, unless enough waits already.
  void read_input() {
    if (input_ended || inbox.size() >= kInboxMax) return;
    char bytes[1024];
    const ssize_t n = ::read(opt.in_fd, bytes, sizeof bytes);
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        input_ended = true;
        hang_up();
      }
      return;
    }
    if (n == 0) {
      // Hung up, or half closed: either way nothing more comes and the call
      // ends; nothing more is written.
      input_ended = true;
      hang_up();
      return;
    }
    if (telnet) telnet->receive(bytes, std::size_t(n));
    else take_data(bytes, std::size_t(n));
  }

  bool deliver(Machine& m, const term::Key& key) {
    const int w = term::key_word_of(key);
    if (w >= 0) {
      m.push_key(std::uint16_t(w));
      return true;
    }
    if (w == term::kCtrlBreak) {
      m.ctrl_break();
      return true;
    }
    return false;
  }

  void end_call(Machine& m, CallEnd why, int code) {
    if (end == CallEnd::Running) end = why;
    if (!power_sent) {
      power_sent = true;
      m.power_off(code);
    }
  }

  // Hands keys, signals and the call's limits to the machine; true when
  // anything was handed on.
  bool service(Machine& m, SteadyClock::time_point now) {
    if (power_sent) return true;
    // Every signal whose default ends the process ends the call as a
    // power-off with 128 + the signal, SIGINT too (a caller has no Ctrl+Break
    // through the host).
    host_signals::drain();
    int sig = host_signals::take_end();
    if (sig == 0 && host_signals::take_interrupt()) sig = SIGINT;
    if (sig != 0) {
      end_signal = sig;
      end_call(m, CallEnd::Signal, 128 + end_signal);
      return true;
    }
    if (end == CallEnd::HangUp) {
      end_call(m, CallEnd::HangUp, kHangUpCode);
      return true;
    }
    if (has_time_limit && now >= time_end) {
      end_call(m, CallEnd::TimeUp, kLimitCode);
      return true;
    }
    if (now - last_key >= opt.idle_limit) {
      end_call(m, CallEnd::Idle, kLimitCode);
      return true;
    }
    if (has_time_limit && !warned && now >= time_end - kTimeWarning) {
      warned = true;
      warning_until = now + kWarningShown;
      redraw_pending = true;
    }
    if (warned && warning_until <= now && warning_until != SteadyClock::time_point{}) {
      warning_until = {};
      redraw_pending = true;  // the warning goes
    }
    bool any = false;
    using R = term::KeyReader::Result;
    for (;;) {
      // Bytes into the key reader as it has room, keys into the machine as
      // it takes them.
      if (!inbox.empty() && keys.room() > 0) {
        const std::size_t taken = keys.push(inbox.data(), std::min(inbox.size(), keys.room()));
        inbox.erase(0, taken);
        esc_pending = false;
      }
      if (m.queued_keys() >= kQueuedKeysMax) break;
      term::Key key;
      R r = keys.next(&key);
      if (r == R::Key) {
        any |= deliver(m, key);
        continue;
      }
      if (r == R::Again) {
        if (!esc_pending) {
          esc_pending = true;
          esc_deadline = now + kEscWait;
        } else if (now >= esc_deadline) {
          esc_pending = false;
          if (keys.force(&key) == R::Key) any |= deliver(m, key);
          continue;
        }
      } else {
        esc_pending = false;
      }
      if (inbox.empty() || keys.room() == 0) break;
    }
    return any;
  }

  // Sleeps in poll until `deadline`, input or a signal; reads what came.
  void sleep_until(SteadyClock::time_point deadline) {
    auto now = SteadyClock::now();
    Nanos left = deadline > now ? deadline - now : Nanos(0);
    struct timespec ts;
    ts.tv_sec = time_t(left.count() / 1000000000);
    ts.tv_nsec = long(left.count() % 1000000000);
    // A hang-up is seen even while a flood of keys waits unread.
    const bool want_input = inbox.size() < kInboxMax;
    struct pollfd fds[2] = {{input_ended ? -1 : opt.in_fd, short(POLLRDHUP | (want_input ? POLLIN : 0)), 0},
                            {host_signals::wake_fd(), POLLIN, 0}};
    if (::ppoll(fds, 2, &ts, nullptr) <= 0) return;
    if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
      input_ended = true;
      hang_up();
    } else if (fds[0].revents & POLLIN) {
      read_input();
    }
  }

  SteadyClock::time_point earliest_wake(SteadyClock::time_point t, SteadyClock::time_point now) const {
    auto at = [&](SteadyClock::time_point x) {
      if (x < t) t = x;
    };
    if (redraw_pending) at(negotiating(now) ? hold_until : next_redraw);
    if (blinking) at(now + (kBlinkHalfPeriod - (now - opened) % kBlinkHalfPeriod));
    if (esc_pending) at(esc_deadline);
    if (has_time_limit) at(warned ? time_end : time_end - kTimeWarning);
    if (warning_until != SteadyClock::time_point{}) at(warning_until);
    at(last_key + opt.idle_limit);
    return t;
  }

  bool redraw_due(SteadyClock::time_point now) const {
    if (now < next_redraw || negotiating(now)) return false;
    return redraw_pending || (blinking && blink_visible(now) != blink_visible_shown);
  }

  void redraw(Machine& m, SteadyClock::time_point now) {
    const bool text = text_snapshot(m, snap);
    present(text ? &snap : nullptr, now);
  }
};

std::unique_ptr<BoardBackend> BoardBackend::open(const CallOptions& options, std::string* err) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<BoardBackend> {
    if (err) *err = why;
    return nullptr;
  };
  if (host_signals::installed()) return fail("a call is already open");
  for (int fd : {options.in_fd, options.out_fd}) {
    if (fd < 0 || ::fcntl(fd, F_GETFL) < 0) return fail("the connection's descriptor " + std::to_string(fd) + " is not open");
  }
  auto s = std::make_unique<State>();
  s->opt = options;
  if (s->opt.idle_limit <= seconds(0)) s->opt.idle_limit = seconds(300);
  for (int fd : {options.in_fd, options.out_fd}) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (s->old_flags.empty() || s->old_flags.front().first != fd) s->old_flags.emplace_back(fd, flags);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (is_socket(fd)) {
      int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);  // a vanished caller is noticed
    }
  }

  State* st = s.get();
  if (options.kind == CallOptions::Kind::Telnet || options.telnet_layer) {
    Telnet::Callbacks cb;
    cb.data = [st](const char* p, std::size_t n) { st->take_data(p, n); };
    cb.transmit = [st](const char* p, std::size_t n) { st->write_raw(p, n); };
    cb.window_size = [st](int c, int r) {
      st->naws_settled = true;
      if (c <= 0 || r <= 0) return;  // "unknown": keep what we assume
      st->cols = c;
      st->rows = r;
      st->size_known = true;
      st->shown_valid = false;
      st->redraw_pending = true;
    };
    cb.terminal_type = [st](std::string_view name) {
      std::string clean;
      for (char c : name)
        if (c > 0x20 && c < 0x7F) clean.push_back(c);
      st->ttype = clean;
      st->ttype_settled = true;
      st->choose_dialect();
    };
    s->telnet = std::make_unique<Telnet>(std::move(cb), options.kind == CallOptions::Kind::Telnet);
  }
  s->choose_dialect();
  s->opened = SteadyClock::now();
  s->next_redraw = s->opened;
  s->last_key = s->opened;
  s->hold_until = s->opened + kNegotiationWait;
  if (options.time_left > seconds(0)) {
    s->has_time_limit = true;
    s->time_end = s->opened + options.time_left;
  }

  host_signals::Hooks hooks;
  hooks.keep_ignored = true;  // ignored from the start (nohup) stays ignored
  hooks.ignore_pipe = true;
  std::string why;
  if (!host_signals::install(hooks, &why)) {
    for (const auto& [fd, flags] : s->old_flags) ::fcntl(fd, F_SETFL, flags);
    return fail(why);
  }
  if (s->telnet) s->telnet->start();
  return std::unique_ptr<BoardBackend>(new BoardBackend(std::move(s)));
}

BoardBackend::BoardBackend(std::unique_ptr<State> s) : s_(std::move(s)) {}

BoardBackend::~BoardBackend() {
  for (const auto& [fd, flags] : s_->old_flags) ::fcntl(fd, F_SETFL, flags);
  host_signals::uninstall();
}

void BoardBackend::mode_changed(Machine&) { s_->redraw_pending = true; }

void BoardBackend::frame(Machine& m) {
  State& s = *s_;
  auto now = SteadyClock::now();
  s.sleep_until(now);  // reads what came meanwhile, never sleeps
  s.service(m, now);
  if (now >= s.next_redraw) s.redraw(m, now);
  else s.redraw_pending = true;
}

void BoardBackend::wait(Machine& m, Clock until) {
  State& s = *s_;
  const auto target = m.wall_time_of(until);
  auto now = SteadyClock::now();
  for (;;) {
    if (s.service(m, now)) return;
    if (s.redraw_due(now)) s.redraw(m, now);
    if (now >= target) return;
    s.sleep_until(s.earliest_wake(target, now));
    now = SteadyClock::now();
  }
}

void BoardBackend::finish(const TextSnapshot* last) {
  State& s = *s_;
  if (s.output_broken) return;
  s.hold_until = SteadyClock::now();  // no more waiting for the negotiation
  s.warning_until = {};
  s.present(last, SteadyClock::now());
  const char* line = nullptr;
  char idle_text[96];
  if (s.end == CallEnd::TimeUp) {
    line = "Your time on this call is up. Goodbye.";
  } else if (s.end == CallEnd::Idle) {
    const long minutes = long(s.opt.idle_limit.count() / 60);
    if (minutes >= 1 && s.opt.idle_limit.count() % 60 == 0)
      std::snprintf(idle_text, sizeof idle_text, "No key for %ld minute%s: the call ends. Goodbye.", minutes,
                    minutes == 1 ? "" : "s");
    else
      std::snprintf(idle_text, sizeof idle_text, "No key for %ld seconds: the call ends. Goodbye.",
                    long(s.opt.idle_limit.count()));
    line = idle_text;
  }
  std::string out;
  if (line != nullptr) {
    // On the bottom row, below whatever the program left.
    out = "\x1b[0m\x1b[" + std::to_string(std::min(s.rows, 25)) + ";1H\x1b[K";
    out += line;
    out += "\r\n";
  } else {
    out = "\x1b[0m";
  }
  s.send(out);
}

CallEnd BoardBackend::ended() const { return s_->end; }
int BoardBackend::signal_number() const { return s_->end_signal; }
std::string BoardBackend::terminal_type() const { return s_->ttype; }
int BoardBackend::columns() const { return s_->size_known ? s_->cols : 0; }
int BoardBackend::rows() const { return s_->size_known ? s_->rows : 0; }

}  // namespace pc::board
