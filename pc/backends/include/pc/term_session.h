// What the terminal session and a board call share: one presenter that keeps
// a terminal showing the machine's text screen by difference (the pen, what
// is shown, the notice standing in for a screen that cannot be shown, the
// blink), one key feed from the far end's bytes to the machine, and one loop
// of the backend's frame and wait. Each takes what differs (where bytes go,
// the far end's size, a line over the picture, how input is polled and read)
// from a Transport.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/host_input.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/terminal.h"
#include "pc/terminal_keys.h"

namespace pc::term {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

inline constexpr std::chrono::nanoseconds kRedrawInterval{1000000000 / 35};  // at most 35 redraws a second
inline constexpr std::chrono::nanoseconds kBlinkHalfPeriod{228571428};       // 16 frames at 70 Hz

// The far end of a session: where its bytes go and come from.
class Transport {
 public:
  virtual ~Transport() = default;

  // ---- output -----------------------------------------------------------
  // Writes all of `p` (nothing once broken).
  virtual void send(const char* p, std::size_t n) = 0;
  virtual bool broken() const = 0;
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  // The picture about to be written, for a line over it.
  virtual void overlay(Screen&, TimePoint) {}
  // The rows the screen now covers from the top.
  virtual void drawn(int) {}
  // Pictures wait until the time returned where that is later than `now`.
  virtual TimePoint held_until(TimePoint) const { return {}; }
  // Keys wait until the first picture is shown.
  virtual bool keys_wait_for_picture() const { return false; }

  // ---- input ------------------------------------------------------------
  // What to poll for input (fd -1: nothing), and what to do with what came.
  virtual struct pollfd input_poll() const = 0;
  virtual void input_ready(short revents) = 0;
  // Hands on what has come (keys through the key feed, host signals, the
  // transport's own limits); true when anything was handed on.
  virtual bool service(HostInput& in, TimePoint now) = 0;
  // The transport's own next time to wake before `t`.
  virtual TimePoint earliest_wake(TimePoint t, TimePoint) const { return t; }
};

// What stands on the screen in place of the machine's.
enum class Notice : std::uint8_t {
  None,
  Enlarge,   // the far end is smaller than the mode
  Graphics,  // the machine is not in a text mode
};

// The machine's text screen on the far end, by difference from what it
// shows, at most kRedrawInterval apart, and again when the blink phase turns.
class Presenter {
 public:
  struct Texts {
    std::string reset = "\x1b[0m";  // colours and attributes off
    const char* graphics = "";      // the Graphics notice
    const char* enlarge_what = "";  // "Please enlarge <this> to ..."
  };
  Presenter(Transport& t, Texts texts, TimePoint opened);

  Dialect dialect;

  // Shows `s` (null: not a text mode) now, or the notice in its place.
  void present(const TextSnapshot* s, TimePoint now);

  void request_redraw() { redraw_pending_ = true; }
  // What is shown is no longer known to be there: the next picture is whole.
  void invalidate() { shown_valid_ = false; }
  // The far end changed size: a whole picture as soon as may be.
  void redraw_now(TimePoint now);
  // The far end may show anything (after a stop): its pen and notice are
  // unknown too.
  void forget(TimePoint now);

  // Keys wait while the far end shows the notice that it is too small for
  // the machine's screen (and, where the transport asks for it, until the
  // first picture): a caller acts only on a screen they can see.
  bool holds_keys() const {
    return notice_ == Notice::Enlarge || (!presented_ && transport_.keys_wait_for_picture());
  }

  bool redraw_allowed(TimePoint now) const { return now >= next_redraw_; }
  // A redraw was asked for (or the blink phase turned), the rate allows it
  // and pictures are not held.
  bool redraw_due(TimePoint now) const;
  TimePoint earliest_wake(TimePoint t, TimePoint now) const;
  Notice notice() const { return notice_; }

 private:
  bool held(TimePoint now) const { return transport_.held_until(now) > now; }
  bool blink_visible(TimePoint now) const { return ((now - opened_) / kBlinkHalfPeriod) % 2 == 0; }
  void show_notice(Notice kind, const char* text);

  Transport& transport_;
  Texts texts_;
  Pen pen_;
  Screen shown_, next_;
  bool shown_valid_ = false;
  std::vector<char> buffer_ = std::vector<char>(160 * 1024);
  Notice notice_ = Notice::None;
  int notice_cols_ = -1, notice_rows_ = -1;
  TimePoint opened_, next_redraw_;
  bool redraw_pending_ = true;
  bool blinking_ = false;
  bool blink_visible_shown_ = true;
  bool presented_ = false;  // a picture (or the graphics notice) has been shown
};

// The far end's bytes into keys, and keys to a HostInput as it takes them; a
// lone Esc (or a sequence cut short) is a key once `esc_wait` passes without
// more bytes.
class KeyFeed {
 public:
  KeyFeed(KeyReader reader, std::chrono::milliseconds esc_wait, std::size_t inbox_max);

  // At most `burst` keys at once, then `per_second` (0: no limit): keys from
  // a flood cost the program no more than a person's typing does.
  void limit_rate(int burst, int per_second);

  // Room for more bytes before they wait unread in the far end.
  std::size_t room() const { return inbox_.size() < inbox_max_ ? inbox_max_ - inbox_.size() : 0; }
  void push(const char* p, std::size_t n) { inbox_.append(p, n); }
  void push(char c) { inbox_.push_back(c); }
  // Bytes 80h and up as code page 437 characters (see KeyReader::set_cp437).
  void set_cp437(bool on) { reader_.set_cp437(on); }
  // Hands the keys there are to `in`; with `no_more`, no more bytes come, so
  // a pending Esc is a key at once. True when anything was handed on.
  bool hand_on(HostInput& in, TimePoint now, bool no_more);
  // Nothing buffered.
  bool idle() const { return inbox_.empty() && reader_.empty(); }
  bool esc_pending() const { return esc_pending_; }
  TimePoint earliest_wake(TimePoint t) const;

 private:
  bool take_token(TimePoint now);

  KeyReader reader_;
  std::chrono::milliseconds esc_wait_;
  std::size_t inbox_max_;
  std::string inbox_;  // bytes not yet taken by the reader
  bool esc_pending_ = false;
  TimePoint esc_deadline_;
  // The key rate: tokens, one per key, refilled over time up to the burst.
  int burst_ = 0;
  std::chrono::nanoseconds per_key_{0};
  double tokens_ = 0;
  TimePoint refilled_;
  bool starved_ = false;  // keys wait for a token
};

// A Backend's frame and wait over a transport: input handed on as it comes,
// the screen presented when due, and virtual time kept level with the wall
// clock by sleeping in poll.
class SessionLoop {
 public:
  SessionLoop(Transport& t, Presenter::Texts texts, KeyFeed feed, std::size_t queue_max, TimePoint opened)
      : presenter(t, std::move(texts), opened), keys(std::move(feed)), transport_(t), queue_max_(queue_max) {}

  Presenter presenter;
  KeyFeed keys;

  // Sleeps in poll until `deadline`, input or a signal, and reads what came.
  void sleep_until(TimePoint deadline);
  // Reads what is there without sleeping and hands it on; true when
  // anything was handed on.
  bool service(HostInput& in, TimePoint now);
  TimePoint earliest_wake(TimePoint t, TimePoint now) const;

  void frame(Machine& m);
  void wait(Machine& m, Clock until);

 private:
  void redraw(Machine& m, TimePoint now);
  Transport& transport_;
  std::size_t queue_max_;
  TextSnapshot snap_;
};

}  // namespace pc::term
