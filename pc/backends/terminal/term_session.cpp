// The presenter, key feed and loop the terminal session and a board call
// share (see pc/term_session.h).
#include "pc/term_session.h"

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "pc/host_signals.h"

namespace pc::term {

// ---- Presenter ----------------------------------------------------------

Presenter::Presenter(Transport& t, Texts texts, TimePoint opened)
    : transport_(t), texts_(std::move(texts)), opened_(opened), next_redraw_(opened) {}

// Clearing shown_valid_ makes the next present write the whole screen instead of the differences
// from shown_. The interval set by the last present is cut short, but a hold still delays the
// drawing.
void Presenter::redraw_now(TimePoint now) {
  shown_valid_ = false;
  redraw_pending_ = true;
  next_redraw_ = now;
}

// For when the terminal's state is no longer known. notice_ has to go too, or show_notice would
// take the same notice at the same size as still on screen and send nothing.
void Presenter::forget(TimePoint now) {
  pen_ = Pen{};
  notice_ = Notice::None;
  redraw_now(now);
}

void Presenter::show_notice(Notice kind, const char* text) {
  const int cols = transport_.columns(), rows = transport_.rows();
  if (notice_ == kind && notice_cols_ == cols && notice_rows_ == rows) return;
  notice_ = kind;
  notice_cols_ = cols;
  notice_rows_ = rows;
  std::string s = texts_.reset + "\x1b[H\x1b[2J";
  std::size_t n = std::strlen(text);
  // Leaves the last column free: at 40 columns, 39 characters remain.
  if (cols > 1 && n > std::size_t(cols - 1)) n = std::size_t(cols - 1);
  s.append(text, n);
  transport_.send(s.data(), s.size());
  // The reset and clear above leave default attributes and wipe the screen shown_ describes, so
  // the next text screen must be written in full.
  pen_ = Pen{};
  shown_valid_ = false;
  transport_.drawn(1);
}

void Presenter::present(const TextSnapshot* s, TimePoint now) {
  // During a hold nothing is composed or sent; the pending flag lets redraw_due report it once the
  // hold ends.
  if (held(now)) {
    redraw_pending_ = true;
    return;
  }
  redraw_pending_ = false;
  next_redraw_ = now + kRedrawInterval;
  // Checked after the pending flag is cleared, so a broken transport does not leave a redraw due
  // that wakes the loop again and again.
  if (transport_.broken()) return;
  presented_ = true;
  if (s == nullptr) {
    blinking_ = false;
    show_notice(Notice::Graphics, texts_.graphics);
    return;
  }
  blinking_ = has_blinking_cells(*s);
  const bool visible = blink_visible(now);
  compose(*s, dialect.depth, visible, next_);
  // Recorded before the size check: redraw_due compares against it, and an Enlarge notice would
  // otherwise stay due for a blink phase it never shows.
  blink_visible_shown_ = visible;
  const int cols = transport_.columns(), rows = transport_.rows();
  if (cols < next_.columns || rows < next_.rows) {
    char text[96];
    std::snprintf(text, sizeof text, "Please enlarge %s to %dx%d (it is %dx%d now).", texts_.enlarge_what,
                  next_.columns, next_.rows, cols, rows);
    show_notice(Notice::Enlarge, text);
    return;
  }
  // A later notice of the same kind must be sent again, since the text screen now covers it.
  notice_ = Notice::None;
  transport_.overlay(next_, now);
  OutBuf out(buffer_.data(), buffer_.size());
  write_screen(shown_valid_ ? &shown_ : nullptr, next_, dialect, pen_, out);
  if (out.overflow()) {
    // Cannot happen for an 80x25 screen; start over from a clean terminal.
    out.clear();
    shown_valid_ = false;
    write_screen(nullptr, next_, dialect, pen_, out);
  }
  if (out.size() > 0) transport_.send(out.data(), out.size());
  // Copied after the overlay, so the next comparison includes what the overlay put on the screen.
  shown_ = next_;
  shown_valid_ = true;
  transport_.drawn(next_.rows);
}

bool Presenter::redraw_due(TimePoint now) const {
  if (!redraw_allowed(now) || held(now)) return false;
  return redraw_pending_ || (blinking_ && blink_visible(now) != blink_visible_shown_);
}

TimePoint Presenter::earliest_wake(TimePoint t, TimePoint now) const {
  if (redraw_pending_) {
    const TimePoint hold = transport_.held_until(now);
    // While held, the end of the hold counts and not next_redraw_: redraw_due refuses until then,
    // and waking earlier would achieve nothing.
    const TimePoint at = hold > now ? hold : next_redraw_;
    if (at < t) t = at;
  }
  if (blinking_) {
    // Phases count from opened_. With a half period of 250 ms and 600 ms gone, 600 % 250 is 100,
    // so the toggle is 150 ms away. Exactly on a boundary the result is a full half period, not
    // now.
    const TimePoint toggle = now + (kBlinkHalfPeriod - (now - opened_) % kBlinkHalfPeriod);
    if (toggle < t) t = toggle;
  }
  return t;
}

// ---- KeyFeed ------------------------------------------------------------

KeyFeed::KeyFeed(KeyReader reader, std::chrono::milliseconds esc_wait, std::size_t inbox_max)
    : reader_(std::move(reader)), esc_wait_(esc_wait), inbox_max_(inbox_max) {}

// A token bucket that starts full. 20 keys a second make one token per 50 ms; a rate of zero or
// less sets burst_ to 0, which take_token reads as no limit.
void KeyFeed::limit_rate(int burst, int per_second) {
  burst_ = per_second > 0 ? std::max(burst, 1) : 0;
  per_key_ = per_second > 0 ? std::chrono::nanoseconds(1000000000 / per_second) : std::chrono::nanoseconds(0);
  tokens_ = burst_;
  refilled_ = {};
}

bool KeyFeed::take_token(TimePoint now) {
  if (burst_ == 0) return true;
  if (refilled_ == TimePoint{}) refilled_ = now;
  if (now > refilled_) {
    // Fractions are kept, up to the burst: with 2 tokens, 50 ms per key and 125 ms gone, the
    // bucket holds 4.5.
    tokens_ = std::min<double>(burst_, tokens_ + double((now - refilled_).count()) / double(per_key_.count()));
    refilled_ = now;
  }
  starved_ = tokens_ < 1;
  if (starved_) return false;
  tokens_ -= 1;
  return true;
}

TimePoint KeyFeed::earliest_wake(TimePoint t) const {
  if (esc_pending_ && esc_deadline_ < t) t = esc_deadline_;
  if (starved_ && !idle()) {
    // The time until the bucket holds a whole token: at 0.25 tokens and 50 ms per key, 37.5 ms
    // after the last refill. The extra nanosecond makes up for the fraction the cast cuts off.
    const auto next = refilled_ + std::chrono::nanoseconds(std::int64_t((1 - tokens_) * double(per_key_.count())) + 1);
    if (next < t) t = next;
  }
  return t;
}

namespace {

// A key without a KeyEvent is dropped, and the false result lets hand_on give its token back.
bool deliver(HostInput& in, const Key& key) {
  const std::optional<KeyEvent> e = key_event_of(key);
  if (e) in.press(*e);
  return e.has_value();
}

}  // namespace

bool KeyFeed::hand_on(HostInput& in, TimePoint now, bool no_more) {
  bool any = false;
  using R = KeyReader::Result;
  for (;;) {
    // Bytes into the reader as it has room, keys out as `in` takes them
    // and the rate allows.
    if (!inbox_.empty() && reader_.room() > 0) {
      const std::size_t taken = reader_.push(inbox_.data(), std::min(inbox_.size(), reader_.room()));
      inbox_.erase(0, taken);
      esc_pending_ = false;  // new bytes: a pending Esc waits afresh
    }
    // in.full() comes first so that a full input costs no token. Keys not taken stay in the reader
    // and inbox_ for a later call.
    if (in.full() || !take_token(now)) break;
    Key key;
    R r = reader_.next(&key);
    if (r == R::Again) {
      // The first Again only starts the Esc wait, even with no_more; a later pass forces the
      // undecided bytes into a result.
      if (!esc_pending_) {
        esc_pending_ = true;
        esc_deadline_ = now + esc_wait_;
      } else if (now >= esc_deadline_ || no_more) {
        esc_pending_ = false;
        r = reader_.force(&key);
      }
    } else {
      esc_pending_ = false;
    }
    const bool delivered = r == R::Key && deliver(in, key);
    any |= delivered;
    // A token goes only for a key the program took.
    if (!delivered && burst_ > 0) tokens_ += 1;
    if (r == R::Key) continue;
    // Without a key, another pass helps only if more bytes can move into the reader; otherwise the
    // loop would spin.
    if (inbox_.empty() || reader_.room() == 0) break;
  }
  return any;
}

// ---- SessionLoop --------------------------------------------------------

void SessionLoop::sleep_until(TimePoint deadline) {
  const TimePoint now = SteadyClock::now();
  // A deadline already past gives a zero timeout, so ppoll just looks for input and returns.
  const std::chrono::nanoseconds left = deadline > now ? deadline - now : std::chrono::nanoseconds(0);
  struct timespec ts;
  ts.tv_sec = time_t(left.count() / 1000000000);
  ts.tv_nsec = long(left.count() % 1000000000);
  struct pollfd fds[2] = {transport_.input_poll(), {host_signals::wake_fd(), POLLIN, 0}};
  // Timeouts and errors, interruption by a signal included, end the sleep alike; wait reads the
  // clock again afterwards. The wake descriptor only cuts the sleep short.
  if (::ppoll(fds, 2, &ts, nullptr) <= 0) return;
  if (fds[0].revents != 0) transport_.input_ready(fds[0].revents);
}

namespace {

// HostInput that takes no keys while `held` (power-off still goes through).
struct HeldInput final : HostInput {
  HostInput& in;
  bool held;
  HeldInput(HostInput& i, bool h) : in(i), held(h) {}
  void press(KeyEvent key) override { in.press(key); }
  void power_off(int code) override { in.power_off(code); }
  // Reporting full makes a feed such as KeyFeed::hand_on stop before it takes a key, so held keys
  // wait instead of being lost.
  bool full() const override { return held || in.full(); }
};

}  // namespace

bool SessionLoop::service(HostInput& in, TimePoint now) {
  sleep_until(now);  // reads what came meanwhile, never sleeps
  HeldInput held(in, presenter.holds_keys());
  return transport_.service(held, now);
}

TimePoint SessionLoop::earliest_wake(TimePoint t, TimePoint now) const {
  t = presenter.earliest_wake(t, now);
  t = keys.earliest_wake(t);
  return transport_.earliest_wake(t, now);
}

void SessionLoop::redraw(Machine& m, TimePoint now) {
  const bool text = text_snapshot(m, snap_);
  presenter.present(text ? &snap_ : nullptr, now);
}

// Never sleeps. A frame that comes before the redraw interval is over is only marked, and wait
// draws it when due.
void SessionLoop::frame(Machine& m) {
  MachineInput in(m, queue_max_);
  const TimePoint now = SteadyClock::now();
  service(in, now);
  if (presenter.redraw_allowed(now)) redraw(m, now);
  else presenter.request_redraw();
}

// Input is served and a due redraw drawn before the target is checked, so even a call whose target
// has passed does both once. A true result from service ends the wait early.
void SessionLoop::wait(Machine& m, Clock until) {
  MachineInput in(m, queue_max_);
  const TimePoint target = m.wall_time_of(until);
  TimePoint now = SteadyClock::now();
  for (;;) {
    if (service(in, now)) return;
    if (presenter.redraw_due(now)) {
      const bool held = presenter.holds_keys();
      redraw(m, now);
      if (held && !presenter.holds_keys()) continue;  // the keys that waited go now
    }
    if (now >= target) return;
    sleep_until(earliest_wake(target, now));
    now = SteadyClock::now();
  }
}

}  // namespace pc::term
