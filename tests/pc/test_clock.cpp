// The clock: BIOS ticks and interrupt 1Ch, polling jumps, real-time pacing,
// determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "pc/machine.h"

namespace {

using pc::Clock;
using pc::kTickClocks;
using pc::Machine;

// Handlers are plain function pointers: they keep their record here.
struct HandlerLog {
  int calls = 0;
  int depth = 0, max_depth = 0;
  std::vector<std::uint32_t> counts;  // the tick count each call saw
  std::uint32_t busy_us = 0;          // time the next call spends
} g_log;

void logging_handler(Machine& m) {
  ++g_log.calls;
  ++g_log.depth;
  g_log.max_depth = std::max(g_log.max_depth, g_log.depth);
  g_log.counts.push_back(std::uint32_t(m.read16(0x40, 0x6C) | std::uint32_t(m.read16(0x40, 0x6E)) << 16));
  if (std::uint32_t us = g_log.busy_us) {
    g_log.busy_us = 0;
    m.int15_wait_us(us);
  }
  --g_log.depth;
}

class Ticks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = HandlerLog{};
    m.dos_set_vector(0x1C, &logging_handler);
  }
  Machine m;
};

TEST_F(Ticks, CountThenCallTheHandler) {
  EXPECT_EQ(m.tick_count(), 0u);
  m.advance_to(kTickClocks - 1);
  EXPECT_EQ(g_log.calls, 0);
  m.advance_to(kTickClocks);
  EXPECT_EQ(g_log.calls, 1);
  m.advance_to(3 * kTickClocks + 5);
  EXPECT_EQ(m.tick_count(), 3u);
  EXPECT_EQ(g_log.counts, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(Ticks, MaskedTicksWaitForSti) {
  std::vector<pc::PortAccess> trace;
  m.set_port_trace(&trace);
  m.cli();
  m.advance_to(2 * kTickClocks + 100);
  EXPECT_EQ(g_log.calls, 0);
  EXPECT_EQ(m.tick_count(), 0u);
  m.sti();  // every tick that fell due is delivered now
  EXPECT_EQ(g_log.calls, 2);
  EXPECT_EQ(m.tick_count(), 2u);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].kind, pc::PortAccess::Cli);
  EXPECT_EQ(trace[1].kind, pc::PortAccess::Sti);
  EXPECT_EQ(trace[1].time, 2 * kTickClocks + 100);
}

TEST_F(Ticks, HandlerIsNeverReentered) {
  g_log.busy_us = 150000;  // the first call lasts more than two ticks
  m.advance_to(4 * kTickClocks);
  EXPECT_EQ(g_log.max_depth, 1);
  // The ticks that fell due inside it are delivered after it returns.
  ASSERT_GE(g_log.calls, 4);
  for (std::size_t i = 0; i < g_log.counts.size(); ++i) EXPECT_EQ(g_log.counts[i], i + 1);
  EXPECT_EQ(std::uint64_t(m.tick_count()), m.now() / kTickClocks);
}

TEST_F(Ticks, DefaultVectorDoesNothingAndVectorsRoundTrip) {
  Machine fresh;
  pc::InterruptHandler original = fresh.dos_get_vector(0x1C);
  ASSERT_NE(original, nullptr);
  fresh.dos_set_vector(0x1C, &logging_handler);
  EXPECT_EQ(fresh.dos_get_vector(0x1C), &logging_handler);
  fresh.dos_set_vector(0x1C, original);
  fresh.advance_to(2 * kTickClocks);
  EXPECT_EQ(g_log.calls, 0);
  EXPECT_EQ(fresh.tick_count(), 2u);
}

// ---- polling loops, written as a program writes them ------------------------

struct Counting {
  Machine& m;
  int reads = 0;
  std::uint8_t status() {
    ++reads;
    return m.in(0x3DA);
  }
};

TEST(Polling, RetraceWaitEndsAtTheFrameStart) {
  Machine m;
  for (std::uint64_t n = 1; n <= 5; ++n) {
    Counting c{m};
    while (c.status() & 0x08) {
    }
    while (!(c.status() & 0x08)) {
    }
    EXPECT_GE(m.now(), pc::frame_start(n));
    EXPECT_LE(m.now(), pc::frame_start(n) + 4);
    EXPECT_LT(c.reads, 8);
  }
}

std::uint32_t read_ticks(Machine& m) {
  m.cli();
  std::uint32_t lo = m.read16(0x40, 0x6C);
  std::uint32_t hi = m.read16(0x40, 0x6E);
  m.sti();
  return lo | hi << 16;
}

TEST(Polling, TickWaitCountsEveryChange) {
  Machine m;
  m.advance_to(12345);
  int reads = 0;
  std::uint32_t r = read_ticks(m);
  for (int i = 0; i < 5; ++i) {
    std::uint32_t v;
    do {
      v = read_ticks(m);
      ++reads;
    } while (v == r);
    EXPECT_EQ(v, r + 1);  // one tick at a time, never two
    r = v;
  }
  EXPECT_GE(m.now(), 5 * kTickClocks);
  EXPECT_LT(m.now(), 5 * kTickClocks + 100);
  EXPECT_LT(reads, 30);
}

TEST(Polling, TickCountReadsThroughEveryPathJump) {
  Machine m;
  std::uint8_t b[4];
  std::uint32_t start = m.tick_count();
  while (m.tick_count() == start) {
  }
  EXPECT_EQ(m.now(), kTickClocks);
  while (m.read8(0x40, 0x6C) == 1) {
  }
  EXPECT_EQ(m.now(), 2 * kTickClocks);
  do {
    m.read_block(0x40, 0x6C, b, 4);
  } while (b[0] == 2);
  EXPECT_EQ(m.now(), 3 * kTickClocks);
}

// The reads tell a poll from a plain read where they are called: polls of the
// status port and of the tick count jump however they are addressed, with the
// port or address known at compile time or only when the program runs (from
// a variable, as the adapter's base port from the BIOS data), through a
// segment that wraps at 1 MiB, by byte, word or block.
TEST(Polling, PollsJumpWhateverTheirAddressing) {
  struct Case {
    const char* name;
    std::uint32_t (*read)(Machine&, std::uint16_t seg, std::uint16_t off);
    std::uint16_t seg, off;
  };
  const auto byte = [](Machine& m, std::uint16_t s, std::uint16_t o) -> std::uint32_t { return m.read8(s, o); };
  const auto word = [](Machine& m, std::uint16_t s, std::uint16_t o) -> std::uint32_t { return m.read16(s, o); };
  const auto block = [](Machine& m, std::uint16_t s, std::uint16_t o) -> std::uint32_t {
    std::uint8_t b[3];
    m.read_block(s, o, b, sizeof b);
    return std::uint32_t(b[0] | b[1] << 8 | b[2] << 16);
  };
  const Case cases[] = {
      {"byte 0040:006C", byte, 0x40, 0x6C},       {"byte 0000:046C", byte, 0x0000, 0x046C},
      {"byte F047:FFFC (wraps)", byte, 0xF047, 0xFFFC}, {"word 0046:000C", word, 0x0046, 0x000C},
      {"word 0040:006B (its high byte)", word, 0x40, 0x6B}, {"block 0040:006A", block, 0x40, 0x6A},
      {"block F047:FFFC (wraps)", block, 0xF047, 0xFFFC},
  };
  for (const Case& c : cases) {
    Machine m;
    // Volatile: the address is known only when the program runs.
    volatile std::uint16_t seg = c.seg, off = c.off;
    const std::uint32_t first = c.read(m, seg, off);
    int reads = 0;
    while (c.read(m, seg, off) == first && reads < 100) ++reads;  // a read that is not a poll never jumps
    EXPECT_EQ(m.now(), kTickClocks) << c.name;
    EXPECT_LT(reads, 4) << c.name;
  }
  Machine m;
  volatile std::uint16_t status = 0x3DA;
  int reads = 0;
  while (m.in(status) & 0x08 && reads < 100) ++reads;
  while (!(m.in(status) & 0x08) && reads < 100) ++reads;
  EXPECT_GE(m.now(), pc::frame_start(1)) << "the status port from a variable";
  EXPECT_LE(m.now(), pc::frame_start(1) + 4);
  EXPECT_LT(reads, 8);
}

// The segments whose 64 KiB hold a byte of the tick count, against every
// segment counted out.
TEST(Polling, SegmentsThatSpanTheTickCount) {
  for (std::uint32_t seg = 0; seg <= 0xFFFF; ++seg) {
    bool spans = false;
    for (std::uint32_t t = pc::kTickCountAddress; t < pc::kTickCountAddress + pc::kTickCountBytes; ++t)
      spans = spans || ((t + 0x100000 - (seg << 4)) & 0xFFFFF) <= 0xFFFF;
    ASSERT_EQ(pc::segment_spans_tick_count(std::uint16_t(seg)), spans) << std::hex << seg;
  }
}

// A loop that reads both halves of the tick count with interrupts masked, as a
// program waiting for the next tick does, sees each change at the tick it happens.
std::uint32_t masked_ticks(pc::Machine& m) {
  m.cli();
  const std::uint16_t lo = m.read16(0x40, 0x6C);
  const std::uint16_t hi = m.read16(0x40, 0x6E);
  m.sti();
  return std::uint32_t(hi) << 16 | lo;
}

TEST(Polling, MaskedReadsOfBothTickHalvesSeeEachChangeAtItsTick) {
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

TEST(Polling, KeyWaitEndsWhenTheScheduledKeyArrives) {
  Machine m;
  const Clock at = 5 * kTickClocks + 777;
  m.schedule(at, pc::key_word(pc::scan::Enter, 13));
  int polls = 0;
  while (!m.int16_key_waiting()) ++polls;
  EXPECT_EQ(m.now(), at);
  EXPECT_LT(polls, 4);
  EXPECT_EQ(m.int16_read_key(), 0x1C0D);
  // A blocking read waits the same way.
  m.schedule(at + 1000, 'x');
  EXPECT_EQ(m.int16_read_key(), 'x');
  EXPECT_EQ(m.now(), at + 1000);
}

TEST(Polling, LoopOverSeveralSourcesSeesEachChange) {
  Machine m;
  m.schedule(3 * kTickClocks + 10, 'k');
  std::uint32_t last = m.tick_count();
  int changes = 0;
  while (!m.int16_key_waiting()) {
    std::uint32_t t = m.tick_count();
    if (t != last) ++changes, last = t;
  }
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(m.now(), 3 * kTickClocks + 10);
}

TEST(Polling, WaitingForAKeyThatNeverComesReachesTheTimeLimit) {
  Machine m;
  m.set_time_limit(10 * kTickClocks);
  EXPECT_THROW(m.int16_read_key(), pc::TimeLimitReached);
  EXPECT_EQ(m.now(), 10 * kTickClocks);
  Machine p;
  p.set_time_limit(1000);
  EXPECT_THROW(
      {
        while (!p.int16_key_waiting()) {
        }
      },
      pc::TimeLimitReached);
  Machine q;
  q.set_time_limit(500);
  EXPECT_THROW(q.advance_to(501), pc::TimeLimitReached);
  EXPECT_EQ(q.now(), 500u);
}

// A tick count polled with ticks held masked never changes, but time passes:
// the loop runs into the time limit instead of spinning at one moment.
TEST(Polling, MaskedTickPollStillLetsTimePass) {
  Machine m;
  m.set_time_limit(10 * kTickClocks);
  m.cli();
  const std::uint32_t r = m.tick_count();
  EXPECT_THROW(
      {
        while (m.tick_count() == r) {
        }
      },
      pc::TimeLimitReached);
  EXPECT_EQ(m.now(), 10 * kTickClocks);
  m.sti();  // the held ticks arrive now
  EXPECT_EQ(m.tick_count(), r + 10);
}

TEST(Polling, AnyChangeOfStateStopsTheJump) {
  Machine m;
  m.in(0x3DA);
  m.out(0x80, 0);  // between two identical reads: no jump
  m.in(0x3DA);
  EXPECT_EQ(m.now(), (2 * pc::kAdapterPortEighths + pc::kPortEighths) / pc::kBusEighths);
}

// A pass that waits for the retrace and then copies a band of 34 rows into
// video memory takes one frame, whatever it changes between the retrace and
// the copy: the copy outlasts the retrace, as it did on the PC.
TEST(Polling, ARetraceWaitThenABandCopyRunsOncePerFrame) {
  static std::array<std::uint8_t, 34 * 320> band{};
  for (int changes : {0, 1, 16, 400}) {
    Machine m;
    auto wait_retrace = [&m] {
      while (!(m.in(0x3DA) & 0x08)) {
      }
    };
    auto pass = [&] {
      wait_retrace();
      for (int i = 0; i < changes; ++i) m.out(0x3C9, 0);
      wait_retrace();
      m.write_block(0xA000, 0, band.data(), band.size());
    };
    pass();
    const std::uint64_t start = m.frame_number();
    for (int i = 0; i < 20; ++i) pass();
    EXPECT_EQ(m.frame_number() - start, 20u) << changes;
  }
}

// A busy-wait that writes between its polls never jumps; it still sees every
// retrace, within a poll of its start.
TEST(Polling, ABusyWaitThatWritesBetweenPollsSeesEveryRetrace) {
  Machine m;
  for (std::uint64_t n = 1; n <= 3; ++n) {
    while (m.in(0x3DA) & 0x08) m.write8(0xA000, 0, 0);
    while (!(m.in(0x3DA) & 0x08)) m.write8(0xA000, 0, 0);
    EXPECT_GE(m.now(), pc::frame_start(n));
    EXPECT_LE(m.now(), pc::frame_start(n) + 1);
  }
}

// What accesses cost: a port of the timer, the speaker or anything else a
// clock, a register of the display adapter an eighth, a write into video
// memory half a clock for each byte or word written alone or each word of a
// block; memory reads, RAM and computing nothing.
TEST(Clock, AccessesCostTheirBusTime) {
  static std::array<std::uint8_t, 64000> block{};
  struct Case {
    const char* what;
    void (*run)(Machine&);
    Clock clocks;
  };
  const Case cases[] = {
      {"64 speaker port reads", [](Machine& m) { for (int i = 0; i < 64; ++i) m.in(0x61); }, 64},
      {"64 timer port writes", [](Machine& m) { for (int i = 0; i < 64; ++i) m.out(0x43, 0xB6); }, 64},
      {"64 DAC writes", [](Machine& m) { for (int i = 0; i < 64; ++i) m.out(0x3C9, 0); }, 8},
      {"64 retrace polls", [](Machine& m) { for (int i = 0; i < 64; ++i) { m.in(0x3DA); m.out(0x3C4, 1); } }, 16},
      {"64 bytes into graphics memory", [](Machine& m) { for (std::uint16_t i = 0; i < 64; ++i) m.write8(0xA000, i, 1); }, 32},
      {"64 words into text memory", [](Machine& m) { for (std::uint16_t i = 0; i < 64; ++i) m.write16(0xB800, 2 * i, 1); }, 32},
      {"a screen of 64000 bytes", [](Machine& m) { m.write_block(0xA000, 0, block.data(), block.size()); }, 16000},
      {"16 bytes of RAM, then 16 of video memory", [](Machine& m) { m.write_block(0x9FFF, 0, block.data(), 32); }, 4},
      {"RAM and reads", [](Machine& m) {
         m.write_block(0x1000, 0, block.data(), block.size());
         for (std::uint16_t i = 0; i < 64; ++i) m.write8(0x2000, i, 1);
         m.read_block(0xA000, 0, block.data(), block.size());
       }, 0},
  };
  for (const Case& c : cases) {
    Machine m;
    c.run(m);
    EXPECT_EQ(m.now(), c.clocks) << c.what;
  }
}

TEST(Clock, Int15WaitAdvancesByMicroseconds) {
  Machine m;
  m.int15_wait_us(1000000);
  EXPECT_EQ(m.now(), pc::kPitHz);
  EXPECT_EQ(m.tick_count(), pc::kPitHz / kTickClocks);
}

// ---- run_program, power off ---------------------------------------------------

int exits_with_7(Machine& m) { m.dos_exit(7); }
int returns_3(Machine&) { return 3; }
int loops_until_power_off(Machine& m) {
  for (;;) m.in(0x3DA);
}

int waits_for_a_key(Machine& m) { return m.int16_read_key(); }
int stops_on_ctrl_break(Machine& m) {
  m.press(pc::KeyEvent::ctrl_break());
  m.int16_read_key();
  if (m.break_flag()) m.dos_exit(255);
  return 0;
}
int handles_ctrl_break_and_goes_on(Machine& m) {
  m.press(pc::KeyEvent::ctrl_break());
  m.int16_read_key();
  m.clear_break_flag();
  m.dos_exit(1);
}

TEST(RunProgram, TellsHowTheProgramEnded) {
  using How = pc::ProgramEnd::How;
  const struct {
    const char* name;
    int (*main_routine)(Machine&);
    How how;
    int code;
  } cases[] = {
      {"dos_exit", &exits_with_7, How::Exit, 7},
      {"return", &returns_3, How::Exit, 3},
      {"waiting past the time limit", &waits_for_a_key, How::TimeLimit, 0},
      {"ends on Ctrl+Break", &stops_on_ctrl_break, How::CtrlBreak, 255},
      {"Ctrl+Break handled, then exit", &handles_ctrl_break_and_goes_on, How::Exit, 1},
  };
  for (const auto& c : cases) {
    Machine m;
    m.set_time_limit(1000);
    const pc::ProgramEnd end = pc::run_program(m, c.main_routine);
    EXPECT_EQ(end.how, c.how) << c.name;
    EXPECT_EQ(end.code, c.code) << c.name;
  }
}

struct PowerOffAtFrame : pc::Backend {
  std::uint64_t at;
  explicit PowerOffAtFrame(std::uint64_t n) : at(n) {}
  void frame(Machine& m) override {
    if (m.frame_number() == at) m.power_off(42);
  }
};

TEST(RunProgram, PowerOffEndsTheProgramAtTheNextCall) {
  PowerOffAtFrame b(3);
  Machine m(&b);
  const pc::ProgramEnd end = pc::run_program(m, &loops_until_power_off);
  EXPECT_EQ(end.how, pc::ProgramEnd::How::PowerOff);
  EXPECT_EQ(end.code, 42);
  EXPECT_EQ(m.frame_number(), 3u);
  EXPECT_THROW(m.in(0x60), pc::PowerOff);
}

// ---- real time ----------------------------------------------------------------

struct RealtimeBackend : pc::Backend {
  int waits = 0;
  Clock last_until = 0;
  std::uint16_t key_on_wait = 0;
  bool power_on_wait = false;
  bool realtime() const override { return true; }
  void wait(Machine& m, Clock until) override {
    ++waits;
    last_until = until;
    // Input arrives at once instead of sleeping.
    if (key_on_wait) m.press(key_on_wait);
    if (power_on_wait) m.power_off(9);
  }
};

TEST(Realtime, InputDuringTheWaitEndsTheKeyWaitAtOnce) {
  RealtimeBackend b;
  b.key_on_wait = 'q';
  Machine m(&b);
  EXPECT_EQ(m.int16_read_key(), 'q');
  EXPECT_GE(b.waits, 1);
  EXPECT_GT(b.last_until, 0u);
  EXPECT_LT(m.now(), b.last_until);  // stopped where the input came, short of the event
}

TEST(Realtime, PowerOffDuringTheWaitThrows) {
  RealtimeBackend b;
  b.power_on_wait = true;
  Machine m(&b);
  EXPECT_THROW(m.int16_read_key(), pc::PowerOff);
}

TEST(Realtime, WallTimeFollowsTheClockRate) {
  RealtimeBackend b;
  Machine m(&b);
  auto d = m.wall_time_of(pc::kPitHz) - m.wall_time_of(0);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(d).count(), 1000);
}

// A backend that redraws by itself: each wait sleeps for real up to 50 ms
// (the wall clock must move for the machine to catch up with it) and a key
// comes on the fourth wait.
struct IdleBackend : pc::Backend {
  bool idle_ok = true;
  int waits = 0, frames = 0;
  Clock longest = 0;
  bool realtime() const override { return true; }
  bool sleeps_while_idle() const override { return idle_ok; }
  void frame(Machine&) override { ++frames; }
  void wait(Machine& m, Clock until) override {
    ++waits;
    longest = std::max(longest, until - m.now());
    auto end = std::min(m.wall_time_of(until), std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    std::this_thread::sleep_until(end);
    if (waits == 4) m.press('k');
  }
};

void count_ticks(Machine&) {}

TEST(Realtime, AProgramWaitingOnlyForAKeySleepsUntilInput) {
  struct Case {
    const char* name;
    bool backend_redraws;   // sleeps_while_idle
    bool tick_handler;      // a 1Ch handler of the program's own
    bool one_long_sleep;
  };
  const Case cases[] = {
      {"idle at a key poll", true, false, true},
      {"a backend drawing each frame", false, false, false},
      {"a tick handler to run", true, true, false},
  };
  for (const Case& c : cases) {
    IdleBackend b;
    b.idle_ok = c.backend_redraws;
    Machine m(&b);
    if (c.tick_handler) m.dos_set_vector(0x1C, &count_ticks);
    const std::uint32_t ticks_before = m.tick_count();
    m.int10_set_cursor(0, 0);  // a change of state: the tick read is no poll of the loop
    while (!m.int16_key_waiting()) {
    }
    EXPECT_EQ(m.int16_read_key(), 'k') << c.name;
    if (c.one_long_sleep) {
      EXPECT_GE(b.longest, 60ull * pc::kPitHz) << c.name;
      EXPECT_EQ(b.waits, 4) << c.name;
      // The ticks of the ~200 ms slept are counted, the frames drawn once.
      EXPECT_GE(m.tick_count() - ticks_before, 2u) << c.name;
      EXPECT_LE(b.frames, 8) << c.name;
    } else {
      EXPECT_LE(b.longest, pc::kTickClocks) << c.name;
    }
  }
}

// Between two frames nothing waits for the wall clock: short waits of the
// program and the ticks on the way run at once, and the host sleeps only up
// to the next frame start, once a frame.
TEST(Realtime, OnlyFrameStartsWaitForTheWallClock) {
  struct Paced : pc::Backend {
    std::vector<Clock> untils;
    bool realtime() const override { return true; }
    void wait(Machine& m, Clock until) override {
      untils.push_back(until);
      std::this_thread::sleep_until(m.wall_time_of(until));
    }
  } b;
  Machine m(&b);
  const std::uint64_t first = m.frame_number();
  for (int i = 0; i < 30; ++i) m.int15_wait_us(3000);  // 90 ms: ticks and frames on the way
  ASSERT_FALSE(b.untils.empty());
  for (Clock u : b.untils) {
    const std::uint64_t n = (u * pc::kFrameDen + pc::kFrameNum - 1) / pc::kFrameNum;  // first frame at or after u
    EXPECT_EQ(pc::frame_start(n), u);
  }
  EXPECT_LE(b.untils.size(), m.frame_number() - first + 1);
}

// Bus time never waits for the wall clock, though it passes frame starts: the
// frames start and the clock keeps its count; the program's next wait of its
// own catches up with the wall clock.
TEST(Realtime, BusTimeRunsItsFramesWithoutWaiting) {
  struct Paced : pc::Backend {
    int waits = 0, frames = 0;
    bool realtime() const override { return true; }
    void frame(Machine&) override { ++frames; }
    void wait(Machine& m, Clock until) override {
      ++waits;
      std::this_thread::sleep_until(m.wall_time_of(until));
    }
  } b;
  Machine m(&b);
  const std::vector<std::uint8_t> screen(0x10000, 0x55);
  const Clock per_copy = (screen.size() + 1) / 2 * pc::kVideoWriteEighths / pc::kBusEighths;
  const Clock before = m.now();
  for (int i = 0; i < 6; ++i) m.write_block(0xA000, 0, screen.data(), screen.size());  // about 6 frames
  const Clock copied = m.now();
  EXPECT_EQ(copied - before, 6 * per_copy);
  EXPECT_GE(b.frames, 5);
  EXPECT_EQ(b.waits, 0);
  m.int15_wait_us(20000);  // past the next frame start
  EXPECT_GE(b.waits, 1);
  EXPECT_GE(std::chrono::steady_clock::now() + std::chrono::milliseconds(1), m.wall_time_of(copied));
}

// Keys the backend hands on while showing the frame before an idle sleep are
// read at once: the machine does not sleep on them.
TEST(Realtime, KeysThatCameWithTheFrameBeforeAnIdleSleepAreReadAtOnce) {
  struct KeyWithFrame : IdleBackend {
    void frame(Machine& m) override {
      if (++frames == 1) m.press('f');
    }
  } b;
  Machine m(&b);
  m.int10_set_cursor(0, 0);
  while (!m.int16_key_waiting()) {
  }
  EXPECT_EQ(m.int16_read_key(), 'f');
  EXPECT_EQ(b.waits, 0);
}

// ---- determinism --------------------------------------------------------------

void tone_handler(Machine& m) {
  std::uint32_t t = m.tick_count();
  std::uint16_t divisor = std::uint16_t(1000 + 37 * (t % 11));
  m.out(0x43, 0xB6);
  m.out(0x42, std::uint8_t(divisor));
  m.out(0x42, std::uint8_t(divisor >> 8));
  m.out(0x61, std::uint8_t(m.in(0x61) | ((t & 4) ? 3 : 0)));
  if (!(t & 4)) m.out(0x61, std::uint8_t(m.in(0x61) & 0xFC));
}

int demo_program(Machine& m) {
  m.int10_set_mode(0x13);
  pc::InterruptHandler saved = m.dos_get_vector(0x1C);
  m.dos_set_vector(0x1C, &tone_handler);
  std::array<std::uint8_t, 320> row{};
  int frame = 0;
  while (!m.int16_key_waiting()) {
    while (!(m.in(0x3DA) & 8)) {
    }
    for (auto& b : row) b = std::uint8_t(b + frame);
    m.write_block(0xA000, std::uint16_t(320 * (frame % 200)), row.data(), row.size());
    m.out(0x3C8, std::uint8_t(frame));
    for (int i = 0; i < 3; ++i) m.out(0x3C9, std::uint8_t(frame + i));
    ++frame;
    while (m.in(0x3DA) & 8) {
    }
  }
  m.int16_read_key();
  m.dos_set_vector(0x1C, saved);
  m.out(0x61, std::uint8_t(m.in(0x61) & 0xFC));
  m.int10_set_mode(3);
  return frame;
}

struct DemoRun {
  Clock end;
  int frames;
  std::vector<pc::SpeakerEvent> speaker;
  std::vector<pc::PortAccess> trace;
  std::array<std::uint8_t, 4 * 65536> vram;
};

DemoRun run_demo() {
  Machine m;
  DemoRun r{};
  m.set_port_trace(&r.trace);
  m.schedule(3 * pc::kPitHz, 0x011B);
  r.frames = pc::run_program(m, &demo_program).code;
  r.end = m.now();
  r.speaker = m.speaker_events();
  r.vram = m.vga().vram;
  return r;
}

TEST(Determinism, TwoIdenticalRunsAgreeExactly) {
  DemoRun a = run_demo();
  DemoRun b = run_demo();
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_NEAR(a.frames, 210, 2);  // three seconds at 70 Hz
  ASSERT_EQ(a.speaker.size(), b.speaker.size());
  EXPECT_GT(a.speaker.size(), 10u);
  for (std::size_t i = 0; i < a.speaker.size(); ++i) {
    EXPECT_EQ(a.speaker[i].time, b.speaker[i].time);
    EXPECT_EQ(a.speaker[i].divisor, b.speaker[i].divisor);
    EXPECT_EQ(a.speaker[i].on, b.speaker[i].on);
  }
  ASSERT_EQ(a.trace.size(), b.trace.size());
  for (std::size_t i = 0; i < a.trace.size(); ++i) {
    ASSERT_EQ(a.trace[i].time, b.trace[i].time) << i;
    ASSERT_EQ(a.trace[i].value, b.trace[i].value) << i;
  }
  EXPECT_EQ(a.vram, b.vram);
}

}  // namespace
