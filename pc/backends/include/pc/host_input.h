// Where a backend hands the host's input: the one key event (a key word or
// Ctrl+Break, pc/program.h) and the power-off of a terminating signal.
#pragma once

#include <cstddef>

#include "pc/machine.h"

namespace pc {

struct HostInput {
  virtual ~HostInput() = default;
  virtual void press(KeyEvent key) = 0;
  virtual void power_off(int code) = 0;  // 128 + the signal for a terminating one
  // True when no more keys are to be handed on for now (they wait unread).
  virtual bool full() const { return false; }
};

// The machine as HostInput; full once `queue_max` keys wait in it (0: never).
struct MachineInput final : HostInput {
  Machine& m;
  std::size_t queue_max;
  explicit MachineInput(Machine& machine, std::size_t max = 0) : m(machine), queue_max(max) {}
  void press(KeyEvent key) override { m.press(key); }
  void power_off(int code) override { m.power_off(code); }
  bool full() const override { return queue_max > 0 && m.queued_keys() >= queue_max; }
};

}  // namespace pc
