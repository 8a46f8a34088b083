// Interrupts: the vector table, the interrupt flag and the BIOS tick.
//
// Vectors are host functions (a vector nobody set does nothing). The BIOS tick
// (every kTickClocks) adds one to the count at 0040:006Ch (wrapping at
// midnight, 1800B0h, and setting 0040:0070h) and then calls vector 1Ch. A tick
// that falls due while interrupts are masked waits; sti delivers every one.
// The 1Ch handler runs masked and is never re-entered.
#pragma once

#include <array>
#include <cstdint>

#include "pc/program.h"

namespace pc {

class Memory;
class VirtualClock;

class Interrupts {
 public:
  Interrupts(Machine& machine, Memory& memory, VirtualClock& clock);

  void cli() { if_ = false; }
  void sti() {
    if_ = true;
    deliver_ticks();
  }
  bool enabled() const { return if_; }

  InterruptHandler vector(std::uint8_t n) const { return vectors_[n]; }
  void set_vector(std::uint8_t n, InterruptHandler h);
  // The program set a tick handler (vector 1Ch) of its own.
  bool tick_handler_set() const;

  // A tick fell due: delivered now unless masked or inside the handler.
  void tick_due() {
    ++pending_ticks_;
    deliver_ticks();
  }
  bool ticks_pending() const { return pending_ticks_ > 0; }

 private:
  void deliver_ticks();

  Machine& machine_;
  Memory& memory_;
  VirtualClock& clock_;
  std::array<InterruptHandler, 256> vectors_{};
  bool if_ = true;
  bool in_handler_ = false;
  std::uint64_t pending_ticks_ = 0;
};

}  // namespace pc
