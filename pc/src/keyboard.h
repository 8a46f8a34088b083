// Keyboard: the BIOS key buffer and the keys the host has not yet handed over.
//
// The BIOS keeps 16 words at 0040:001Eh-003Dh, a ring between the head
// (0040:001Ah) and tail (0040:001Ch) offsets; one slot stays free, so 15 keys
// fit. A key word is (scan code << 8) | character. Keys that do not fit wait in
// a host queue and move in as the program takes keys. Ctrl+Break empties the
// buffer, stores 0000h and sets the break flag.
#pragma once

#include <cstdint>
#include <deque>

namespace pc {

class Memory;

class Keyboard {
 public:
  explicit Keyboard(Memory& memory);

  // A key from the host, now.
  void push(std::uint16_t key);
  void ctrl_break();
  std::size_t queued() const { return host_keys_.size(); }
  bool break_flag() const { return break_flag_; }
  void clear_break_flag() { break_flag_ = false; }

  // The BIOS side (interrupt 16h): keys move in from the host queue first.
  bool empty();
  std::uint16_t peek();
  std::uint16_t take();

 private:
  void sanitize();
  bool buffer_push(std::uint16_t key);
  void refill();

  Memory& memory_;
  std::deque<std::uint16_t> host_keys_;  // waiting for room in the BIOS buffer
  bool break_flag_ = false;
};

}  // namespace pc
