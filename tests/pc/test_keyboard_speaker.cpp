// The keyboard BIOS buffer and timer channel 2 with the speaker gate.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace {

using pc::Machine;

// ---- keyboard --------------------------------------------------------------

int bios_buffer_count(Machine& m) {
  // Head and tail are byte offsets into a ring of 16 words. Adding 16 before the modulo handles a
  // wrapped tail: head 3Ch and tail 20h give -14, then 2.
  int head = m.read16(0x40, 0x1A), tail = m.read16(0x40, 0x1C);
  return ((tail - head) / 2 + 16) % 16;
}

TEST(Keyboard, KeysComeOutInOrderAndPeekingKeepsThem) {
  Machine m;
  // A key word has the scan code in the high byte and the character in the low one, so 'a' on key
  // 1Eh is 1E61h.
  const std::uint16_t keys[] = {pc::key_word(0x1E, 'a'), pc::key_word(pc::scan::F1, 0),
                                pc::key_word(pc::scan::Up, 0), pc::key_word(pc::scan::Enter, 13)};
  for (auto k : keys) m.press(k);
  std::uint16_t peeked = 0;
  ASSERT_TRUE(m.int16_key_waiting(&peeked));
  EXPECT_EQ(peeked, 0x1E61);
  EXPECT_TRUE(m.int16_key_waiting(&peeked));
  EXPECT_EQ(peeked, 0x1E61);
  for (auto k : keys) EXPECT_EQ(m.int16_read_key(), k);
  EXPECT_FALSE(m.int16_key_waiting());
  // A key without a character: character 0 in the low byte, the scan code above.
  EXPECT_EQ(keys[1] & 0xFF, 0);
  EXPECT_EQ(keys[1] >> 8, 0x3B);
}

TEST(Keyboard, BufferHoldsFifteenKeysAndTheHostQueueTheRest) {
  Machine m;
  for (int i = 0; i < 20; ++i) m.press(std::uint16_t(0x1000 + i));
  EXPECT_EQ(bios_buffer_count(m), 15);
  // The words sit in the BIOS buffer at 0040:001Eh-003Dh.
  EXPECT_EQ(m.read16(0x40, 0x1E), 0x1000);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(m.int16_read_key(), 0x1000 + i);
    // The ring leaves one of its 16 slots free, since equal pointers mean empty. Each read lets a
    // waiting key move in: after the first, 19 keys remain with 15 in the buffer; after the sixth,
    // 14 remain and the count starts to fall.
    EXPECT_EQ(bios_buffer_count(m), std::min(15, 19 - i));
  }
}

TEST(Keyboard, CtrlBreakEmptiesTheBufferAndStoresZero) {
  Machine m;
  // Eighteen keys fill the buffer and leave three in the host queue. After the zero word nothing
  // is waiting, so the break has dropped those three too.
  for (int i = 0; i < 18; ++i) m.press('a');
  m.press(pc::KeyEvent::ctrl_break());
  EXPECT_TRUE(m.break_flag());
  EXPECT_EQ(bios_buffer_count(m), 1);
  EXPECT_EQ(m.int16_read_key(), 0x0000);
  EXPECT_FALSE(m.int16_key_waiting());
  m.clear_break_flag();
  EXPECT_FALSE(m.break_flag());
}

TEST(Keyboard, ScheduledKeysArriveInTimeOrder) {
  Machine m;
  m.schedule(3000, 'c');
  m.schedule(1000, 'a');
  m.schedule(3000, 'd');  // same time: in the order scheduled
  m.schedule(2000, 'b');
  std::vector<std::uint16_t> got;
  for (int i = 0; i < 4; ++i) got.push_back(m.int16_read_key());
  EXPECT_EQ(got, (std::vector<std::uint16_t>{'a', 'b', 'c', 'd'}));
  // Each read waits just until its key is due, so the clock stops at the last arrival and not
  // beyond it.
  EXPECT_EQ(m.now(), 3000u);
}

TEST(Keyboard, ScheduledCtrlBreakEndsAWaitAndDropsTheKeysBefore) {
  Machine m;
  m.schedule(1000, 'a');
  m.schedule(2000, pc::KeyEvent::ctrl_break());
  m.schedule(3000, 'b');
  // 2000 microseconds are about 2386 clocks: past the break at 2000 but short of 'b' at 3000,
  // which the second read then waits for.
  m.int15_wait_us(2000);  // past the break: 'a' is dropped with the buffer
  EXPECT_TRUE(m.break_flag());
  EXPECT_EQ(m.int16_read_key(), 0x0000);
  EXPECT_EQ(m.int16_read_key(), 'b');

  Machine waiting;
  waiting.schedule(5000, pc::KeyEvent::ctrl_break());
  EXPECT_EQ(waiting.int16_read_key(), 0x0000);  // a wait with no key ends at the break
  EXPECT_EQ(waiting.now(), 5000u);
  EXPECT_TRUE(waiting.break_flag());
}

TEST(Keyboard, ScrambledBufferPointersAreRepaired) {
  Machine m;
  // Both pointers lie outside the ring at 1Eh-3Dh, and the press has to restore them before it
  // stores its key.
  m.write16(0x40, 0x1A, 0xFFFF);
  m.write16(0x40, 0x1C, 0x0003);
  m.press('z');
  EXPECT_EQ(m.int16_read_key(), 'z');
}

// ---- timer channel 2 and the speaker ---------------------------------------

struct Step {
  std::uint16_t port;
  std::uint8_t value;
};

// Port writes to send, and the changes they must record. Times are left out here and checked in a
// test of their own.
struct SpeakerCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::pair<std::uint16_t, bool>> events;  // divisor, on
};

class Speaker : public ::testing::TestWithParam<SpeakerCase> {};

TEST_P(Speaker, SoundsWhenGatedAndProgrammed) {
  const auto& c = GetParam();
  Machine m;
  for (const auto& s : c.steps) m.out(s.port, s.value);
  const auto& ev = m.speaker_events();
  ASSERT_EQ(ev.size(), c.events.size()) << c.name;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    EXPECT_EQ(ev[i].divisor, c.events[i].first) << c.name << " " << i;
    EXPECT_EQ(ev[i].on, c.events[i].second) << c.name << " " << i;
  }
  // The current speaker state must be the last recorded change, or off when nothing was ever
  // heard.
  if (!ev.empty()) {
    EXPECT_EQ(m.speaker().on, ev.back().on);
    EXPECT_EQ(m.speaker().time, ev.back().time);
  } else {
    EXPECT_FALSE(m.speaker().on);
  }
}

// B6h selects channel 2, low then high byte, square wave; A9h, 04h make 1193 and 4Eh, F5h make
// 62798. A change is recorded when the audible state changes: both gate bits set, a full divisor
// loaded and square-wave mode. Repeating a tone or touching other bits therefore adds nothing, and
// divisor 0 is recorded as 0 although it counts as 65536.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Speaker,
    ::testing::Values(
        SpeakerCase{"tone then gate", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}}, {{1193, true}}},
        SpeakerCase{"gate then tone", {{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}}, {{1193, true}}},
        SpeakerCase{"gate off",
                    {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}, {0x61, 0x00}},
                    {{1193, true}, {1193, false}}},
        SpeakerCase{"new tone while on, the same tone again",
                    {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03},
                     {0x43, 0xB6}, {0x42, 0x4E}, {0x42, 0xF5},
                     {0x43, 0xB6}, {0x42, 0x4E}, {0x42, 0xF5}},
                    {{1193, true}, {62798, true}}},
        SpeakerCase{"gate bit alone", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x01}}, {}},
        SpeakerCase{"data bit alone", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x02}}, {}},
        SpeakerCase{"half a divisor", {{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0xA9}}, {}},
        SpeakerCase{"divisor 0 is 65536", {{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x00}, {0x42, 0x00}}, {{0, true}}},
        SpeakerCase{"mode 0 is no square wave",
                    {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}, {0x43, 0xB0}},
                    {{1193, true}, {1193, false}}},
        SpeakerCase{"latch changes nothing",
                    {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}, {0x43, 0x80}},
                    {{1193, true}}},
        SpeakerCase{"other channels leave it alone",
                    {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}, {0x43, 0x36}, {0x40, 0}, {0x40, 0}},
                    {{1193, true}}},
        SpeakerCase{"other bits of 61h change nothing audible",
                    {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}, {0x61, 0x0B}, {0x61, 0x83}},
                    {{1193, true}}}),
    [](const ::testing::TestParamInfo<SpeakerCase>& p) {
      std::string n = p.param.name;
      // Test names may hold only letters, digits and underscores, and must stay unique after this.
      // The cast is needed because isalnum is undefined for negative char values.
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Speaker, FrequencyFollowsTheDivisor) {
  struct Tone {
    std::uint32_t hz;
    std::uint16_t divisor;
  };
  // 19 Hz is the lowest whole frequency whose divisor fits 16 bits; 18 Hz would need 66287.
  for (Tone t : {Tone{1000, 1193}, Tone{19, 62798}, Tone{440, 2711}, Tone{8000, 149}}) {
    Machine m;
    std::uint16_t d = std::uint16_t(1193180 / t.hz);
    EXPECT_EQ(d, t.divisor);
    m.out(0x43, 0xB6);
    m.out(0x42, std::uint8_t(d));
    m.out(0x42, std::uint8_t(d >> 8));
    m.out(0x61, std::uint8_t(m.in(0x61) | 3));
    pc::SpeakerEvent s = m.speaker();
    ASSERT_TRUE(s.on);
    EXPECT_EQ(s.divisor, t.divisor);
    double hz = double(pc::kPitHz) / (s.divisor ? s.divisor : 65536);
    // Whole-number divisors miss the pitch slightly: 149 gives about 8008 Hz for 8000, well within
    // one percent.
    EXPECT_NEAR(hz, t.hz, t.hz * 0.01);
  }
}

TEST(Speaker, EventsCarryTheTimeAndReachTheBackend) {
  struct Listener : pc::Backend {
    std::vector<pc::SpeakerEvent> heard;
    void speaker(Machine&, const pc::SpeakerEvent& e) override { heard.push_back(e); }
  } b;
  Machine m(&b);
  m.advance_to(5000);
  m.out(0x43, 0xB6);
  m.out(0x42, 0xA9);
  m.out(0x42, 0x04);
  m.out(0x61, 0x03);
  m.advance_to(9000);
  m.out(0x61, 0x00);
  ASSERT_EQ(b.heard.size(), 2u);
  // Each port write takes one clock and is stamped before that clock is added: three writes from
  // 5000 on put the gate write at 5003, while the lone write after the second advance is stamped
  // 9000.
  EXPECT_EQ(b.heard[0].time, 5003u);
  EXPECT_EQ(b.heard[1].time, 9000u);
  EXPECT_FALSE(b.heard[1].on);
}

TEST(Speaker, Port61KeepsItsOtherBits) {
  Machine m;
  m.out(0x61, 0x4C);
  // Bit 4 is masked out because on a PC it toggles with memory refresh, so its value depends on
  // when the port is read.
  EXPECT_EQ(m.in(0x61) & 0xEF, 0x4C);
  m.out(0x61, std::uint8_t(m.in(0x61) | 0x03));
  EXPECT_EQ(m.in(0x61) & 0xEF, 0x4F);
  m.out(0x61, std::uint8_t(m.in(0x61) & 0xFC));
  EXPECT_EQ(m.in(0x61) & 0xEF, 0x4C);
}

}  // namespace
