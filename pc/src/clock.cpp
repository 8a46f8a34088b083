// The virtual clock, its events and polling (see clock.h).
#include "clock.h"

#include <algorithm>

namespace pc {

VirtualClock::VirtualClock(ClockEvents& events, bool realtime) : events_(events), realtime_(realtime) {
  if (realtime_) {
    wall_started_ = true;
    wall_base_ = std::chrono::steady_clock::now();
  }
  update_next_event();
}

void VirtualClock::update_next_event() {
  Clock e = start_of_frame(next_frame_);
  e = std::min(e, Clock(ticks_due_ + 1) * kTickClocks);
  if (!scheduled_.empty()) e = std::min(e, scheduled_.front().time);
  next_event_ = e;
}

void VirtualClock::wait_out_limit() {
  if (limit_ != kNever && limit_ > now_) advance(limit_, false);
  throw TimeLimitReached{};
}

bool VirtualClock::advance_through_events(Clock t, bool interruptible) {
  if (t > limit_) wait_out_limit();
  if (!realtime_ && t < next_event_) {
    now_ = t;
    return true;
  }
  for (;;) {
    Clock e = next_event_;
    Clock step = std::min(e, t);
    // Real time: only a frame start waits for the wall clock (bus time never
    // does, see spend). Whatever comes between two frames (ticks, the end of
    // a short wait) reaches the host through the next frame, or for the
    // speaker stamped with its virtual time, so it runs at once and the host
    // wakes once a frame.
    const bool frame_next = e <= t && e == start_of_frame(next_frame_);
    if (realtime_ && frame_next && step > now_ && !throttle(step, interruptible)) return false;
    if (step > now_) now_ = step;
    if (e > t) return true;
    run_event(e);
  }
}

// The events up to t, without waiting for the wall clock (see spend); at the
// time limit as advance_through_events. Kept apart from it so that no wait
// can be reached from an access (the page instruments only what can wait).
void VirtualClock::pass_bus_time(Clock t) {
  const Clock end = std::min(t, limit_);
  while (next_event_ <= end) {
    const Clock e = next_event_;
    if (e > now_) now_ = e;
    run_event(e);
  }
  if (end > now_) now_ = end;
  if (t > limit_) throw TimeLimitReached{};
}

void VirtualClock::run_event(Clock e) {
  if (start_of_frame(next_frame_) == e) {
    ++next_frame_;
    update_next_event();
    events_.frame_started();
  } else if (Clock(ticks_due_ + 1) * kTickClocks == e) {
    ++ticks_due_;
    update_next_event();
    events_.tick_due();
  } else {
    const ScheduledKey k = scheduled_.front();
    scheduled_.pop_front();
    update_next_event();
    if (k.ctrl_break)
      events_.ctrl_break_due();
    else
      events_.key_due(k.key);
  }
}

// Real time: sleeps through the backend until the wall clock reaches step.
bool VirtualClock::throttle(Clock step, bool interruptible) {
  using namespace std::chrono;
  auto wall = steady_clock::now();
  if (!wall_started_ || wall > wall_time_of(now_) + milliseconds(100)) {
    // First use, or the program stalled: carry on from here rather than race.
    wall_started_ = true;
    wall_base_ = wall;
    clock_base_ = now_;
  }
  while (wall_time_of(step) > wall + milliseconds(1)) {
    input_arrived_ = false;
    events_.wait_for_wall(step);
    check_power();
    wall = steady_clock::now();
    if (input_arrived_ && interruptible) {
      auto ahead = duration_cast<nanoseconds>(wall - wall_base_).count();
      Clock v = clock_base_ + Clock(std::max<i128>(0, i128(ahead) * kPitHz / 1000000000));
      v = std::clamp(v, now_, step);
      now_ = v;
      return false;
    }
  }
  return true;
}

std::chrono::steady_clock::time_point VirtualClock::wall_time_of(Clock t) const {
  using namespace std::chrono;
  i128 d = i128(t) - i128(clock_base_);
  auto ns = std::int64_t(d * 1000000000 / kPitHz);
  return wall_base_ + duration_cast<steady_clock::duration>(nanoseconds(ns));
}

void VirtualClock::schedule_key(Clock t, std::uint16_t key, bool ctrl_break) {
  auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), t,
                             [](Clock a, const ScheduledKey& k) { return a < k.time; });
  scheduled_.insert(at, ScheduledKey{t, key, ctrl_break});
  update_next_event();
}

void VirtualClock::power_off(int code) {
  power_code_ = code;
  input_arrived_ = true;
  powered_off_.store(true);
}

// ---------------------------------------------------------------- polling
// When the program repeats a poll and gets the same answer, and no answer of
// any poll since the last change of state has changed in between (a poll of
// several reads, such as the two words of the tick count, repeats as a
// whole), the clock jumps to the next event that can change one of them.
void VirtualClock::poll(PollKind kind, std::uint32_t addr, std::uint32_t len, std::uint64_t result) {
  for (std::size_t i = 0; i < poll_count_; ++i) {
    Poll& p = polls_[i];
    if (p.kind != kind || p.addr != addr || p.len != len) continue;
    if (p.result != result) {
      p.result = result;
      p.seen = last_change_ = ++poll_serial_;
      return;
    }
    bool repeated = p.seen >= last_change_;
    p.seen = ++poll_serial_;
    if (repeated) jump();
    return;
  }
  if (poll_count_ == polls_.size()) {
    std::move(polls_.begin() + 1, polls_.end(), polls_.begin());
    --poll_count_;
  }
  polls_[poll_count_++] = Poll{kind, addr, len, result, 0};
  polls_[poll_count_ - 1].seen = last_change_ = ++poll_serial_;
}

Clock VirtualClock::next_tick_or_frame() const {
  return std::min(start_of_frame(next_frame_), Clock(ticks_due_ + 1) * kTickClocks);
}

Clock VirtualClock::next_key_change() const {
  if (realtime_) return next_tick_or_frame();
  return scheduled_.empty() ? kNever : scheduled_.front().time;
}

// Real time, with a backend that redraws by itself while it waits: when the
// program polls only the keyboard and has no tick handler of its own, only a
// key can change what it sees, so one sleep lasts until input (or kIdleStep)
// instead of waking for every tick and frame.
namespace {
constexpr Clock kIdleStep = 60ull * kPitHz;
}

bool VirtualClock::waits_only_for_keys(bool polling) const {
  if (!realtime_ || !events_.may_sleep_until_input() || events_.ticks_pending() || !scheduled_.empty()) return false;
  for (std::size_t i = 0; polling && i < poll_count_; ++i)
    if (polls_[i].kind != PollKey) return false;
  return true;
}

// Shows the screen as it is now (a frame), sleeps through the backend until
// input or `t`, then runs the ticks that fell due meanwhile and the last
// frame (the backend kept the screen shown), without sleeping again.
void VirtualClock::idle_advance(Clock t) {
  if (t > limit_) t = limit_ > now_ ? limit_ : now_ + 1;
  input_arrived_ = false;
  events_.frame_started();
  check_power();
  if (input_arrived_) return;  // keys came with the frame: the program looks at once
  const Clock from = now_;
  const Clock reached = throttle(t, true) ? t : now_;
  now_ = from;
  if (frame_at(reached) > next_frame_) {
    next_frame_ = frame_at(reached);
    update_next_event();
  }
  while (next_event_ <= reached) {
    const Clock e = next_event_;
    if (e > now_) now_ = e;
    run_event(e);
  }
  if (reached > now_) now_ = reached;
}

void VirtualClock::jump() {
  Clock target = kNever;
  bool waits_forever = false;
  for (std::size_t i = 0; i < poll_count_; ++i) {
    switch (polls_[i].kind) {
      case PollRetrace: {
        Clock start = start_of_frame(frame_at(now_));
        Clock end = start + kRetraceClocks;
        target = std::min(target, now_ < end ? end : start_of_frame(frame_at(now_) + 1));
        break;
      }
      case PollTick:
        // A tick already due changes the count at sti, not with time.
        if (!events_.ticks_pending()) target = std::min(target, Clock(ticks_due_ + 1) * kTickClocks);
        break;
      case PollKey: {
        Clock k = next_key_change();
        if (k == kNever)
          waits_forever = true;
        else
          target = std::min(target, k);
        break;
      }
    }
  }
  if (target == kNever) {
    // Nothing can change the answer (the tick count while ticks are held
    // masked): time still passes, as on the PC, so a time limit ends the
    // loop and real time sleeps rather than spins.
    if (waits_forever) wait_out_limit();
    target = next_tick_or_frame();
  }
  if (waits_only_for_keys(true))
    idle_advance(now_ + kIdleStep);
  else
    advance(std::max(target, now_ + 1), true);
  last_change_ = ++poll_serial_;  // answers may differ from here on
}

void VirtualClock::wait_for_key() {
  if (waits_only_for_keys(false)) {
    idle_advance(now_ + kIdleStep);
    return;
  }
  Clock k = next_key_change();
  if (k == kNever) wait_out_limit();
  advance(std::max(k, now_ + 1), true);
}

}  // namespace pc
