// Keyboard: the BIOS buffer in the BIOS data area (see keyboard.h).
#include "keyboard.h"

#include "memory.h"

namespace pc {

// Moves keys between a host queue and a ring kept in the machine's own memory, where the program
// can alter it too. Keys stay in order because a new one enters the ring directly only while the
// queue is empty. Callers test empty() before peek() or take(), which do not check for themselves.
Keyboard::Keyboard(Memory& memory) : memory_(memory) {
  memory_.set_ram16(bda::kKbdHead, bda::kKbdStart);
  memory_.set_ram16(bda::kKbdTail, bda::kKbdStart);
}

// A program may have written anything to the head and tail: out of the ring
// (or odd), the buffer starts again empty.
void Keyboard::sanitize() {
  auto ok = [](std::uint16_t p) { return p >= bda::kKbdStart && p < bda::kKbdEnd && (p & 1) == 0; };
  if (!ok(memory_.ram16(bda::kKbdHead)) || !ok(memory_.ram16(bda::kKbdTail))) {
    memory_.set_ram16(bda::kKbdHead, bda::kKbdStart);
    memory_.set_ram16(bda::kKbdTail, bda::kKbdStart);
  }
}

bool Keyboard::buffer_push(std::uint16_t key) {
  sanitize();
  std::uint16_t tail = memory_.ram16(bda::kKbdTail);
  std::uint16_t next = std::uint16_t(tail + 2 == bda::kKbdEnd ? bda::kKbdStart : tail + 2);
  // Equal offsets mean empty, so the tail may not catch up with the head: with head 1Eh and tail
  // 3Ch, next wraps to 1Eh and the key is refused.
  if (next == memory_.ram16(bda::kKbdHead)) return false;
  memory_.set_ram16(bda::kBase + tail, key);
  memory_.set_ram16(bda::kKbdTail, next);
  return true;
}

void Keyboard::refill() {
  while (!host_keys_.empty() && buffer_push(host_keys_.front())) host_keys_.pop_front();
}

void Keyboard::push(std::uint16_t key) {
  if (host_keys_.empty() && buffer_push(key)) return;
  host_keys_.push_back(key);
}

void Keyboard::ctrl_break() {
  host_keys_.clear();
  memory_.set_ram16(bda::kKbdHead, bda::kKbdStart);
  memory_.set_ram16(bda::kKbdTail, bda::kKbdStart);
  // The ring was reset just above, so there is room for this word.
  buffer_push(0x0000);
  break_flag_ = true;
}

bool Keyboard::empty() {
  refill();
  sanitize();
  return memory_.ram16(bda::kKbdHead) == memory_.ram16(bda::kKbdTail);
}

std::uint16_t Keyboard::peek() { return memory_.ram16(bda::kBase + memory_.ram16(bda::kKbdHead)); }

std::uint16_t Keyboard::take() {
  std::uint16_t k = peek();
  std::uint16_t head = memory_.ram16(bda::kKbdHead);
  memory_.set_ram16(bda::kKbdHead, std::uint16_t(head + 2 == bda::kKbdEnd ? bda::kKbdStart : head + 2));
  refill();
  return k;
}

}  // namespace pc
