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
#include "pc/host_signals.h"
#include "pc/term_session.h"
#include "pc/terminal.h"
#include "pc/terminal_keys.h"

namespace pc::board {

namespace {

using term::SteadyClock;
using std::chrono::milliseconds;
using std::chrono::seconds;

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
// Keys a caller's program takes: a burst (a pasted answer), then about as
// fast as a key held down repeats. A flood waits in the connection and costs
// next to nothing.
constexpr int kKeyBurst = 64;
constexpr int kKeysPerSecond = 30;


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

struct BoardBackend::State final : term::Transport {
  CallOptions opt;
  std::unique_ptr<Telnet> telnet;
  std::array<term::Glyph, 256> glyphs{};
  bool utf8 = false;
  term::SessionLoop loop;

  int cols = 80, rows_ = 25;
  bool size_known = false;
  std::string ttype;
  bool ttype_settled = false, naws_settled = false;

  SteadyClock::time_point opened, hold_until, last_key, time_end, warning_until;
  bool has_time_limit = false, warned = false;

  bool after_cr = false;
  bool input_ended = false;
  bool output_broken = false;
  CallEnd end = CallEnd::Running;
  int end_signal = 0;
  bool power_sent = false;

  // The descriptors' file status flags before: a door's socket is the
  // board's, which gets it back as it was.
  std::vector<std::pair<int, int>> old_flags;

  State(const CallOptions& o, SteadyClock::time_point now)
      : opt(o), loop(*this, texts(), term::KeyFeed(term::KeyReader(), kEscWait, kInboxMax), kQueuedKeysMax, now),
        opened(now), hold_until(now + kNegotiationWait), last_key(now) {
    loop.keys.limit_rate(kKeyBurst, kKeysPerSecond);
  }

  static term::Presenter::Texts texts() {
    term::Presenter::Texts t;
    t.graphics = "Graphics mode: not shown on this connection.";
    t.enlarge_what = "your window";
    return t;
  }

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
  void send(const char* p, std::size_t n) override {
    if (output_broken || n == 0) return;
    if (telnet) telnet->send(p, n);
    else write_raw(p, n);
  }
  void send(const std::string& s) { send(s.data(), s.size()); }
  bool broken() const override { return output_broken; }
  int columns() const override { return cols; }
  int rows() const override { return rows_; }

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
    loop.presenter.dialect = d;
    loop.keys.set_cp437(!utf8);
    loop.presenter.invalidate();
    loop.presenter.request_redraw();
  }

  // The first picture waits for the caller's answers to the negotiation.
  SteadyClock::time_point held_until(SteadyClock::time_point) const override {
    const bool negotiating = opt.kind == CallOptions::Kind::Telnet && !(ttype_settled && naws_settled);
    return negotiating ? hold_until : SteadyClock::time_point{};
  }

  // A caller's keys (typed at once, before the negotiation is over) act on
  // the first picture, not before it: it may be the notice to enlarge.
  bool keys_wait_for_picture() const override { return true; }

  // A line over the bottom row, bright on blue, while the warning is shown.
  void overlay(term::Screen& screen, SteadyClock::time_point now) override {
    if (now >= warning_until) return;
    const char* text = " Two minutes left on this call. ";
    const int r = screen.rows - 1;
    if (r < 0) return;
    const term::ColourDepth depth = loop.presenter.dialect.depth;
    const std::uint32_t fg = term::colour_code(depth, 0xFFFF55);
    const std::uint32_t bg = term::colour_code(depth, 0x0000AA);
    const std::size_t n = std::strlen(text);
    for (int c = 0; c < screen.columns; ++c) {
      term::Cell& cell = screen.cells[r * screen.columns + c];
      cell.ch = std::size_t(c) < n ? std::uint8_t(text[c]) : ' ';
      cell.fg = fg;
      cell.bg = bg;
    }
  }

  // ---- input ----------------------------------------------------------
  // The caller's data bytes: Enter as CR, CR LF or CR NUL (one key); code
  // page 437 letters go to the key reader as they are (see choose_dialect).
  // NUL is padding (RFC 854), no key.
  void take_data(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(p[i]);
      const bool was_cr = after_cr;
      after_cr = b == '\r';
      if (b == 0 || (was_cr && b == '\n')) continue;
      if (b == '\n') {
        loop.keys.push('\r');
      } else {
        loop.keys.push(static_cast<char>(b));
      }
    }
  }

  // One read of what the caller sent, unless enough waits already.
  void read_input() {
    if (input_ended || loop.keys.room() == 0) return;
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

  // A hang-up is seen even while a flood of keys waits unread.
  struct pollfd input_poll() const override {
    const bool want_input = loop.keys.room() > 0;
    return {input_ended ? -1 : opt.in_fd, short(POLLRDHUP | (want_input ? POLLIN : 0)), 0};
  }
  void input_ready(short revents) override {
    if (revents & (POLLRDHUP | POLLHUP | POLLERR)) {
      input_ended = true;
      hang_up();
    } else if (revents & POLLIN) {
      read_input();
    }
  }

  void end_call(HostInput& in, CallEnd why, int code) {
    if (end == CallEnd::Running) end = why;
    if (!power_sent) {
      power_sent = true;
      in.power_off(code);
    }
  }

  // Hands keys, signals and the call's limits on; true when anything was
  // handed on.
  bool service(HostInput& in, SteadyClock::time_point now) override {
    if (power_sent) return true;
    // Every signal whose default ends the process ends the call as a
    // power-off with 128 + the signal, SIGINT too (a caller has no Ctrl+Break
    // through the host).
    host_signals::drain();
    int sig = host_signals::take_end();
    if (sig == 0 && host_signals::take_interrupt()) sig = SIGINT;
    if (sig != 0) {
      end_signal = sig;
      end_call(in, CallEnd::Signal, 128 + end_signal);
      return true;
    }
    if (end == CallEnd::HangUp) {
      end_call(in, CallEnd::HangUp, kHangUpCode);
      return true;
    }
    if (has_time_limit && now >= time_end) {
      end_call(in, CallEnd::TimeUp, kLimitCode);
      return true;
    }
    if (now - last_key >= opt.idle_limit) {
      end_call(in, CallEnd::Idle, kLimitCode);
      return true;
    }
    if (has_time_limit && !warned && now >= time_end - kTimeWarning) {
      warned = true;
      warning_until = now + kWarningShown;
      loop.presenter.request_redraw();
    }
    if (warned && warning_until <= now && warning_until != SteadyClock::time_point{}) {
      warning_until = {};
      loop.presenter.request_redraw();  // the warning goes
    }
    // Only a key the program takes keeps the call from being idle: bytes
    // that make no key (padding, unknown sequences) do not.
    const bool any = loop.keys.hand_on(in, now, input_ended);
    if (any) last_key = now;
    return any;
  }

  SteadyClock::time_point earliest_wake(SteadyClock::time_point t, SteadyClock::time_point) const override {
    auto at = [&](SteadyClock::time_point x) {
      if (x < t) t = x;
    };
    if (has_time_limit) at(warned ? time_end : time_end - kTimeWarning);
    if (warning_until != SteadyClock::time_point{}) at(warning_until);
    at(last_key + opt.idle_limit);
    return t;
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
  auto s = std::make_unique<State>(options, SteadyClock::now());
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
      st->rows_ = r;
      st->size_known = true;
      st->loop.presenter.invalidate();
      st->loop.presenter.request_redraw();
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

void BoardBackend::mode_changed(Machine&) { s_->loop.presenter.request_redraw(); }

void BoardBackend::frame(Machine& m) { s_->loop.frame(m); }

void BoardBackend::wait(Machine& m, Clock until) { s_->loop.wait(m, until); }

void BoardBackend::finish(const TextSnapshot* last) {
  State& s = *s_;
  if (s.output_broken) return;
  s.hold_until = SteadyClock::now();  // no more waiting for the negotiation
  s.warning_until = {};
  s.loop.presenter.present(last, SteadyClock::now());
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
    out = "\x1b[0m\x1b[" + std::to_string(std::min(s.rows_, 25)) + ";1H\x1b[K";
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
int BoardBackend::rows() const { return s_->size_known ? s_->rows_ : 0; }

}  // namespace pc::board
