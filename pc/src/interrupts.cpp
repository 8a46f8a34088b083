// Interrupts: vectors, the interrupt flag, the BIOS tick (see interrupts.h).
#include "interrupts.h"

#include "clock.h"
#include "memory.h"

namespace pc {
namespace {
void default_handler(Machine&) {}
}  // namespace

Interrupts::Interrupts(Machine& machine, Memory& memory, VirtualClock& clock)
    : machine_(machine), memory_(memory), clock_(clock) {
  vectors_.fill(&default_handler);
}

void Interrupts::set_vector(std::uint8_t n, InterruptHandler h) { vectors_[n] = h ? h : &default_handler; }

bool Interrupts::tick_handler_set() const { return vectors_[0x1C] != &default_handler; }

void Interrupts::deliver_ticks() {
  while (pending_ticks_ > 0 && if_ && !in_handler_) {
    --pending_ticks_;
    std::uint32_t count = memory_.ram32(bda::kTickCount) + 1;
    if (count >= bda::kTicksPerDay) {
      count = 0;
      memory_.set_ram8(bda::kMidnight, 1);
    }
    memory_.set_ram32(bda::kTickCount, count);
    struct Guard {
      Interrupts& s;
      bool saved_if;
      ~Guard() {
        s.in_handler_ = false;
        s.if_ = saved_if;
      }
    } guard{*this, if_};
    in_handler_ = true;
    if_ = false;  // the interrupt is entered with interrupts masked
    // The handler's reads are its own, not a repeat of the program's polls.
    clock_.clear_polls();
    InterruptHandler h = vectors_[0x1C];
    (h ? h : default_handler)(machine_);
    clock_.clear_polls();
  }
}

}  // namespace pc
