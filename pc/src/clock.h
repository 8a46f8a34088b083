// The virtual clock: time in timer input clocks, the events that fall due on
// the way (frame starts, BIOS ticks, scheduled keys), the time limit, keeping
// level with the wall clock in real time, the bus time of accesses, polling,
// and power.
//
// Polling never spins: a program that repeats a poll (port 3DAh, the tick
// count, a key check) with the same answer and no change of state in between
// makes the clock jump to the next event that can change an answer (see
// Machine::advance_to). Power off: the next platform call throws PowerOff.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "frame_timing.h"
#include "pc/host.h"

namespace pc {

// What the clock hands on as events fall due (the machine wires them).
class ClockEvents {
 public:
  virtual void frame_started() = 0;
  virtual void tick_due() = 0;
  virtual void key_due(std::uint16_t key) = 0;
  virtual void ctrl_break_due() = 0;
  // Real time: sleep until the wall clock reaches `until` or input comes.
  virtual void wait_for_wall(Clock until) = 0;
  // Ticks that fell due but wait for interrupts to be enabled.
  virtual bool ticks_pending() const = 0;
  // Real time: a wait for a key alone may sleep until input (the backend
  // keeps the screen shown and the program has no tick handler).
  virtual bool may_sleep_until_input() const = 0;

 protected:
  ~ClockEvents() = default;
};

class VirtualClock {
 public:
  VirtualClock(ClockEvents& events, bool realtime);

  Clock now() const { return now_; }
  std::uint64_t frame_number() const { return next_frame_; }
  bool realtime() const { return realtime_; }
  void set_limit(Clock limit) { limit_ = limit; }

  // Advances the clock to t, handing on events in time order. With
  // `interruptible`, a real-time wait that host input cut short ends the
  // advance early; returns false then.
  bool advance(Clock t, bool interruptible) {
    if (t <= now_) return true;
    if (!realtime_ && t < next_event_ && t <= limit_) {
      now_ = t;
      return true;
    }
    return advance_through_events(t, interruptible);
  }
  std::chrono::steady_clock::time_point wall_time_of(Clock t) const;
  // Bus time of an access, in eighths of a clock (kBusEighths); the part of a
  // clock left over carries on to the next access. It never waits for the
  // wall clock: in real time only the program's own waits (a repeated poll, a
  // delay, a key wait) do, so an access is never where the host sleeps.
  void spend(Clock eighths) {
    bus_eighths_ += eighths;
    const Clock t = now_ + bus_eighths_ / kBusEighths;
    bus_eighths_ %= kBusEighths;
    if (t <= now_) return;
    if (t < next_event_ && t <= limit_)
      now_ = t;
    else
      pass_bus_time(t);
  }

  // Headless: a key the host types, or Ctrl+Break, at time t.
  void schedule_key(Clock t, std::uint16_t key, bool ctrl_break = false);

  // ---- polling ----------------------------------------------------------
  enum PollKind : std::uint8_t { PollRetrace, PollTick, PollKey };
  // A change of state: polls made before it are not repeated by polls after it.
  void clear_polls() { poll_count_ = 0; }
  // Records a poll and its answer; a repeat with the same answer jumps the clock.
  void poll(PollKind kind, std::uint32_t addr, std::uint32_t len, std::uint64_t result);
  // Waits until the keyboard's answer can change (int 16h AH=00h).
  void wait_for_key();

  // ---- host input and power ----------------------------------------------
  // Host input came: a real-time wait ends early.
  void input_arrived() { input_arrived_ = true; }
  void power_off(int code);
  void check_power() const {
    if (powered_off_.load(std::memory_order_relaxed)) throw PowerOff{power_code_};
  }

 private:
  bool advance_through_events(Clock t, bool interruptible);
  void pass_bus_time(Clock t);
  void run_event(Clock e);
  void update_next_event();
  bool throttle(Clock step, bool interruptible);
  Clock next_tick_or_frame() const;
  Clock next_key_change() const;
  void jump();
  bool waits_only_for_keys(bool polling) const;
  void idle_advance(Clock t);
  [[noreturn]] void wait_out_limit();

  ClockEvents& events_;
  Clock now_ = 0;
  Clock bus_eighths_ = 0;  // bus time short of a whole clock
  std::uint64_t next_frame_ = 0;  // frames started so far
  std::uint64_t ticks_due_ = 0;   // ticks that have fallen due
  Clock limit_ = kNever;
  Clock next_event_ = 0;  // earliest of frame, tick, scheduled key
  struct ScheduledKey {
    Clock time;
    std::uint16_t key;
    bool ctrl_break;  // Ctrl+Break instead of the key
  };
  std::deque<ScheduledKey> scheduled_;  // sorted by time, stable

  struct Poll {
    PollKind kind;
    std::uint32_t addr, len;
    std::uint64_t result;
    std::uint64_t seen;  // poll_serial_ when last made
  };
  std::array<Poll, 8> polls_{};
  std::size_t poll_count_ = 0;
  std::uint64_t poll_serial_ = 0;  // counts polls
  std::uint64_t last_change_ = 0;  // poll_serial_ of the last new answer or jump

  bool realtime_ = false;
  bool wall_started_ = false;
  std::chrono::steady_clock::time_point wall_base_{};
  Clock clock_base_ = 0;
  bool input_arrived_ = false;
  std::atomic<bool> powered_off_{false};
  int power_code_ = 0;
};

}  // namespace pc
