// A loop that reads both halves of the tick count, as a program waiting for
// the next tick does, sees each change at the tick it happens.
#include <gtest/gtest.h>

#include "pc/machine.h"

namespace {

std::uint32_t masked_ticks(pc::Machine& m) {
  m.cli();
  const std::uint16_t lo = m.read16(0x40, 0x6C);
  const std::uint16_t hi = m.read16(0x40, 0x6E);
  m.sti();
  return std::uint32_t(hi) << 16 | lo;
}

TEST(PollTickHalves, EachChangeIsSeenAtItsTick) {
  pc::Machine m;
  m.set_time_limit(pc::Clock(pc::kPitHz) * 60);
  m.advance_to(3 * pc::kTickClocks + 12345);
  std::uint32_t r = masked_ticks(m);
  for (int change = 1; change <= 5; ++change) {
    std::uint32_t now = masked_ticks(m);
    while (now == r) now = masked_ticks(m);
    EXPECT_EQ(now, r + 1);
    r = now;
    // Seen at the tick itself, not one tick later.
    EXPECT_EQ(m.now(), pc::Clock(3 + change) * pc::kTickClocks) << change;
  }
}

}  // namespace
