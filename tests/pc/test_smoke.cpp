/*
 * Starts a default machine, checks mode 3 with blank cells, then polls port 3DAh until bit 3 marks
 * the next retrace.
 */
#include <gtest/gtest.h>

#include "pc/machine.h"

namespace {

TEST(MachineSmoke, StartsInTextModeAndWaitsForRetrace) {
  pc::Machine m;
  EXPECT_EQ(m.vga().mode, 3);
  EXPECT_EQ(m.read8(0x40, 0x49), 3);
  EXPECT_EQ(m.read8(0xB800, 0), 0x20);
  EXPECT_EQ(m.read8(0xB800, 1), 0x07);
  m.advance_to(1000);
  while ((m.in(0x3DA) & 8) == 0) {
  }
  EXPECT_GE(m.now(), pc::frame_start(1));
  EXPECT_LT(m.now(), pc::frame_start(1) + pc::kRetraceClocks + 2);
}

}  // namespace
